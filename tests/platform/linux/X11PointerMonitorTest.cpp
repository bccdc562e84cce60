// The X11 pointer monitor sees clicks and moves meant for other windows without taking them.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <vector>

#include "support/QtTestApp.h"
#include "platform/linux/X11PointerMonitor.h"

using platform::PointerEventKind;

// Checks that the monitor reports clicks and moves made by fake input from another X connection.
// It watches four kinds of event, injects a move, a press, a second move and a release, and runs
// the Qt event loop until the release arrives or three seconds pass. The handler fills seen, and
// the assertions come after the watch has ended.
TEST(X11PointerMonitor, ReportsPressesReleasesAndMovesWithTheirPlace) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb)";
    testing_support::qtApp();
    platform::linux_desktop::X11PointerMonitor monitor;
    ASSERT_TRUE(monitor.available());
    std::vector<platform::PointerEvent> seen;
    const auto mask = platform::pointerEventBit(PointerEventKind::LeftDown) |
                      platform::pointerEventBit(PointerEventKind::LeftUp) |
                      platform::pointerEventBit(PointerEventKind::Moved) |
                      platform::pointerEventBit(PointerEventKind::LeftDragged);
    auto token = monitor.watch(mask, [&](const platform::PointerEvent& e) { seen.push_back(e); });
    ASSERT_NE(token, 0u);

    auto* c = xcb_connect(nullptr, nullptr);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto fake = [&](std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, x, y, 0);
        xcb_flush(c);
    };
    fake(XCB_MOTION_NOTIFY, 0, 310, 220);
    fake(XCB_BUTTON_PRESS, 1);
    // The button is down during this move, so it should be reported as a drag.
    fake(XCB_MOTION_NOTIFY, 0, 330, 240);
    fake(XCB_BUTTON_RELEASE, 1);
    // The reply shows that the server has processed all four fake events before the wait begins.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    auto has = [&](PointerEventKind k) {
        for (auto& e : seen)
            if (e.kind == k) return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && !has(PointerEventKind::LeftUp)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    xcb_disconnect(c);
    monitor.unwatch(token);

    ASSERT_TRUE(has(PointerEventKind::LeftDown));
    ASSERT_TRUE(has(PointerEventKind::LeftUp));
    EXPECT_TRUE(has(PointerEventKind::LeftDragged));
    for (auto& e : seen)
        if (e.kind == PointerEventKind::LeftUp) {
            // The release carries no place of its own; it happens where the second move left the
            // pointer.
            EXPECT_EQ(e.location, (base::Point{330, 240}));
        }
}
