#pragma once
// The tray icon's menu, built afresh every time it opens so that it always shows the current
// state of every tool, and what the icon shows. Plain data here; app/ui draws it with Qt.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "settings/MenuRows.h"

namespace awake {
class AwakeRuntime;
}
namespace settings {
struct SettingsRuntime;
}
namespace platform {
class Trust;
class DesktopEntries;
}  // namespace platform
namespace base {
class Defaults;
}

namespace app {

struct MenuItem {
    enum class Kind { action, info, separator, submenu };
    Kind kind = Kind::action;
    std::string title;
    std::optional<bool> checked;  // a state mark; none: the item has no mark
    std::string key;              // the key the item answers while the menu is open ("Ctrl+Q")
    std::string icon;             // a theme icon name
    std::vector<MenuItem> items;  // a submenu's items
    std::function<void()> run;
};

// What the menu reads and what its rows do, as the running program provides them.
struct StatusMenuContext {
    base::Defaults& defaults;
    awake::AwakeRuntime& awake;
    settings::SettingsRuntime& settings;
    platform::Trust* trust = nullptr;
    platform::DesktopEntries* entries = nullptr;

    // A catalogue action exists in this build, and runs it.
    std::function<bool(const std::string& id)> hasAction;
    std::function<void(const std::string& id)> runAction;

    // Rows of the program's frame. The setup and updates windows are empty while they are not
    // in the build: their rows are then left out.
    std::function<void()> openSettings;
    std::function<void()> showWelcome;
    std::function<void()> showUpdates;
    // The version of a release ready to install; none while there is none.
    std::function<std::optional<std::string>()> updateReady;
    std::function<void()> quit;
    // Re-syncs the keyboard hub and the pointer gestures with the current trust.
    std::function<void()> resync;
    // An open settings window shows the change.
    std::function<void()> refreshSettings;
};

class StatusMenu {
public:
    explicit StatusMenu(StatusMenuContext context);

    // The menu as it reads now; opening it re-syncs the keyboard hub when setup is finished
    // and the program is trusted.
    std::vector<MenuItem> build();

    // The title with three spaces and the shortcut's key names when the shortcut stored for
    // `actionId` is bound to exactly that action.
    std::string formattedTitle(const std::string& title, const std::string& actionId) const;

    // The Keep Awake row of a session with an end (Keep Awake's own rows say it).
    static std::string remainingText(base::WallTime now, base::WallTime until);

    // What the tray icon shows.
    struct Icon {
        bool visible = true;
        bool active = false;      // a session runs: the active icon (or the custom one)
        std::string title;        // beside the image; empty: image only
        std::string customPath;   // the custom active icon's file, when one is set
    };
    Icon icon() const;

    // Launch at login, as the menu and the general page switch it; logs a failure.
    static void toggleLaunchAtLogin(platform::DesktopEntries& entries);

private:
    MenuItem action(std::string title, std::function<void()> run, std::optional<bool> checked = std::nullopt) const;
    std::vector<MenuItem> switcherItems() const;
    std::vector<MenuItem> toolItems() const;
    // The rows subsystems added for `place`; each refreshes an open settings window after it runs.
    std::vector<MenuItem> addedRows(settings::MenuPlace place) const;
    bool trusted() const;
    // Runs an action, then lets an open settings window show it.
    std::function<void()> refreshing(std::function<void()> run) const;

    StatusMenuContext c_;
};

// What a click on the tray icon does. Alt+click and a middle click open the divider when it
// runs and the menu otherwise; a right click or Ctrl+click opens the menu; a plain click
// toggles the popover, or opens the menu while there is no popover to show.
enum class TrayClick { plain, alt, middle, right, ctrl };
enum class TrayRoute { openDivider, showMenu, togglePopover };
TrayRoute routeTrayClick(TrayClick click, bool dividerEnabled, bool hasPopover);

// Where a popover of `size` opens for a tray icon at `icon` on a screen's area `screen`
// (x, y, width, height): below an icon in the upper half, above one in the lower half,
// centred on it and kept on the screen.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
std::pair<int, int> popoverOrigin(Rect icon, int width, int height, Rect screen);

// The 18 by 18 box a custom tray icon is scaled into, keeping its aspect ratio; a zero or
// negative side gives the whole box.
struct IconSize {
    int width = 0, height = 0;
    friend bool operator==(const IconSize&, const IconSize&) = default;
};
IconSize fitIconSize(double width, double height);

// The custom icon, read from disk only when its path changes or the last read failed.
template <typename Image>
class CustomIconCache {
public:
    using Loader = std::function<std::optional<Image>(const std::string& path)>;
    using Scaler = std::function<Image(const Image&, IconSize)>;
    using Measure = std::function<std::pair<double, double>(const Image&)>;
    CustomIconCache(Loader load, Measure measure, Scaler scale)
        : load_(std::move(load)), measure_(std::move(measure)), scale_(std::move(scale)) {}

    std::optional<Image> icon(const std::string& path) {
        if (path.empty()) {
            path_.clear();
            image_.reset();
            return std::nullopt;
        }
        if (path == path_ && image_) return image_;
        path_ = path;
        auto loaded = load_(path);
        if (!loaded) {
            image_.reset();
            return std::nullopt;
        }
        auto [w, h] = measure_(*loaded);
        image_ = scale_(*loaded, fitIconSize(w, h));
        return image_;
    }

private:
    Loader load_;
    Measure measure_;
    Scaler scale_;
    std::string path_;
    std::optional<Image> image_;
};

}  // namespace app
