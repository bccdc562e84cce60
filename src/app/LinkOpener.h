#pragma once
// Carries out a parsed link: Keep Awake requests and windows at once, dictation requests as
// the pending request the link review shows. Main thread only.
#include <functional>
#include <string>

#include "app/LinkReview.h"
#include "app/ToolLink.h"

namespace awake {
class KeepAwake;
}

namespace app {

// The titles of the windows links open; every opener of one of them uses the same title,
// so they all land in one window.
inline constexpr const char* kLayoutsWindow = "Window layouts";
inline constexpr const char* kTimersWindow = "Timers and rules";
inline constexpr const char* kEnergyWindow = "Energy use";
inline constexpr const char* kVoiceToolsWindow = "Dictation and transcripts";

// The voice tools window's modes page, where the link review sits.
inline constexpr int kVoiceModesPage = 1;

// The catalogue action that shows each window a link opens.
struct LinkWindow {
    const char* title;
    const char* action;
};
inline constexpr LinkWindow kLinkWindows[] = {{kLayoutsWindow, "settings.layouts"},
                                              {kTimersWindow, "settings.awake"},
                                              {kEnergyWindow, "settings.energy"}};

struct LinkTargets {
    awake::KeepAwake& keepAwake;
    PendingLinkRequest& pending;
    // Shows the window of a title (one of the above); the voice tools window on a page
    // (0 dictation ... 4 providers).
    std::function<void(const std::string& title)> showWindow;
    std::function<void(int page)> showVoiceTools;
};

void openLink(const ToolLink& link, LinkTargets& targets);

// Parses and opens each link text; a text that does not parse is dropped without a word.
void openLinkTexts(const std::vector<std::string>& links, LinkTargets& targets);

}  // namespace app
