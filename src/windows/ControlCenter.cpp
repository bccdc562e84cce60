/*
 * Builds the data the tray popover draws and carries out what its controls do. Free functions turn
 * a snapshot of state into tiles, banners and subtitles; the controller fills that snapshot from
 * the owners' hooks and passes it to them. A view calls opened, redraws when told to, and gives
 * the number it received back to closed. Tile and pill clicks act on the owners and then refresh
 * the snapshot, while launchers such as the dock and search go through runAfterClose, so the
 * popover is gone before anything else opens.
 */
#include "windows/ControlCenter.h"

#include <algorithm>
#include <cmath>

#include "base/Defaults.h"
#include "base/Log.h"
#include "settings/KeyNames.h"
#include "settings/Preferences.h"
#include "settings/QuitGuardSettings.h"

namespace windows {

namespace {
using settings::DesktopTool;

// T comes from the hook's return type, so an unset hook gives false, an empty string or an empty
// optional unless the caller names another fallback.
template <typename T>
T readOwner(const std::function<T()>& hook, T fallback = T()) {
    return hook ? hook() : fallback;
}
}  // namespace

// An end time decides the text by itself; `active` only matters for a session without one.
std::string awakeSubtitle(bool active, std::optional<base::WallTime> until, base::WallTime now) {
    if (!until) return active ? "Indefinitely" : "Off";
    double seconds = std::chrono::duration<double>(*until - now).count();
    // Rounding up turns 61 seconds into 2 minutes, and an end that has already passed still reads
    // as "1m left". 3541 seconds round up to 60 minutes and so show as "1h 0m left".
    auto minutes = std::max<long long>(1, static_cast<long long>(std::ceil(seconds / 60.0)));
    if (minutes < 60) return std::to_string(minutes) + "m left";
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m left";
}

// Cuts at the first parenthesis and trims what stands before it: "Base (English)" gives "Base". A
// title without a parenthesis is returned untrimmed, and one that starts with it gives an empty
// label.
std::string shortLabel(bool ready, const std::string& title) {
    if (!ready) return "No model";
    auto paren = title.find('(');
    if (paren == std::string::npos) return title;
    auto name = title.substr(0, paren);
    auto first = name.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(" \t\n") - first + 1);
}

std::string guardSubtitle(bool guardOn, const base::Defaults& defaults) {
    if (!guardOn) return "Off";
    // Any stored mode other than "block" reads as the hold variant.
    return defaults.get(settings::kQuitGuardMode) == "block" ? "Strict" : "Hold 0.6s";
}

// The order of the checks is the order on screen. Missing window control hides the thumbnail
// banner, so at most one of those two shows at a time.
std::vector<Banner> banners(const ControlCenterState& state, const std::optional<std::string>& updateVersion) {
    std::vector<Banner> out;
    if (state.isRecordingMeeting) out.push_back({BannerKind::meeting, "media-record", "Meeting recording active", "Stop"});
    if (!state.trusted)
        out.push_back({BannerKind::windowControl, "dialog-warning", "Allow window control for Super+Tab & snapping", ""});
    else if (state.thumbsNeedAccess)
        out.push_back({BannerKind::capture, "view-restore", "Thumbnails need window capture", "Allow"});
    if (updateVersion)
        out.push_back({BannerKind::update, "system-software-update", "Brisklet " + *updateVersion + " ready to install",
                       "Update"});
    return out;
}

// There is no pill for the eight-hour session, so such a session lights none of them.
const std::vector<AwakePill>& awakePills() {
    static const std::vector<AwakePill> pills{{"1h", AwakeSession::one},
                                              {"2h", AwakeSession::two},
                                              {"4h", AwakeSession::four},
                                              {"\u221e", AwakeSession::indefinite}};
    return pills;
}

// A custom session lights no pill, even when the session value it reports matches one.
bool pillLit(const ControlCenterState& state, bool isCustom, AwakeSession pill) {
    return state.awakeActive && !isCustom && state.awakeSession == pill;
}

