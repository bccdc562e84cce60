#pragma once
// The setup window's content without widgets: the user's choices as view state (read from their
// owners when the window is built), the permission states, and the rules the three steps show.
// The Qt view draws from it and calls it; tests drive it directly.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/SetupOwners.h"
#include "settings/SettingsRuntime.h"
#include "speech/ModelDownloader.h"

namespace onboarding {

class OnboardingController;

struct CheatRow {
    std::string id;
    std::string label;
    std::vector<std::string> tokens;
    bool operator==(const CheatRow&) const = default;
};

struct PermissionRow {
    enum Kind { windowControl, screenRecording, microphone } kind;
    std::string title, badge, detail, actionTitle;
    bool granted = false;
    // Outside a desktop with a window manager there is nothing to ask: the button only says so.
    std::string hint;
};

struct Footer {
    std::string leadingText;  // step 0 only
    bool back = false;
    std::string hint;  // step 1 while a needed permission is missing
    bool continueButton = false;
    bool continueEnabled = true;
    bool finishButtons = false;  // "Open Settings" and "Start using Brisklet"
};

class OnboardingPresenter {
public:
    OnboardingPresenter(base::Defaults& defaults, settings::SettingsRuntime& settings, const SetupOwners& owners,
                        const SetupPermissions& permissions, OnboardingModel& model, OnboardingController* controller);
    ~OnboardingPresenter();
    OnboardingPresenter(const OnboardingPresenter&) = delete;
    OnboardingPresenter& operator=(const OnboardingPresenter&) = delete;

    // The choices of step one; the view sets them freely, nothing is written until applied.
    bool useSwitcher = false, useThumbnails = false, useSnapping = false, useDictation = false, blockCmdQ = false;
    std::set<settings::DesktopTool> enabledTools;
    int batteryCutoff = 0;
    bool endOnLidSleep = false, keepDisplayAwake = false;

    // Permission states, as last read.
    bool accessibilityGranted = false, screenRecordingGranted = false, micGranted = false;
    bool launchesAtLogin = false;
    std::optional<std::string> loginError;

    bool needsAccessibility() const { return useSwitcher || useSnapping || useDictation || blockCmdQ; }
    bool allChosenPermissionsReady() const;
    // A tool outside the build cannot be chosen.
    void setTool(settings::DesktopTool tool, bool on);
    bool hasTool(settings::DesktopTool tool) const { return enabledTools.contains(tool); }
    // Why a tool cannot be chosen here; empty when it can.
    std::string toolUnavailable(settings::DesktopTool tool) const;

    // Writes every choice of step one through its owner; only changed owners are written,
    // apart from the three switcher settings. Safe to call any number of times.
    void applyStepOneSelections();
    // Re-reads the permission states; new trust re-syncs the keyboard hub; a poll stops once
    // nothing it waits for is missing.
    void refreshPermissions();
    // Tells the controller whether the once-a-second poll is wanted.
    void syncPermissionPolling();

    // Step one: the switcher style row and the lid explanation.
    bool showsSwitcherStyle() const { return useSwitcher; }
    std::string lidExplanation() const;
    static const std::vector<int>& batteryCutoffChoices();

    // Step two.
    std::vector<PermissionRow> permissionRows() const;
    bool showsNoPermissionNote() const { return permissionRows().empty(); }
    // The permissions step's ways out: each writes its choice at once.
    void useCompactList();
    void turnOffDictation();

    // The shared speech model downloader, for the model card; none: no card.
    speech::ModelDownloader* downloader = nullptr;
    bool chosenModelReady() const;
    // Dictation is chosen and the chosen local model was not ready when the permissions step
    // came up: a model made ready there leaves the card in place, reading "Ready".
    bool showsModelCard() const { return downloader && useDictation && (modelCardKept_ || !chosenModelReady()); }

    // Step three.
    std::vector<CheatRow> activeCheatRows() const;
    // The key caps of an action's stored shortcut when it is bound to that action; else none.
    std::vector<std::string> validTokens(const std::string& id) const;
    // Those of the action that opens Quick Actions; none while it is not in the build.
    std::vector<std::string> searchTokens() const;
    // The same keys as a line of text reads them ("Super+Alt+Space"); empty when there are none.
    std::string searchShortcutName() const;
    // Flips starting at login, then shows the real state (and the failure, if any).
    void toggleLaunchAtLogin();

    // Footer and step pills.
    Footer footer() const;
    bool pillEnabled(int position) const;
    void pressPill(int position);
    void back();
    void continueOn();

    OnboardingModel& model() { return model_; }
    // The window closed: the presenter lets go of the controller and its model, which may go
    // before the window's widgets do.
    void detach();
    // The view redraws after every change made through the presenter.
    base::ObserverId observe(std::function<void()> changed) { return changed_.add(std::move(changed)); }
    void unobserve(base::ObserverId id) { changed_.remove(id); }
    void notifyChanged() { changed_.notify(); }

private:
    void applyClipboardShortcutRule();
    void keepModelCardForStep();

    base::Defaults& defaults_;
    settings::SettingsRuntime& settings_;
    SetupOwners owners_;
    SetupPermissions permissions_;
    OnboardingModel& model_;
    OnboardingController* controller_;
    bool clipboardWasEnabledInitially_ = false;
    bool modelCardKept_ = false;
    base::ObserverId stepWatch_ = 0;
    base::Observers<> changed_;
};

}  // namespace onboarding
