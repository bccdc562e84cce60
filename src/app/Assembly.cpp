#include "app/Assembly.h"
#include "app/SnappingParts.h"
#include "app/SwitcherParts.h"

#include "awake/Awake.h"
#include "onboarding/OnboardingState.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/SettingsViews.h"

namespace app {

Assembly::Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell)
    : scheduler_(scheduler), defaults_(defaults), desktop_(desktop), shell_(std::move(shell)),
      settings_(std::make_unique<settings::SettingsRuntime>(scheduler, defaults)),
      settingsViews_(std::make_unique<settings::ui::SettingsViews>(*settings_, desktop)),
      awake_(std::make_unique<awake::Awake>(scheduler, defaults, desktop)) {
    wireSnapping();
    wireSwitcher();
    // The Keep Awake shortcuts act at once, inside the key handling.
    auto& actions = settings_->dispatcher.actions();
    actions.keepAwakeActive = [this] { return awake_->keepAwake.active(); };
    actions.startKeepAwake = [this](const std::string& source) { awake_->keepAwake.start(std::nullopt, source); };
    actions.stopKeepAwake = [this] { awake_->keepAwake.stop(awake::KeepAwakeStopOrigin::user); };
    actions.toggleKeepDisplayAwake = [this] { awake_->keepAwake.toggleDisplay(); };
}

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

void Assembly::setToolChangeCallback(std::function<void()> onChange) {
    settings_->toolbox.setOnChange(std::move(onChange));
}

void Assembly::startTools() { settings_->toolbox.start(); }

void Assembly::stopTools() { settings_->toolbox.stop(); }

void Assembly::refreshShortcuts() { settings_->preferences.refreshShortcuts(); }

void Assembly::restoreKeepAwakeSession() { awake_->keepAwake.restoreSessionOnLaunch(defaults_); }

void Assembly::stopLoadWatch() { awake_->stopLoadWatch(); }

void Assembly::endKeepAwakeForQuit() { awake_->endForQuit(); }

void Assembly::quitApplication() {
    if (shell_.quit) shell_.quit();
}

}  // namespace app
