#pragma once
// The Quick Actions palette as the program runs it: the notice, the controller and the
// "palette" action that opens or closes it. Its catalogue is what the other runtimes add to
// the settings' palette rows; each entry runs through the action catalogue, so the palette
// names no tool, and an entry whose subsystem is not in the build is absent.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palette/Controller.h"
#include "palette/Entry.h"
#include "palette/Notice.h"
#include "platform/Trust.h"
#include "settings/PaletteRows.h"

namespace settings {
struct SettingsRuntime;
struct PaletteItem;
}

namespace palette {

struct PaletteNeeds {
    base::Scheduler& scheduler;
    platform::Screens& screens;
    platform::Apps* apps = nullptr;
    platform::Windows* windows = nullptr;
    platform::PointerWatch* pointer = nullptr;
    platform::WorkspaceEvents* workspace = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    platform::PointerMonitor* pointerMonitor = nullptr;
    // Whether Brisklet can control windows; absent: it can.
    const platform::Trust* trust = nullptr;
};

// The catalogue of one opening: every palette row that shows now, with the shortcut that is
// really bound to its action (none while that action would not take its key). A row whose
// action the build lacks is left out.
std::vector<Entry> buildCatalogue(settings::SettingsRuntime& settings);
// What the subsystems find for a trimmed query (clipboard items), at most a few from each;
// no shortcut is shown for them.
std::vector<Entry> foundEntries(settings::SettingsRuntime& settings, std::string_view query);

// A settings window page as its palette entry names it.
struct SettingsPageRef {
    std::string id;     // what `openSettings` is handed
    std::string title;  // the sidebar title
    std::string icon;   // a theme icon name
    int place = 0;      // the sidebar's place, which numbers the entry
};

class PaletteRuntime {
public:
    static constexpr std::string_view kActionId = "palette";
    // Shows what window control needs; there is nothing to open or grant on X11.
    static constexpr std::string_view kHintActionId = "windowControl.hint";
    // Opens the settings window on the page its "page" argument names (none: the page it shows).
    static constexpr std::string_view kOpenPageActionId = "settings.page";
    static constexpr std::string_view kWindowControlHint =
        "Window control needs a window manager that supports EWMH";

    PaletteRuntime(PaletteNeeds needs, settings::SettingsRuntime& settings);
    ~PaletteRuntime();
    PaletteRuntime(const PaletteRuntime&) = delete;
    PaletteRuntime& operator=(const PaletteRuntime&) = delete;

    // The delegate's hooks for the settings-page and welcome entries.
    std::function<void(std::optional<std::string> page)> openSettings;
    std::function<void()> openWelcome;
    // The settings window's pages in sidebar order, one entry each; set by the program's views.
    std::function<std::vector<SettingsPageRef>()> settingsPages;

    // The windows, made by the program's views; tests leave them out.
    void attachViews(std::unique_ptr<NoticeView> notice, std::unique_ptr<PanelView> panel);

    Notice notice;
    Controller controller;

private:
    std::vector<Entry> typedEntries(const std::string& query);
    std::vector<Tile> quickTiles();
    // One entry per settings window page.
    std::vector<settings::PaletteItem> settingsPageItems() const;
    // Runs a catalogue action; false when the build has none of that name.
    bool run(std::string_view action, const std::map<std::string, std::string>& args);
    bool has(std::string_view action) const;

    settings::SettingsRuntime& settings_;
    std::unique_ptr<NoticeView> noticeView_;
    std::unique_ptr<PanelView> panelView_;
};

}  // namespace palette
