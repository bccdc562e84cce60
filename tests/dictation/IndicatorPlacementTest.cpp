/*
 * Checks where the indicator's frame lands inside a screen's visible area and how elapsed seconds
 * become text.
 */
#include "dictation/IndicatorPlacement.h"

#include <gtest/gtest.h>

TEST(IndicatorPlacement, TopCenterAndBottomOfTheVisibleArea) {
    // A 1920x1080 screen whose top 28 px hold a panel.
    const base::Rect visible{0, 28, 1920, 1052};
    struct Case {
        const char* placement;
        double top;
    };
    // The visible area ends at 28 + 1052 = 1080, so Bottom gives 962, and an unknown placement
    // name gives the same.
    const Case cases[] = {{"Top", 42}, {"Center", 28 + 526 - 38}, {"Bottom", 1080 - 80 - 38}, {"anything", 962}};
    for (const auto& c : cases) {
        auto frame = dictation::indicatorFrame(c.placement, visible, 101.2);
        EXPECT_EQ(frame, (base::Rect{960 - 65, c.top, 130, 38})) << c.placement;
    }
}

// Fractions are cut off, not rounded.
TEST(IndicatorPlacement, ElapsedTime) {
    EXPECT_EQ(dictation::elapsedText(0), "0:00");
    EXPECT_EQ(dictation::elapsedText(7.9), "0:07");
    EXPECT_EQ(dictation::elapsedText(65), "1:05");
    EXPECT_EQ(dictation::elapsedText(600), "10:00");
}
