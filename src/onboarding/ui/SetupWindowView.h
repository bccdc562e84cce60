#pragma once
// The "Welcome to Brisklet" window: a fixed 780×680 window with the step pills, the current
// step in a scroll area and the footer's buttons, drawn from an OnboardingPresenter.
#include <functional>
#include <memory>

#include "onboarding/OnboardingController.h"

class QWidget;

namespace onboarding::ui {

// What the controller uses to build its windows.
OnboardingController::WindowFactory setupWindowFactory(OnboardingController& controller);

}  // namespace onboarding::ui
