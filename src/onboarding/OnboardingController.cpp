#include "onboarding/OnboardingController.h"

#include "base/Log.h"
#include "onboarding/OnboardingState.h"

namespace onboarding {

OnboardingController::OnboardingController(OnboardingNeeds needs, settings::SettingsRuntime& settings)
    : needs_(std::move(needs)), settings_(settings) {
    // The open window follows the downloader's progress.
    if (needs_.downloader)
        needs_.downloader->onChange([this] {
            if (presenter_) presenter_->notifyChanged();
        });
}

OnboardingController::~OnboardingController() {
    if (needs_.downloader) needs_.downloader->onChange(nullptr);
    poll_.cancel();
    if (presenter_) presenter_->detach();
    window_.reset();
    presenter_.reset();
}

void OnboardingController::show(std::optional<int> step) {
    auto resume = OnboardingState::consumeResumeStep(needs_.defaults);
    int target = resume ? *resume
                 : step ? *step
                 : needs_.defaults.get(kOnboardingCompleted) ? 0
                                                             : model_.step();
    model_.setStep(target);
    if (presenter_) {
        if (window_) window_->front();
        postRefresh();
        return;
    }
    // From the first sight of setup the key exists, so the choices that closing applies never
    // read as an installation from before setup at the next launch.
    if (!needs_.defaults.contains(kOnboardingCompleted)) needs_.defaults.set(kOnboardingCompleted, false);
    presenter_ = std::make_shared<OnboardingPresenter>(needs_.defaults, settings_, needs_.owners, needs_.permissions,
                                                       model_, this);
    presenter_->downloader = needs_.downloader;
    std::weak_ptr<OnboardingPresenter> weak = presenter_;
    onApplySelections_ = [weak] {
        if (auto p = weak.lock()) p->applyStepOneSelections();
    };
    if (makeWindow_) window_ = makeWindow_(presenter_);
    if (window_) window_->front();
    // What the view does when it comes on screen.
    presenter_->refreshPermissions();
    presenter_->syncPermissionPolling();
}

void OnboardingController::windowWillClose() {
    if (!presenter_) return;
    poll_.cancel();
    if (auto apply = std::exchange(onApplySelections_, nullptr)) apply();
    // The view holds its own reference to the presenter, and may outlive this call.
    presenter_->detach();
    auto window = std::move(window_);
    presenter_.reset();
    window.reset();
    if (needs_.defaults.get(kOnboardingCompleted) && onFinish) onFinish(false);
}

void OnboardingController::finish(bool openSettings) {
    onApplySelections_ = nullptr;
    OnboardingState::clearResumeStep(needs_.defaults);
    needs_.defaults.set(kOnboardingCompleted, true);
    windowWillClose();
    if (onFinish) onFinish(!openSettings);
    if (openSettings && onOpenSettings) onOpenSettings();
}

void OnboardingController::storeResumeStep() {
    OnboardingState::storeResumeStep(needs_.defaults, 1);
    needs_.defaults.set(kOnboardingCompleted, false);
}

void OnboardingController::relaunch() {
    if (presenter_) presenter_->applyStepOneSelections();
    storeResumeStep();
    // The new instance waits for this one to let its name go, however long quitting takes,
    // so exactly one instance runs afterwards.
    if (!needs_.selfLauncher || !needs_.selfLauncher->startRelaunchedInstance())
        base::log("setup could not start a new instance; quitting anyway");
    if (needs_.quit) needs_.quit();
}

void OnboardingController::syncPermissionPolling(bool needsCheck) {
    poll_.cancel();
    if (!presenter_ || model_.step() != 1 || !needsCheck) return;
    poll_.every(needs_.scheduler, kPollInterval, [this] {
        if (!presenter_ || model_.step() != 1) return poll_.cancel();
        postRefresh();
    });
}

}  // namespace onboarding