// The order of the pushes is the order of the tiles. State comes from the last refresh, while `in`
// carries what the caller read for this draw.
std::vector<Tile> tiles(const ControlCenterState& s, const TileInputs& in, const base::Defaults& defaults) {
    std::vector<Tile> out;
    out.push_back({TileKind::awake, "Keep Awake", awakeSubtitle(s.awakeActive, s.awakeUntil, in.now),
                   s.awakeActive ? "cup.and.saucer.fill" : "cup.and.saucer", "", s.awakeActive});
    out.push_back({TileKind::dictation, "Dictation", s.dictationOn ? shortLabel(in.modelReady, in.modelTitle) : "Off",
                   "waveform", "", s.dictationOn});
    out.push_back({TileKind::quitGuard, "Protect Super+Q", guardSubtitle(s.guardOn, defaults), "hand.raised.fill", "",
                   s.guardOn});
    // The divider tile counts as active only while it is enabled and hiding icons; being enabled
    // alone does not light it.
    Tile divider{TileKind::divider, "Tray Divider", "Off",
                 s.dividerCollapsed ? "eye.slash.fill" : "menubar.arrow.up.rectangle",
                 "Drag tray icons left of the divider, then click it to hide them. Alt-click Brisklet or click "
                 "here to reveal.",
                 in.dividerEnabled && s.dividerCollapsed};
    if (in.dividerEnabled)
        divider.subtitle = s.dividerCollapsed ? "Icons hidden" : "Click | to hide";
    else if (!in.dividerUnavailable.empty()) {
        // The reason is shown only when the divider is not enabled; it takes the place of "Off"
        // and greys the tile through `enabled`.
        divider.subtitle = in.dividerUnavailable;
        divider.enabled = false;
    }
    out.push_back(std::move(divider));
    return out;
}

bool showDividerCard(bool dividerEnabled, bool tipDismissed) { return dividerEnabled && !tipDismissed; }

// A stored shortcut is shown only if pressing it would reach this action: the binding table must
// map it to `action`, and it must not be held elsewhere. If no key names come out, the stored text
// is shown as it is.
std::string searchShortcut(const settings::Preferences* prefs, const std::string& action) {
    if (!prefs || action.empty()) return {};
    auto text = prefs->shortcutText(action);
    auto shortcut = settings::Shortcut::parse(text);
    if (text.empty() || !shortcut) return {};
    auto bound = prefs->bindings().find(*shortcut);
    if (bound == prefs->bindings().end() || bound->second != action || prefs->heldElsewhere(*shortcut)) return {};
    auto names = settings::keyNameString(text);
    return names.empty() ? text : names;
}

// Each entry sets either an action or a tool, and clickDock looks at the tool first. The list is
// built once, so the returned reference stays valid.
const std::vector<DockTile>& dockTiles() {
    static const std::vector<DockTile> dock{
        {"OCR Text", "text.viewfinder", "ocr", std::nullopt},
        {"Color Picker", "eyedropper", "colorPicker", std::nullopt},
        {"Clipboard", "doc.on.clipboard", "", DesktopTool::clipboard},
        {"File Shelf", "tray.and.arrow.down", "", DesktopTool::shelf},
        {"Media Studio", "photo.stack", "mediaStudio", std::nullopt},
        {"Displays", "sun.max", "", DesktopTool::displays},
    };
    return dock;
}

const std::vector<SnapChip>& snapChips() {
    // "Full" maximizes ("up"); "Next" maximizes or moves to the next screen ("down").
    static const std::vector<SnapChip> chips{{"Left", "rectangle.lefthalf.filled", "left"},
                                             {"Right", "rectangle.righthalf.filled", "right"},
                                             {"Full", "arrow.up.left.and.arrow.down.right", "up"},
                                             {"Next", "display.2", "down"}};
    return chips;
}

// --- ControlCenterController ---

ControlCenterController::ControlCenterController(base::Scheduler& scheduler, ControlCenterOwners owners)
    : scheduler_(scheduler), owners_(std::move(owners)) {}

// The screen watch calls back into this object, so it has to end before the object does.
ControlCenterController::~ControlCenterController() { stopFollowingScreens(); }

// The redraw hook already runs from in here, through refreshLiveState, before the caller has the
// opening's number.
int ControlCenterController::opened(std::function<void()> closeView, std::function<void()> redraw) {
    closeView_ = std::move(closeView);
    redraw_ = std::move(redraw);
    state_ = {};
    // Read from the defaults only at opening; refreshLiveState leaves it alone, so later changes
    // must set both the stored value and this copy.
    state_.dividerTipDismissed = owners_.defaults.get(kDividerTipDismissed);
    openedOnScreens_.clear();
    if (owners_.screenChanges) {
        if (owners_.screens)
            for (auto& screen : owners_.screens->screens()) openedOnScreens_.push_back(screen.id);
        // A view opened while an earlier one was never reported closed keeps the existing watch
        // instead of adding a second.
        if (!screensWatch_) screensWatch_ = owners_.screenChanges->watch([this] { screensChanged(); });
    }
    refreshLiveState();
    return ++opening_;
}

void ControlCenterController::closed(int opening) {
    // Ignores a late report: if opening 2 has begun when closed(1) arrives, the hooks of opening 2
    // stay in place.
    if (opening != opening_) return;
    closeView_ = nullptr;
    redraw_ = nullptr;
    stopFollowingScreens();
}

