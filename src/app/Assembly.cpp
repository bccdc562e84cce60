#include "app/Assembly.h"

#include "onboarding/OnboardingState.h"

namespace app {

Assembly::Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell)
    : scheduler_(scheduler), defaults_(defaults), desktop_(desktop), shell_(std::move(shell)) {}

Assembly::~Assembly() = default;

void Assembly::installMainMenu() {
    if (shell_.installMainMenu) shell_.installMainMenu();
}

void Assembly::createStatusMenu() {
    if (shell_.createStatusItem) shell_.createStatusItem();
}

void Assembly::migrateOnboardingState() { onboarding::OnboardingState::migrateIfNeeded(defaults_); }

bool Assembly::onboardingShouldShow(const std::map<std::string, std::string>& environment) {
    return onboarding::OnboardingState::shouldShowOnLaunch(defaults_, environment);
}

void Assembly::quitApplication() {
    if (shell_.quit) shell_.quit();
}

}  // namespace app
