/*
 * Checks what OnboardingState decides from stored defaults: whether an existing installation is
 * marked as set up, whether the setup window shows, and which step it resumes on. Each test hands
 * its calls a Defaults it built itself, and what one call or setter leaves there shapes the next
 * result, so the order of lines matters.
 */
#include <gtest/gtest.h>

#include "onboarding/OnboardingState.h"

using namespace onboarding;

TEST(OnboardingState, AnUpgradedInstallationCountsAsSetUpWithTheQuitGuardOn) {
    struct Case {
        const char* name;
        std::function<void(base::Defaults&)> before;
        // nullopt expects no value after migration, which differs from a stored false.
        std::optional<bool> completed, blockCmdQ;
    };
    for (auto& c : std::vector<Case>{
             {"fresh", [](auto&) {}, std::nullopt, std::nullopt},
             {"legacy key of any type", [](auto& d) { d.setString("panelDelayMS", "odd"); }, true, true},
             {"its own quit guard choice stays",
              [](auto& d) {
                  d.setBoolean("tool.shelf", false);
                  d.setBoolean("blockCmdQ", false);
              },
              true, false},
             {"already decided",
              [](auto& d) {
                  // A stored false is already a decision: migration keeps it and leaves blockCmdQ
                  // unset, even with another key present.
                  d.setBoolean("onboardingCompleted", false);
                  d.setBoolean("layouts", true);
              },
              false, std::nullopt},
             {"unrelated keys only", [](auto& d) { d.setBoolean("snapShortcuts", true); }, std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Built anew per case, so keys written by one row cannot sway the next.
        base::Defaults d;
        c.before(d);
        OnboardingState::migrateIfNeeded(d);
        EXPECT_EQ(d.boolean("onboardingCompleted"), c.completed);
        EXPECT_EQ(d.boolean("blockCmdQ"), c.blockCmdQ);
    }
}

TEST(OnboardingState, TheWindowShowsUntilSetupCompletesUnlessSkippedWithExactlyOne) {
    base::Defaults d;
    // With nothing stored, setup counts as unfinished.
    EXPECT_TRUE(OnboardingState::shouldShowOnLaunch(d, {}));
    EXPECT_FALSE(OnboardingState::shouldShowOnLaunch(d, {{"LARKSPIN_SKIP_ONBOARDING", "1"}}));
    EXPECT_TRUE(OnboardingState::shouldShowOnLaunch(d, {{"LARKSPIN_SKIP_ONBOARDING", "true"}}));
    d.setBoolean("onboardingCompleted", true);
    EXPECT_FALSE(OnboardingState::shouldShowOnLaunch(d, {}));
}

TEST(OnboardingState, TheResumeStepIsTakenOnceAndOnlyAsAnInteger) {
    base::Defaults d;
    d.setInteger("onboardingResumeStep", 1);
    EXPECT_EQ(OnboardingState::consumeResumeStep(d), 1);
    // The first call removed the key, so the step cannot be replayed.
    EXPECT_EQ(OnboardingState::consumeResumeStep(d), std::nullopt);
    d.setString("onboardingResumeStep", "1");
    EXPECT_EQ(OnboardingState::consumeResumeStep(d), std::nullopt);
    // The string "1" is neither converted nor removed; only an integer is consumed.
    EXPECT_TRUE(d.contains("onboardingResumeStep"));
}