// Token 0 means no watch, so calling this again does nothing.
void ControlCenterController::stopFollowingScreens() {
    if (screensWatch_ && owners_.screenChanges) owners_.screenChanges->unwatch(screensWatch_);
    screensWatch_ = 0;
}

void ControlCenterController::screensChanged() {
    if (!isOpen()) return;
    // Without a screen list there is nothing to compare, so any announced change counts as a loss.
    // With one, only a missing id does; a newly connected screen leaves the popover open.
    bool gone = !owners_.screens;
    if (owners_.screens) {
        auto now = owners_.screens->screens();
        for (auto id : openedOnScreens_)
            gone = gone || std::ranges::none_of(now, [id](const platform::Screen& s) { return s.id == id; });
    }
    if (!gone) return;
    base::log("a screen went away: the control center closes");
    // Taken out and cleared before the call, so isOpen is already false while the view closes and
    // a nested change cannot close it twice.
    auto close = std::move(closeView_);
    closeView_ = nullptr;
    redraw_ = nullptr;
    stopFollowingScreens();
    if (close) close();
}

void ControlCenterController::changed() {
    if (redraw_ && isOpen()) redraw_();
}

void ControlCenterController::refreshLiveState() {
    auto& o = owners_;
    state_.trusted = readOwner(o.trusted);
    // Runs on every refresh while window control is granted, which includes the refresh after each
    // tile or pill click.
    if (state_.trusted && o.resync) o.resync();
    state_.awakeActive = readOwner(o.awakeActive);
    state_.awakeSession = readOwner(o.awakeSession, AwakeSession::off);
    state_.awakeUntil = readOwner(o.awakeUntil);
    state_.dictationOn = readOwner(o.dictationEnabled);
    state_.guardOn = readOwner(o.guardEnabled);
    state_.thumbsNeedAccess = readOwner(o.thumbsNeedAccess);
    auto* divider = o.toolbox.module(DesktopTool::divider);
    // A divider without a running module counts as not collapsed.
    state_.dividerCollapsed = divider && divider->collapsed();
    state_.isRecordingMeeting = readOwner(o.meetingRecording);
    changed();
}

// The action is scheduled even when no view is open. It runs after the delay, so whatever it
// captures by reference, `this` included, must live that long.
void ControlCenterController::runAfterClose(std::function<void()> action) {
    // Closing first: the view is gone before the action opens anything.
    if (auto close = closeView_) close();
    // Cleared here as well, since the view may not report back through closed. The call above uses
    // a copy because that report would empty closeView_ while it is running.
    closeView_ = nullptr;
    redraw_ = nullptr;
    stopFollowingScreens();
    scheduler_.after(kRunAfterCloseDelay, std::move(action));
}

void ControlCenterController::openOrEnableTool(DesktopTool tool) {
    // Whether the tool is on is checked when the action runs, not at the click.
    runAfterClose([&toolbox = owners_.toolbox, tool] {
        if (!toolbox.isEnabled(tool)) toolbox.set(tool, true);
        toolbox.open(tool);
    });
}

// Falls back to true, so without a setup hook the dashboard does not present setup as unfinished.
bool ControlCenterController::setupDone() const { return readOwner(owners_.setupDone, true); }

std::vector<Tile> ControlCenterController::tiles() const {
    TileInputs in{scheduler_.clock().wallNow(), dividerEnabled(), dividerUnavailable(),
                  readOwner(owners_.modelReady), readOwner(owners_.modelTitle)};
    return windows::tiles(state_, in, owners_.defaults);
}

std::vector<Banner> ControlCenterController::banners() const {
    return windows::banners(state_, readOwner(owners_.updateReady));
}

bool ControlCenterController::pillLit(AwakeSession pill) const {
    return windows::pillLit(state_, readOwner(owners_.awakeIsCustom), pill);
}

// The owner's own reason wins; the toolbox is asked only when that is empty.
std::string ControlCenterController::dividerUnavailable() const {
    if (!owners_.dividerUnavailable.empty()) return owners_.dividerUnavailable;
    return owners_.toolbox.notInBuildReason(DesktopTool::divider);
}

bool ControlCenterController::showDividerCard() const {
    return windows::showDividerCard(dividerEnabled(), state_.dividerTipDismissed);
}

// Callers whose hook has another signature pass nullptr to get the same log line.
void ControlCenterController::call(const std::function<void()>& hook, const char* what) {
    if (hook)
        hook();
    else
        base::log("{} is not in this build", what);
}

void ControlCenterController::run(const std::string& id) {
    if (owners_.runAction)
        owners_.runAction(id);
    else
        base::log("the action \"{}\" is not in this build", id);
}

