#pragma once
// What the Keep Awake pages work on.
#include <functional>

#include "awake/AwakeRuntime.h"
#include "platform/Apps.h"
#include "platform/SystemLoad.h"

namespace settings {
class Preferences;
class ShortcutRecorderCoordinator;
}  // namespace settings

namespace awake::ui {

struct AwakePageContext {
    AwakeRuntime& awake;
    platform::Apps* apps = nullptr;          // the app-watch menu's list
    platform::SystemLoad* load = nullptr;    // the energy page's measurement
    // The shortcut fields; absent: the page shows none.
    settings::Preferences* preferences = nullptr;
    settings::ShortcutRecorderCoordinator* recorder = nullptr;
    // Opens the energy page in its detail window.
    std::function<void()> showEnergy;
};

}  // namespace awake::ui
