#pragma once
// What the "Window layouts" page offers, apart from how it is drawn: the ranges of its
// steppers, the choices of its pickers, its command rows and its three edits of the record
// that are more than one field (restoring shortcuts, adding and removing a layout).
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ActionCatalogue.h"
#include "settings/LayoutMenu.h"
#include "snapping/Layouts.h"

namespace snapping {

struct StepperRange {
    int minimum;
    int maximum;
    int step = 1;
};

namespace steppers {
inline constexpr StepperRange gap{0, 48};
inline constexpr StepperRange edge{2, 48};
inline constexpr StepperRange previewOpacity{0, 90, 2};
inline constexpr StepperRange previewStroke{0, 8};
inline constexpr StepperRange previewRadius{0, 36};
inline constexpr StepperRange display{0, 32};
inline constexpr StepperRange regionOrigin{0, 99};  // left and top
inline constexpr StepperRange regionSize{1, 100};   // width and height
}  // namespace steppers

// What the page shows while the optional preview values are absent.
inline constexpr int kShownPreviewOpacity = 16;
inline constexpr int kShownPreviewStroke = 2;
inline constexpr int kShownPreviewRadius = 12;

struct Choice {
    std::string title;
    std::string value;  // what is stored
};

// The choices of a gesture picker: "Off", the layout menu for the right-click rows only, then
// every snap action but "restore". Custom layouts are not offered.
std::vector<Choice> gestureChoices(std::string_view rowTitle);
// The drag preview's colours and the modifiers held to move a window; the stored texts are the
// system's own, the titles what a Linux keyboard prints.
const std::vector<Choice>& previewColors();
const std::vector<Choice>& pointerKeyChoices();

// "Current display" at 0, else "Display n from the left".
std::string displayLabel(int display);

// What the layout menu lists: every snap action, then the custom layouts; separators before
// the quarters, the column thirds, the row thirds, "center" and the first custom layout.
std::vector<settings::LayoutMenuEntry> layoutMenuEntries(const Layouts& layouts);

// The Shortcuts tab: every action the catalogue lists in a group, group by group, then the
// custom layouts, as (identifier, title).
std::vector<std::pair<std::string, std::string>> commandRows(const Layouts& layouts,
                                                             const settings::ActionCatalogue& catalogue);

// The shortcut table after "Restore layout shortcuts": the actions of the window layouts group
// get their default shortcuts (none: unbound), the custom layouts end unbound, and every other
// entry (tools, Keep Awake, actions not in this build) keeps exactly what it had.
std::map<std::string, std::string> restoredShortcuts(const Layouts& layouts, const settings::ActionCatalogue& catalogue);

// The record without the layout's shortcut (the first of the two writes of a removal), and
// then without the layout itself (the second).
Layouts withoutShortcut(Layouts layouts, const std::string& id);
Layouts withoutZone(Layouts layouts, const std::string& id);

}  // namespace snapping
