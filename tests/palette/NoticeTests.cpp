/*
 * Checks where the palette's short notice appears, how large it is and when it goes away. The
 * fixture joins a Notice to a scheduler advanced by hand, a screen list and pointer the tests can
 * change, and a view that records what it is told. Time and place are thus set by each test, and
 * nothing waits on a real clock.
 */
#include <gtest/gtest.h>

#include "base/ManualScheduler.h"
#include "palette/Notice.h"
#include "platform/sim/SimPointerWatch.h"

namespace palette {
namespace {

using namespace std::chrono_literals;

class FixedScreens final : public platform::Screens {
public:
    std::vector<platform::Screen> screens() const override { return list; }
    std::vector<platform::Screen> list;
};

class RecordingView final : public NoticeView {
public:
    base::Size fittingSize(const std::string& message) override {
        // Eight characters measure 58.4 by 20.4, under the 220 by 36 minimum; sixty measure 438
        // across and exceed its width.
        return {static_cast<double>(message.size()) * 7.3, 20.4};
    }
    void present(const std::string& message, const base::Rect& frame) override {
        shown.push_back(message);
        frames.push_back(frame);
        onScreen = true;
    }
    void dismiss() override {
        onScreen = false;
        ++dismissals;
    }
    std::vector<std::string> shown;
    std::vector<base::Rect> frames;
    bool onScreen = false;
    int dismissals = 0;
};

struct NoticeFixture : ::testing::Test {
    NoticeFixture() {
        screens.list = {{.id = 1, .name = "", .frame = {0, 0, 1440, 900}, .visibleFrame = {0, 30, 1440, 870}},
                        {.id = 2, .name = "", .frame = {1440, 0, 1920, 1080}, .visibleFrame = {1440, 0, 1920, 1000}}};
        notice.setView(&view);
    }
    base::ManualScheduler scheduler;
    FixedScreens screens;
    platform::sim::SimPointerWatch pointer;
    RecordingView view;
    // Built from members above it, so it has to stay below them; being last, it is also destroyed
    // first, while they still exist.
    Notice notice{scheduler, screens, &pointer};
};

TEST(NoticePlacement, SitsAboveTheBottomByTwelvePercentOrFiftySix) {
    struct Case {
        base::Rect visible;
        double bottomGap;
    };
    for (auto [visible, gap] : std::initializer_list<Case>{
             {{0, 0, 1280, 400}, 56},     // 12 % would be 48
             {{0, 0, 1600, 1000}, 120},   // 12 %
             {{100, 50, 800, 1000}, 120}, // a frame away from the origin
         }) {
        SCOPED_TRACE(visible);
        auto f = Notice::placement({220, 36}, visible);
        // For the third frame the visible bottom is 50 + 1000 = 1050, so the notice must end at
        // 930.
        EXPECT_DOUBLE_EQ(visible.maxY() - f.maxY(), gap);
        EXPECT_DOUBLE_EQ(f.midX(), visible.midX());
        EXPECT_EQ(f.size(), (base::Size{220, 36}));
    }
}

TEST_F(NoticeFixture, GoesOnTheScreenUnderThePointerAtLeast220By36) {
    pointer.pointer = {2000, 500};
    notice.show("Copied 4");
    ASSERT_EQ(view.frames.size(), 1u);
    // The gap is taken from the visible bottom at 1000, not the screen's own at 1080, which puts
    // the top edge at 844.
    EXPECT_EQ(view.frames[0], (base::Rect{1440 + 960 - 110, 1000 - 120 - 36, 220, 36}));

    pointer.pointer = {-50, -50};  // under no screen: the first one
    std::string longMessage(60, 'w');
    notice.show(longMessage);
    auto f = view.frames.back();
    EXPECT_DOUBLE_EQ(f.width, std::ceil(60 * 7.3));
    EXPECT_DOUBLE_EQ(f.midX(), 720);
    // The visible area ends at 30 + 870 = 900, and 12 % of its height of 870 is 104.4.
    EXPECT_DOUBLE_EQ(f.maxY(), 900 - 104.4);
}

TEST_F(NoticeFixture, HidesTwoPointSixSecondsAfterTheLastShow) {
    notice.show("Dimmed screen by 40%");
    scheduler.advance(1s);
    notice.show("Cleared screen dimming");
    EXPECT_EQ(notice.message(), "Cleared screen dimming");
    scheduler.advance(2500ms);  // 3.5 s after the first: the first's hide must not fire
    EXPECT_TRUE(notice.visible());
    EXPECT_TRUE(view.onScreen);
    // The second show came at 1 s, so its hide is due at 3.6 s, reached here.
    scheduler.advance(100ms);
    EXPECT_FALSE(notice.visible());
    EXPECT_FALSE(view.onScreen);
    EXPECT_EQ(view.dismissals, 1);
    EXPECT_EQ(view.shown, (std::vector<std::string>{"Dimmed screen by 40%", "Cleared screen dimming"}));
    // The replaced hide of the first show must not linger in the queue either.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(NoticeFixture, WithoutScreensKeepsItsSizeAndStillHides) {
    screens.list.clear();
    notice.show("Copied 4");
    EXPECT_EQ(notice.frame().size(), (base::Size{220, 36}));
    scheduler.advance(Notice::kShownFor);
    EXPECT_FALSE(notice.visible());
}

}  // namespace
}  // namespace palette
