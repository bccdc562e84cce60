#pragma once
// The launch-time decisions about the setup window: whether an older installation counts as
// set up, whether the window opens at launch, and where it resumes.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "base/Defaults.h"

namespace onboarding {

// Setup has finished (or an older installation counts as set up).
inline constexpr base::Setting<bool> kOnboardingCompleted{"onboardingCompleted", false};

namespace OnboardingState {

// Keys whose presence shows an installation used before the setup window existed, as older
// versions stored them: the list stays fixed whatever later becomes of the settings.
inline constexpr std::array<const char*, 12> legacyKeys{
    "tool.clipboard", "tool.shelf",    "tool.divider", "tool.displays",     "useSwitcher",      "showThumbnails",
    "layouts",        "blockCmdQ",     "panelDelayMS", "keepAwakeAtLaunch", "keepDisplayAwake", "dictationEnabled"};

// Marks an upgraded installation as set up, switching the quit guard on unless its user
// already chose either way.
void migrateIfNeeded(base::Defaults& defaults);
// False when LARKSPIN_SKIP_ONBOARDING is exactly "1"; else true until setup completes.
bool shouldShowOnLaunch(const base::Defaults& defaults, const std::map<std::string, std::string>& environment);
// The step to resume at, within 0...2, taken out of the defaults; nothing (and the value stays)
// when none is stored as an integer.
std::optional<int> consumeResumeStep(base::Defaults& defaults);
// Written before the process may end, so the next launch reopens setup on that step.
void storeResumeStep(base::Defaults& defaults, int step);
void clearResumeStep(base::Defaults& defaults);

}  // namespace OnboardingState

}  // namespace onboarding
