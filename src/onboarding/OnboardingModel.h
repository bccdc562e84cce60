#pragma once
// The setup window's current step, shared by every window the controller builds in one run,
// so a window closed and opened again starts where the last one stood.
#include <algorithm>
#include <functional>

#include "base/Observers.h"

namespace onboarding {

class OnboardingModel {
public:
    static constexpr int kLastStep = 2;

    int step() const { return step_; }
    // Kept within 0...2; observers hear only of a real change.
    void setStep(int step) {
        step = std::clamp(step, 0, kLastStep);
        if (step == step_) return;
        step_ = step;
        changed_.notify();
    }
    base::ObserverId observe(std::function<void()> changed) { return changed_.add(std::move(changed)); }
    void unobserve(base::ObserverId id) { changed_.remove(id); }

private:
    int step_ = 0;
    base::Observers<> changed_;
};

}  // namespace onboarding
