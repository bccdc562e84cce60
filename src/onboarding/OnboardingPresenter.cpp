/*
 * Holds the setup window's choices as plain fields, loaded from their owners on construction and
 * written back by applyStepOneSelections(). A step change in the shared model re-reads the
 * permissions, settles whether polling is wanted and then tells the view to redraw. The rows,
 * footer and pills are computed from the current fields on each call, so they hold no state of
 * their own. The controller and the model are borrowed: detach() must run before either goes away,
 * and the controller pointer is checked before each use.
 */
#include "onboarding/OnboardingPresenter.h"

#include <tuple>
#include <utility>

#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "settings/KeyNames.h"
#include "settings/QuitGuardSettings.h"
#include "settings/ShortcutTitles.h"
#include "settings/WindowSettings.h"

namespace onboarding {

namespace {
// Suggested for clipboard history the first time setup turns it on, when nothing holds it.
constexpr const char* kSuggestedClipboardShortcut = "ctrl+opt+v";
// Serves both for storing the suggested shortcut and for looking up its key caps, so the two must
// stay the same id.
constexpr const char* kClipboardId = "tool.clipboard";
}  // namespace

OnboardingPresenter::OnboardingPresenter(base::Defaults& defaults, settings::SettingsRuntime& settings,
                                         const SetupOwners& owners, const SetupPermissions& permissions,
                                         OnboardingModel& model, OnboardingController* controller)
    : defaults_(defaults),
      settings_(settings),
      owners_(owners),
      permissions_(permissions),
      model_(model),
      controller_(controller) {
    // The fields start from what is in force now, so applying them untouched changes no choice. An
    // owner hook that is absent leaves its field at the default, and the matching write is skipped
    // as well.
    useSwitcher = defaults_.get(settings::kUseSwitcher);
    useThumbnails = defaults_.get(settings::kShowThumbnails);
    useSnapping = defaults_.get(settings::kSnapShortcuts);
    useDictation = owners_.dictationEnabled && owners_.dictationEnabled();
    // The quit guard's owner, when there is one, is the source for both reading and writing; the
    // stored default stands in only without it.
    blockCmdQ = owners_.quitGuard ? owners_.quitGuard.read() : defaults_.get(settings::kBlockCmdQ);
    enabledTools = settings_.toolbox.enabled();
    if (owners_.batteryCutoff) batteryCutoff = owners_.batteryCutoff.read();
    if (owners_.endOnSleep) endOnLidSleep = owners_.endOnSleep.read();
    keepDisplayAwake = owners_.keepDisplay && owners_.keepDisplay();
    // Taken before the user can change anything, because applyClipboardShortcutRule() must tell a
    // tool switched on during setup from one that was already on.
    clipboardWasEnabledInitially_ = enabledTools.contains(settings::DesktopTool::clipboard);
    accessibilityGranted = permissions_.trust && permissions_.trust->isTrusted();
    screenRecordingGranted = permissions_.capture && permissions_.capture->accessGranted();
    micGranted = permissions_.microphone &&
                 permissions_.microphone->microphoneState() == platform::MicrophoneState::authorised;
    launchesAtLogin = permissions_.entries && permissions_.entries->launchesAtLogin();
    // Needed here too, since the window may open directly on step 1, where no step change would
    // fire the observer below.
    keepModelCardForStep();
    // The order matters: permissions are read before the polling decision that depends on them.
    // The closing notice is sent even when no permission changed, because the step itself did.
    stepWatch_ = model_.observe([this] {
        keepModelCardForStep();
        refreshPermissions();
        syncPermissionPolling();
        notifyChanged();
    });
}

OnboardingPresenter::~OnboardingPresenter() { detach(); }

void OnboardingPresenter::detach() {
    // Swapping the id for 0 makes a second call harmless; the destructor calls this again after
    // the controller has.
    if (stepWatch_) model_.unobserve(std::exchange(stepWatch_, 0));
    controller_ = nullptr;
}

bool OnboardingPresenter::allChosenPermissionsReady() const {
    // Each permission counts only while a choice needs it. With the switcher on, thumbnails off
    // and dictation off, window control alone decides the result.
    bool windowControl = accessibilityGranted || !needsAccessibility();
    bool pictures = screenRecordingGranted || !(useSwitcher && useThumbnails);
    bool microphone = micGranted || !useDictation;
    return windowControl && pictures && microphone;
}

void OnboardingPresenter::setTool(settings::DesktopTool tool, bool on) {
    // Switching on a tool that is not in the build falls through to the erase, so such a tool
    // never stays in the set.
    if (on && settings_.toolbox.inBuild(tool)) enabledTools.insert(tool);
    else enabledTools.erase(tool);
}

std::string OnboardingPresenter::toolUnavailable(settings::DesktopTool tool) const {
    return settings_.toolbox.notInBuildReason(tool);
}

void OnboardingPresenter::applyStepOneSelections() {
    defaults_.set(settings::kUseSwitcher, useSwitcher);
    defaults_.set(settings::kShowThumbnails, useThumbnails);
    defaults_.set(settings::kSnapShortcuts, useSnapping);
    if (owners_.batteryCutoff && owners_.batteryCutoff.read() != batteryCutoff) owners_.batteryCutoff.write(batteryCutoff);
    if (owners_.endOnSleep && owners_.endOnSleep.read() != endOnLidSleep) owners_.endOnSleep.write(endOnLidSleep);
    // The hook flips the state and takes no value, so it may be called only when the owner differs
    // from the choice; an unconditional call would undo the choice on the next apply. Dictation
    // below follows the same rule.
    if (owners_.keepDisplay && owners_.toggleDisplay && owners_.keepDisplay() != keepDisplayAwake) owners_.toggleDisplay();
    if (owners_.syncSecureInput) owners_.syncSecureInput(false);
    if (owners_.dictationEnabled && owners_.toggleDictation && owners_.dictationEnabled() != useDictation)
        owners_.toggleDictation();
    if (owners_.quitGuard) {
        if (owners_.quitGuard.read() != blockCmdQ) owners_.quitGuard.write(blockCmdQ);
    } else if (defaults_.get(settings::kBlockCmdQ) != blockCmdQ) {
        defaults_.set(settings::kBlockCmdQ, blockCmdQ);
    }
    // Goes through all tools, not just the chosen ones, so that those the user cleared are
    // switched off too.
    for (auto tool : settings::kAllDesktopTools) {
        bool chosen = enabledTools.contains(tool);
        if (settings_.toolbox.isEnabled(tool) != chosen) settings_.toolbox.set(tool, chosen);
    }
    // Comes after the toolbox is written, so the conflict check sees the newly chosen tools as
    // enabled.
    applyClipboardShortcutRule();
}

void OnboardingPresenter::applyClipboardShortcutRule() {
    if (clipboardWasEnabledInitially_ || !enabledTools.contains(settings::DesktopTool::clipboard)) return;
    // Set before the checks below, so the suggestion is tried once per presenter. If the keys are
    // taken, or the user later clears the shortcut, applying again does not bring it back.
    clipboardWasEnabledInitially_ = true;
    auto& prefs = settings_.preferences;
    // A shortcut the user already has for the clipboard is kept.
    if (!prefs.shortcutText(kClipboardId).empty()) return;
    if (settings::conflictOwner(kSuggestedClipboardShortcut, kClipboardId, prefs.shortcuts(),
                                settings_.toolbox.enabled(), settings_.catalogue))
        return;
    prefs.setShortcut(kClipboardId, kSuggestedClipboardShortcut);
}

void OnboardingPresenter::refreshPermissions() {
    bool wasTrusted = accessibilityGranted;
    // The tuple holds copies, so it keeps the old values while the fields are overwritten below.
    auto before = std::tuple(accessibilityGranted, screenRecordingGranted, micGranted, launchesAtLogin);
    accessibilityGranted = permissions_.trust && permissions_.trust->isTrusted();
    screenRecordingGranted = permissions_.capture && permissions_.capture->accessGranted();
    micGranted = permissions_.microphone &&
                 permissions_.microphone->microphoneState() == platform::MicrophoneState::authorised;
    launchesAtLogin = permissions_.entries && permissions_.entries->launchesAtLogin();
    if (accessibilityGranted) {
        bool noTap = owners_.keyboardHubHasTap && !owners_.keyboardHubHasTap();
        // Re-syncs on newly given trust, and also when trust is old but the hub reports that it
        // has no tap. Without the hook that reports this, only new trust counts.
        if ((!wasTrusted || noTap) && owners_.resyncKeyboardHub) owners_.resyncKeyboardHub();
        bool waiting = (useDictation && !micGranted) || (useSwitcher && !screenRecordingGranted);
        if (!waiting && controller_) controller_->cancelPoll();
    }
    // The window is drawn again only when something it shows changed: the poll and every
    // focus change read the states, and most reads find them as they were.
    if (before != std::tuple(accessibilityGranted, screenRecordingGranted, micGranted, launchesAtLogin)) notifyChanged();
}

void OnboardingPresenter::syncPermissionPolling() {
    if (!controller_) return;
    // Only window control and the microphone start the poll. The controller adds its own condition
    // that step 1 is showing, and cancels any running poll first, so repeated calls do not stack
    // up.
    controller_->syncPermissionPolling((needsAccessibility() && !accessibilityGranted) || (useDictation && !micGranted));
}

std::string OnboardingPresenter::lidExplanation() const {
    return endOnLidSleep ? "Closing the lid ends your active Keep Awake session completely."
                         : "Closing the lid lets the computer sleep normally, then Keep Awake resumes when opened.";
}

const std::vector<int>& OnboardingPresenter::batteryCutoffChoices() {
    static const std::vector<int> choices{0, 10, 15, 20, 30, 50};
    return choices;
}

// The rows use the same conditions as allChosenPermissionsReady(), so whatever blocks Continue has
// a row on screen that explains it. A granted permission keeps its row.
std::vector<PermissionRow> OnboardingPresenter::permissionRows() const {
    std::vector<PermissionRow> rows;
    if (needsAccessibility())
        rows.push_back({PermissionRow::windowControl, "Window control", "Required",
                        "Allows global Super+Tab switching, window snapping, Quick Actions, and text insertion.",
                        "Check Again", accessibilityGranted,
                        "Window control needs an X11 session with a window manager that supports EWMH; "
                        "there is nothing to allow on this desktop."});
    if (useSwitcher && useThumbnails)
        rows.push_back({PermissionRow::screenRecording, "Window pictures", "For live Super+Tab thumbnails",
                        "Shows live visual thumbnails of every open window in Super+Tab. Previews stay on this "
                        "computer and clear on close.",
                        "Check Again", screenRecordingGranted,
                        "Thumbnails need the X server's Composite extension."});
    if (useDictation)
        rows.push_back({PermissionRow::microphone, "Microphone", "For Local Dictation",
                        "Opens only while you actively dictate. Speech recognition runs locally on this computer.",
                        "Allow Microphone…", micGranted, "Connect a microphone, then check again."});
    return rows;
}

// Reads the saved choice afresh on each call, so a model that became ready meanwhile is noticed.
bool OnboardingPresenter::chosenModelReady() const { return speech::LocalModel::saved(&defaults_).ready(); }

void OnboardingPresenter::keepModelCardForStep() {
    // Decided as the permissions step comes up; another step lets it go.
    modelCardKept_ = model_.step() == 1 && !chosenModelReady();
}

void OnboardingPresenter::useCompactList() {
    // Without thumbnails the picture permission is no longer needed: its row goes, and it stops
    // holding back Continue.
    useThumbnails = false;
    applyStepOneSelections();
    notifyChanged();
}

void OnboardingPresenter::turnOffDictation() {
    // Drops the microphone need, and the window control need as well if dictation was the only
    // choice asking for it.
    useDictation = false;
    applyStepOneSelections();
    notifyChanged();
}

std::vector<std::string> OnboardingPresenter::validTokens(const std::string& id) const {
    auto& prefs = settings_.preferences;
    auto text = prefs.shortcutText(id);
    if (text.empty()) return {};
    auto shortcut = settings::Shortcut::parse(text);
    if (!shortcut) return {};
    // Stored text alone is not enough. If two actions store the same keys and the bindings give
    // them to the other one, this action gets no key caps, so the window does not teach keys that
    // do something else.
    auto bound = prefs.bindings().find(*shortcut);
    if (bound == prefs.bindings().end() || bound->second != id) return {};
    return settings::keyNames(text);
}

std::vector<std::string> OnboardingPresenter::searchTokens() const {
    return owners_.searchAction.empty() ? std::vector<std::string>{} : validTokens(owners_.searchAction);
}

std::string OnboardingPresenter::searchShortcutName() const {
    if (searchTokens().empty()) return {};
    return settings::keyNameString(settings_.preferences.shortcutText(owners_.searchAction));
}

std::vector<CheatRow> OnboardingPresenter::activeCheatRows() const {
    std::vector<CheatRow> rows;
    // These keys are fixed text, so this row skips the binding check that the rows below go
    // through.
    if (useSwitcher) rows.push_back({"switcher", "Switch windows", {"Super", "Tab"}});
    // Leaves out a row when its tool is not chosen or its action has no working shortcut, so the
    // list may come out empty.
    auto add = [&](bool chosen, std::string id, std::string label, const std::string& action) {
        if (!chosen) return;
        auto tokens = validTokens(action);
        if (!tokens.empty()) rows.push_back({std::move(id), std::move(label), std::move(tokens)});
    };
    add(useSnapping, "snap.left", "Snap left half", "left");
    add(useSnapping, "snap.right", "Snap right half", "right");
    add(useSnapping, "snap.up", "Maximize window", "up");
    add(useSnapping, "snap.down", "Next display", "down");
    add(useDictation, "dictate", "Push-to-talk dictation", "dictate");
    add(enabledTools.contains(settings::DesktopTool::clipboard), "clipboard", "Clipboard history", kClipboardId);
    return rows;
}

void OnboardingPresenter::toggleLaunchAtLogin() {
    if (!permissions_.entries) return;
    // The result replaces any earlier error, so a later success clears the message. The state is
    // then read back instead of assumed, since the change may have failed.
    loginError = permissions_.entries->setLaunchAtLogin(!permissions_.entries->launchesAtLogin());
    launchesAtLogin = permissions_.entries->launchesAtLogin();
    notifyChanged();
}

Footer OnboardingPresenter::footer() const {
    Footer f;
    switch (model_.step()) {
    case 0:
        f.leadingText = "You can change any tool later in Settings.";
        f.continueButton = true;
        break;
    case 1:
        f.back = true;
        f.continueButton = true;
        // Continue is the only footer button that can be disabled; Back stays usable while a
        // permission is missing.
        f.continueEnabled = allChosenPermissionsReady();
        if (!f.continueEnabled) f.hint = "Grant the permissions above (or turn off a tool) to continue.";
        break;
    default:
        f.back = true;
        f.finishButtons = true;
        break;
    }
    return f;
}

bool OnboardingPresenter::pillEnabled(int position) const {
    // Until setup has been completed once, only the current and earlier steps can be reached. On
    // step 1 that means pills 0 and 1, while pill 2 waits.
    return defaults_.get(kOnboardingCompleted) || position <= model_.step();
}

void OnboardingPresenter::pressPill(int position) {
    if (!pillEnabled(position)) return;
    // Choices are written before the step changes, so the step's observers work with settings
    // already in force.
    applyStepOneSelections();
    model_.setStep(position);
}

// On step 0 this asks for -1, which the model clamps to 0, and no change is announced.
void OnboardingPresenter::back() { model_.setStep(model_.step() - 1); }

void OnboardingPresenter::continueOn() {
    if (model_.step() == 0) applyStepOneSelections();
    // Checks again even though the footer disables the button, so a call from elsewhere cannot
    // pass step 1 with a needed permission missing.
    if (model_.step() == 1 && !allChosenPermissionsReady()) return;
    model_.setStep(model_.step() + 1);
}

}  // namespace onboarding
