#pragma once
// The tray icon's dashboard: a copy of every tool's live state, the rules that turn it into
// what the popover shows, and what each control does. Plain data here; windows/ui draws it.
// The dashboard owns no tool state: it reads the owners through the hooks below and changes
// anything only by calling them. A hook left empty is an owner missing from the build: it
// reads as off, and its actions log that they are not in this build.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "base/Setting.h"
#include "platform/ChangeWatch.h"
#include "platform/Screens.h"
#include "settings/Toolbox.h"

namespace base {
class Defaults;
}
namespace settings {
class Preferences;
}

namespace windows {

// The divider guide card was dismissed.
inline constexpr base::Setting<bool> kDividerTipDismissed{"divider.tipDismissed", false};
// The popover's width in pixels.
inline constexpr int kControlCenterWidth = 364;
// An action that opens something else runs this long after the popover closed.
inline constexpr base::Duration kRunAfterCloseDelay = std::chrono::milliseconds(60);
// The source every session the dashboard starts carries.
inline constexpr const char* kManualSessionSource = "Manual session";

// Keep Awake's presets, as its session reports them (value: hours; -1 untimed).
enum class AwakeSession { off = 0, indefinite = -1, one = 1, two = 2, four = 4, eight = 8 };

// What the dashboard reads and calls.
struct ControlCenterOwners {
    base::Defaults& defaults;
    settings::Toolbox& toolbox;
    settings::Preferences* preferences = nullptr;  // for the search action's shortcut
    // The action that opens Quick Actions, as its runtime names it; empty: not in the build.
    std::string searchAction;

    // Keep Awake.
    std::function<bool()> awakeActive;
    std::function<AwakeSession()> awakeSession;
    std::function<std::optional<base::WallTime>()> awakeUntil;
    std::function<bool()> awakeIsCustom;
    std::function<void(std::optional<double> seconds)> awakeStart;  // with the manual source
    std::function<void()> awakeStop;                                // with the user's origin
    // Dictation and its chosen model.
    std::function<bool()> dictationEnabled;
    std::function<void()> dictationToggle;
    std::function<bool()> modelReady;
    std::function<std::string()> modelTitle;
    // The Super+Q guard: on or off; setting it off also resets the guard.
    std::function<bool()> guardEnabled;
    std::function<void(bool on)> setGuard;
    // Window control, and re-syncing the keyboard hub and pointer gestures with it.
    std::function<bool()> trusted;
    std::function<void()> resync;
    // Switcher thumbnails are asked for but the display cannot capture windows.
    std::function<bool()> thumbsNeedAccess;
    // Why the tray divider cannot run here; empty: it can unless the tool registry says why not.
    std::string dividerUnavailable;
    // Puts the running divider back where it starts, revealing what it hid.
    std::function<void()> dividerReset;
    // A meeting recording.
    std::function<bool()> meetingRecording;
    std::function<void()> meetingStopAndTranscribe;
    // The version of an update that is ready to install; none: no banner.
    std::function<std::optional<std::string>()> updateReady;
    // First-run setup has finished.
    std::function<bool()> setupDone;

    // Catalogue actions ("ocr", "left", the search action, "windowControl.hint"…), and the frame's hooks.
    std::function<void(const std::string& id)> runAction;
    std::function<void(std::optional<std::string> page)> openSettings;
    std::function<void()> openUpdates;
    std::function<void()> openWelcome;
    std::function<void()> share;
    std::function<void()> quit;
    std::function<void()> requestCapture;  // the screen-capture banner's "Allow"

