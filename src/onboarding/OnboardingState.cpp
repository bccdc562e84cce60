#include "onboarding/OnboardingState.h"

namespace onboarding::OnboardingState {

void migrateIfNeeded(base::Defaults& defaults) {
    if (defaults.contains("onboardingCompleted")) return;
    for (const char* key : legacyKeys) {
        if (!defaults.contains(key)) continue;
        defaults.setBoolean("onboardingCompleted", true);
        if (!defaults.contains("blockCmdQ")) defaults.setBoolean("blockCmdQ", true);
        return;
    }
}

bool shouldShowOnLaunch(const base::Defaults& defaults, const std::map<std::string, std::string>& environment) {
    auto skip = environment.find("LARKSPIN_SKIP_ONBOARDING");
    if (skip != environment.end() && skip->second == "1") return false;
    return !defaults.boolean("onboardingCompleted").value_or(false);
}

std::optional<int> consumeResumeStep(base::Defaults& defaults) {
    auto value = defaults.value("onboardingResumeStep");
    if (!value || !value->is_number_integer()) return std::nullopt;
    defaults.remove("onboardingResumeStep");
    return value->get<int>();
}

}  // namespace onboarding::OnboardingState
