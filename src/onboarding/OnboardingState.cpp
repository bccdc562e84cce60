#include "onboarding/OnboardingState.h"

#include "base/DefaultsJson.h"
#include "settings/QuitGuardSettings.h"

namespace onboarding::OnboardingState {

namespace {
// The setup step to reopen at, stored by setup when it relaunches the program; only an
// integer counts, and it is read once.
constexpr const char* kResumeStepKey = "onboardingResumeStep";
}  // namespace

void migrateIfNeeded(base::Defaults& defaults) {
    if (defaults.contains(kOnboardingCompleted)) return;
    for (const char* key : legacyKeys) {
        if (!defaults.contains(key)) continue;
        defaults.set(kOnboardingCompleted, true);
        if (!defaults.contains(settings::kBlockCmdQ)) defaults.set(settings::kBlockCmdQ, true);
        return;
    }
}

bool shouldShowOnLaunch(const base::Defaults& defaults, const std::map<std::string, std::string>& environment) {
    auto skip = environment.find("LARKSPIN_SKIP_ONBOARDING");
    if (skip != environment.end() && skip->second == "1") return false;
    return !defaults.get(kOnboardingCompleted);
}

std::optional<int> consumeResumeStep(base::Defaults& defaults) {
    auto value = defaults.value(kResumeStepKey);
    if (!value || !value->is_number_integer()) return std::nullopt;
    defaults.remove(kResumeStepKey);
    return value->get<int>();
}

}  // namespace onboarding::OnboardingState
