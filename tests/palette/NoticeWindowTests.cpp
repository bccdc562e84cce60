/*
 * Shows a notice on a real X display, then asks both Qt and the X server about its size, place,
 * focus, input shape and hiding. The notice takes its time from a hand-driven scheduler and its
 * geometry from one fixed 1024x768 screen, so the expected numbers do not depend on the machine.
 * Qt events are pumped before the window's visibility is read.
 */
#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "base/ManualScheduler.h"
#include "palette/ui/NoticeWindow.h"
#include "support/QtTestApp.h"

namespace palette {
namespace {

using namespace std::chrono_literals;

class OneScreen final : public platform::Screens {
public:
    std::vector<platform::Screen> screens() const override {
        return {{.id = 1, .name = "", .frame = {0, 0, 1024, 768}, .visibleFrame = {0, 0, 1024, 768}}};
    }
};

struct NoticeWindowTest : ::testing::Test {
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so without a display qtApp() is not reached and the test
        // body does not run.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        testing_support::qtApp();
    }
};

TEST_F(NoticeWindowTest, ShowsWithoutFocusAndLetsClicksThrough) {
    base::ManualScheduler scheduler;
    OneScreen screens;
    auto view = ui::makeNoticeView();
    Notice notice(scheduler, screens, nullptr);
    notice.setView(view.get());

    notice.show("Copied 4");
    QCoreApplication::processEvents();
    QWidget* window = ui::noticeWindow(*view);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(notice.frame().size(), (base::Size{220, 36}));
    // Centred across: (1024 - 220) / 2 = 402. The gap below is 12 % of the height, 92.16, which
    // puts the top edge at 639.84, so 640.
    EXPECT_EQ(window->geometry(), QRect(402, 640, 220, 36)  /* 768 - 92.16 - 36, rounded */);
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());

    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    auto id = static_cast<xcb_window_t>(window->winId());
    // An empty input shape: the X server sends every click to the window below.
    auto* shape = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_INPUT), nullptr);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->rectangles_len, 0u);
    free(shape);
    // Unmanaged: on every desktop, and no window manager gives it focus.
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_TRUE(attributes->override_redirect);
    free(attributes);

    auto wide = view->fittingSize(std::string(80, 'W'));
    notice.show(std::string(80, 'W'));
    EXPECT_EQ(notice.frame().width, std::ceil(wide.width));
    EXPECT_GT(notice.frame().width, 220);
    // No scheduler time has passed since the second show, so exactly kShownFor brings its hiding
    // due without a real wait.
    scheduler.advance(Notice::kShownFor);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace palette
