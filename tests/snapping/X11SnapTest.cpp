// A snap on the real X11 desktop: the window manager applies moves asynchronously, and the
// engine must still read back where the window really went.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>

#include "QtTestApp.h"
#include "base/SerialQueue.h"
#include "platform/linux/OpenDesktop.h"
#include "snapping/Snapper.h"

using namespace snapping;

TEST(X11Snap, SnapsAWindowOfOurOwnAndRecordsWhereItSettled) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    unsetenv("LARKSPIN_PLATFORM");
    std::string error;
    auto host = platform::openDesktop(&error);
    ASSERT_TRUE(host) << error;
    auto desktop = host->desktop();
    if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
    snapping_tests::qtApp();

    QWidget window;
    window.setWindowTitle("snap target");
    window.setGeometry(200, 200, 400, 300);
    window.show();
    const auto id = static_cast<platform::WindowId>(window.winId());
    // Wait, bounded, for the window manager to map and frame the window.
    QElapsedTimer waited;
    waited.start();
    auto managed = [&] {
        for (const auto& w : desktop.windows->list())
            if (w.id == id) return true;
        return false;
    };
    while (waited.elapsed() < 3000 && !managed()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(managed()) << "the window manager never listed the window";
    // Let the window manager finish placing it before we move it.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    desktop.windows->settledFrame(id);

    base::SerialQueue queue(Snapper::queueName, base::SerialQueue::Mode::Inline);
    Snapper snapper(desktop, nullptr, queue, {});
    const auto screens = screenAreas(*desktop.screens);
    ASSERT_TRUE(snapper.snap(SnapAction::left, ::getpid(), screens, nullptr, 0, id, std::nullopt, std::nullopt,
                             std::nullopt, false));
    auto record = snapper.lastSnaps().get(id);
    ASSERT_TRUE(record);
    const auto tile = *Snapper::tileRect(SnapAction::left, ScreenArea::ordered(screens).front().visible, 0);
    EXPECT_EQ(record->target, tile);
    // The settled frame is the one the server reports now, not a stale one.
    EXPECT_EQ(record->settled, *desktop.windows->frame(id));
    EXPECT_TRUE(within(record->settled, tile, 2)) << record->settled << " vs " << tile;
}
