#pragma once
// The setup window's single owner: opens or fronts the one window, keeps the step model for the
// life of the program, runs the once-a-second permission poll on step 1, finishes setup through
// the delegate's two hooks and hands over to a new instance after a permission change.
#include <functional>
#include <memory>
#include <optional>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingPresenter.h"
#include "onboarding/SetupOwners.h"
#include "settings/SettingsRuntime.h"

namespace onboarding {

// A window showing a presenter. Dropping the handle takes the window off the screen.
class SetupWindow {
public:
    virtual ~SetupWindow() = default;
    virtual void front() = 0;
};

struct OnboardingNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    SetupOwners owners;
    SetupPermissions permissions;
    // Absent: "Relaunch Brisklet" only quits.
    platform::SelfLauncher* selfLauncher = nullptr;
    // Asks the application to quit.
    std::function<void()> quit;
    // The shared downloader the model card drives; its downloads outlive the window.
    speech::ModelDownloader* downloader = nullptr;
};

class OnboardingController {
public:
    static constexpr auto kPollInterval = std::chrono::seconds(1);
    // Builds the window for a new presenter; the window calls windowWillClose() when the user
    // closes it. Without one (no display), show() builds the presenter alone.
    using WindowFactory = std::function<std::unique_ptr<SetupWindow>(std::shared_ptr<OnboardingPresenter>)>;

    OnboardingController(OnboardingNeeds needs, settings::SettingsRuntime& settings);
    ~OnboardingController();
    OnboardingController(const OnboardingController&) = delete;
    OnboardingController& operator=(const OnboardingController&) = delete;

    void setWindowFactory(WindowFactory make) { makeWindow_ = std::move(make); }

    // Opens the window on the resume step, the given step, or where it stood; fronts an open one.
    void show(std::optional<int> step = std::nullopt);
    // Both finish buttons: setup is stored as finished, the window closes, the hooks run.
    void finish(bool openSettings);
    // The window is closing: the pending choices are applied, the poll stops.
    void windowWillClose();
    // Stores the resume step and hands over to a new instance, which waits for this one's name.
    void relaunch();
    // Stores the resume step before the process may be ended from outside.
    void storeResumeStep();

    void syncPermissionPolling(bool needsCheck);
    void cancelPoll() { poll_.cancel(); }
    bool pollRunning() const { return poll_.pending(); }

    // The refresh notice: the open window re-reads the permission states.
    void postRefresh() { refresh_.notify(); }
    base::ObserverId observeRefresh(std::function<void()> f) { return refresh_.add(std::move(f)); }
    void unobserveRefresh(base::ObserverId id) { refresh_.remove(id); }

    bool windowOpen() const { return presenter_ != nullptr; }
    OnboardingPresenter* presenter() { return presenter_.get(); }
    OnboardingModel& model() { return model_; }

    // Set by the application delegate: the Boolean says whether the control center opens.
    std::function<void(bool openControlCenter)> onFinish;
    std::function<void()> onOpenSettings;

private:
    OnboardingNeeds needs_;
    settings::SettingsRuntime& settings_;
    OnboardingModel model_;
    WindowFactory makeWindow_;
    std::shared_ptr<OnboardingPresenter> presenter_;
    std::unique_ptr<SetupWindow> window_;
    std::function<void()> onApplySelections_;
    base::ScheduledTask poll_;
    base::Observers<> refresh_;
};

}  // namespace onboarding