void ControlCenterController::clickTile(TileKind kind) {
    auto& o = owners_;
    switch (kind) {
        case TileKind::awake:
            // Read live: a session may have ended since the view was drawn.
            if (readOwner(o.awakeActive))
                call(o.awakeStop, "Keep Awake");
            else if (o.awakeStart)
                o.awakeStart(std::nullopt);
            else
                call(nullptr, "Keep Awake");
            break;
        case TileKind::dictation: call(o.dictationToggle, "Dictation"); break;
        case TileKind::quitGuard:
            // Flips the live value, not the copy in the state, which may be out of date.
            if (o.setGuard)
                o.setGuard(!readOwner(o.guardEnabled));
            else
                call(nullptr, "The Super+Q guard");
            break;
        case TileKind::divider:
            if (dividerEnabled()) {
                o.toolbox.open(DesktopTool::divider);
            } else if (auto why = dividerUnavailable(); !why.empty()) {
                base::log("the tray divider cannot run here: {}", why);
            } else {
                // Turning the divider on also brings back its guide card, so the dismissal is
                // undone in the defaults and in the state.
                o.toolbox.set(DesktopTool::divider, true);
                o.defaults.set(kDividerTipDismissed, false);
                state_.dividerTipDismissed = false;
            }
            break;
    }
    refreshLiveState();
}

void ControlCenterController::clickBanner(BannerKind kind) {
    switch (kind) {
        // Stopping a recording opens nothing here, so the popover stays and is refreshed; the
        // other banners close it first.
        case BannerKind::meeting:
            call(owners_.meetingStopAndTranscribe, "Meeting recording");
            refreshLiveState();
            break;
        // X11 has no permission to grant: the hint says what window control needs.
        case BannerKind::windowControl: runAfterClose([this] { run("windowControl.hint"); }); break;
        case BannerKind::capture:
            runAfterClose([hook = owners_.requestCapture] { call(hook, "Window capture"); });
            break;
        case BannerKind::update: runAfterClose([hook = owners_.openUpdates] { call(hook, "The updates view"); }); break;
    }
}

void ControlCenterController::clickPill(AwakeSession pill, bool litWhenDrawn) {
    auto& o = owners_;
    // Goes by what the user saw: pressing a pill drawn as lit stops the session, even if the live
    // state has changed since.
    if (litWhenDrawn || pill == AwakeSession::off) {
        call(o.awakeStop, "Keep Awake");
    } else if (!o.awakeStart) {
        call(nullptr, "Keep Awake");
    } else if (pill == AwakeSession::indefinite) {
        o.awakeStart(std::nullopt);
    } else {
        // The enum value is the number of hours: `four` gives 4 * 3600 = 14400 seconds. The
        // untimed value is -1 and has to be caught above, or it would become a negative length.
        o.awakeStart(static_cast<int>(pill) * 3600.0);
    }
    refreshLiveState();
}

void ControlCenterController::clickAwakeOff() {
    call(owners_.awakeStop, "Keep Awake");
    refreshLiveState();
}

void ControlCenterController::clickSearch() {
    runAfterClose([this] { run(owners_.searchAction); });
}

void ControlCenterController::clickDock(const DockTile& tile) {
    if (tile.tool) return openOrEnableTool(*tile.tool);
    // The id is copied because the action runs later, when `tile` may be gone.
    runAfterClose([this, id = tile.action] { run(id); });
}

void ControlCenterController::clickSnap(const std::string& action) {
    runAfterClose([this, action] { run(action); });
}

void ControlCenterController::clickSettings() {
    runAfterClose([hook = owners_.openSettings] {
        if (hook)
            hook(std::nullopt);
        else
            call(nullptr, "The settings window");
    });
}

void ControlCenterController::clickShare() {
    runAfterClose([hook = owners_.share] { call(hook, "Sharing"); });
}

// Quits at once, with the popover still open.
void ControlCenterController::clickQuit() { call(owners_.quit, "Quitting"); }

void ControlCenterController::clickContinueSetup() {
    runAfterClose([hook = owners_.openWelcome] { call(hook, "The setup window"); });
}

void ControlCenterController::clickUpdates() {
    runAfterClose([hook = owners_.openUpdates] { call(hook, "The updates view"); });
}

void ControlCenterController::dismissDividerTip() {
    // Writes the stored value and the state's copy together, since a refresh does not read it
    // again; a redraw is enough after that.
    owners_.defaults.set(kDividerTipDismissed, true);
    state_.dividerTipDismissed = true;
    changed();
}

void ControlCenterController::resetDivider() {
    // Only a running divider can be reset; otherwise just the refresh happens.
    if (owners_.dividerReset && owners_.toolbox.module(DesktopTool::divider)) owners_.dividerReset();
    refreshLiveState();
}

}  // namespace windows