    // The displays, and what announces that one was connected or removed. While the popover
    // shows, a screen it opened with that goes away closes it. No announcer: nothing is
    // followed; no screen list: any announced change closes it.
    const platform::Screens* screens = nullptr;
    platform::ChangeWatch* screenChanges = nullptr;
};

// The copies of live state one opening of the popover shows.
struct ControlCenterState {
    bool awakeActive = false;
    AwakeSession awakeSession = AwakeSession::off;
    std::optional<base::WallTime> awakeUntil;
    bool dictationOn = false;
    bool guardOn = false;
    bool trusted = false;
    bool thumbsNeedAccess = false;
    bool dividerCollapsed = false;
    bool dividerTipDismissed = false;
    bool isRecordingMeeting = false;
};

// --- The rules, each a pure function of what it reads. ---

// "Indefinitely", "Off", "Nm left" or "Hh Mm left" (minutes rounded up, at least one).
std::string awakeSubtitle(bool active, std::optional<base::WallTime> until, base::WallTime now);
// A model's name without its note in parentheses; "No model" when none is ready.
std::string shortLabel(bool ready, const std::string& title);
// The Super+Q tile's subtitle: "Strict", "Hold 0.6s" or "Off".
std::string guardSubtitle(bool guardOn, const base::Defaults& defaults);

enum class BannerKind { meeting, windowControl, capture, update };
struct Banner {
    BannerKind kind;
    std::string symbol;
    std::string text;
    std::string trailing;  // "Stop", "Update", "Allow" (a button of its own), or empty: a chevron
};
std::vector<Banner> banners(const ControlCenterState& state, const std::optional<std::string>& updateVersion);

// The strip's pills, in order, and whether a pill lights.
struct AwakePill {
    std::string label;
    AwakeSession session;
};
const std::vector<AwakePill>& awakePills();
bool pillLit(const ControlCenterState& state, bool isCustom, AwakeSession pill);

enum class TileKind { awake, dictation, quitGuard, divider };
struct Tile {
    TileKind kind;
    std::string title, subtitle, symbol, tooltip;
    bool active = false;
    bool enabled = true;  // false: the tool cannot run here (the subtitle says why)
};
struct TileInputs {
    base::WallTime now;
    bool dividerEnabled = false;
    std::string dividerUnavailable;
    bool modelReady = false;
    std::string modelTitle;
};
std::vector<Tile> tiles(const ControlCenterState& state, const TileInputs& inputs, const base::Defaults& defaults);

// The guide card shows while the divider runs and was not dismissed.
bool showDividerCard(bool dividerEnabled, bool tipDismissed);
// The Search pill's shortcut in key names: empty when none is stored, it does not parse or
// it is bound to another action.
std::string searchShortcut(const settings::Preferences* preferences, const std::string& action);

// The dock's launchers: title, theme icon, and the catalogue action or desktop tool.
struct DockTile {
    std::string title, symbol;
    std::string action;                        // a catalogue action, or
    std::optional<settings::DesktopTool> tool;  // a desktop tool, turned on when off
};
const std::vector<DockTile>& dockTiles();
// The snap chips: title, theme icon, snap action.
struct SnapChip {
    std::string title, symbol, action;
};
const std::vector<SnapChip>& snapChips();

// --- The controller: one per program, lives as long as it. ---
class ControlCenterController {
public:
    ControlCenterController(base::Scheduler& scheduler, ControlCenterOwners owners);
    ~ControlCenterController();
    ControlCenterController(const ControlCenterController&) = delete;
    ControlCenterController& operator=(const ControlCenterController&) = delete;

    // A view opened: fresh state from the owners. `closeView` closes it, `redraw` shows a
    // change. Gives the opening's number, which `closed` takes.
    int opened(std::function<void()> closeView, std::function<void()> redraw = {});
    // The view of that opening has gone (a later opening's view is left alone).
    void closed(int opening);
    bool isOpen() const { return static_cast<bool>(closeView_); }

    // Re-reads the owners into the state (the dismissed tip excepted).
    void refreshLiveState();
    // Closes the popover, then runs `action` once, 0.06 s later on the main thread.
    void runAfterClose(std::function<void()> action);
    // After the close: turns `tool` on when it is off, then opens it.
    void openOrEnableTool(settings::DesktopTool tool);

    const ControlCenterState& state() const { return state_; }
    bool setupDone() const;
    bool dividerEnabled() const { return owners_.toolbox.isEnabled(settings::DesktopTool::divider); }
    std::vector<Tile> tiles() const;
    std::vector<Banner> banners() const;
    bool pillLit(AwakeSession pill) const;
    bool showDividerCard() const;
    // Why the divider cannot run here; empty when it can.
    std::string dividerUnavailable() const;
    std::string searchShortcut() const { return windows::searchShortcut(owners_.preferences, owners_.searchAction); }

    // The controls.
    void clickTile(TileKind kind);
    void clickBanner(BannerKind kind);
    void clickPill(AwakeSession pill, bool litWhenDrawn);
    void clickAwakeOff();
    void clickSearch();
    void clickDock(const DockTile& tile);
    void clickSnap(const std::string& action);
    void clickSettings();
    void clickShare();
    void clickQuit();
    void clickContinueSetup();
    void clickUpdates();
    void dismissDividerTip();
    void resetDivider();

private:
    void changed();
    void run(const std::string& id);
    // The displays changed: closes the popover when a screen it opened with is gone.
    void screensChanged();
    void stopFollowingScreens();
    // Calls `hook`, or logs that `what` is not in this build.
    static void call(const std::function<void()>& hook, const char* what);

    base::Scheduler& scheduler_;
    ControlCenterOwners owners_;
    ControlCenterState state_;
    std::function<void()> closeView_;
    std::function<void()> redraw_;
    int opening_ = 0;
    // The screens at the opening, and the watch on their changes while the popover shows.
    std::vector<std::uint32_t> openedOnScreens_;
    platform::ChangeWatch::Token screensWatch_ = 0;
};

}  // namespace windows
