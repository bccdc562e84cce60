#include "onboarding/OnboardingState.h"

#include <algorithm>
#include <cstdint>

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
    // Steps are 0...2; a huge stored number must not wrap into another step.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() > 2 ? 2 : static_cast<int>(value->get<std::uint64_t>());
    return static_cast<int>(std::clamp<std::int64_t>(value->get<std::int64_t>(), 0, 2));
}

void storeResumeStep(base::Defaults& defaults, int step) { defaults.setInteger(kResumeStepKey, step); }

void clearResumeStep(base::Defaults& defaults) { defaults.remove(kResumeStepKey); }

}  // namespace onboarding::OnboardingState
