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

#include <xcb/xtest.h>

#include "base/ChildProcess.h"
#include "platform/linux/QtMainScheduler.h"
#include "snapping/PointerLayouts.h"
#include "snapping/ui/DropPreviewPanel.h"

namespace {

// The real panel, counting how often it was shown.
class CountingPreview final : public DropPreview {
public:
    explicit CountingPreview(DropPreview& panel) : panel_(panel) {}
    int shown = 0;
    void setStyle(const PreviewStyle& s) override { panel_.setStyle(s); }
    void appear(const base::Rect& f, platform::WindowId below) override {
        ++shown;
        panel_.appear(f, below);
    }
    void moveTo(const base::Rect& f) override { panel_.moveTo(f); }
    void orderBelow(platform::WindowId below) override { panel_.orderBelow(below); }
    void disappear() override { panel_.disappear(); }

private:
    DropPreview& panel_;
};

// Position of `window`'s top-level ancestor among the root's children, bottom first.
int stackIndex(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_window_t top = window;
    for (;;) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!tree) return -1;
        xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) break;
        top = parent;
    }
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return -1;
    auto* children = xcb_query_tree_children(tree);
    int index = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (children[i] == top) index = i;
    std::free(tree);
    return index;
}

}  // namespace

TEST(X11Snap, DraggingATitleBarToTheLeftEdgeSnapsOnRelease) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    unsetenv("LARKSPIN_PLATFORM");
    std::string error;
    auto host = platform::openDesktop(&error);
    ASSERT_TRUE(host) << error;
    auto desktop = host->desktop();
    if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
    ASSERT_NE(desktop.pointerMonitor, nullptr);
    snapping_tests::qtApp();

    // Gestures leave this program's own windows alone: drag another application's window.
    base::ChildOptions quiet;
    quiet.pipeStdin = false;
    auto other = base::ChildProcess::start({"xev", "-geometry", "400x300+300+300", "-event", "structure"}, quiet);
    if (!other) GTEST_SKIP() << "needs xev (x11-utils) for a window of another program";
    platform::WindowId id = 0;
    auto find = [&] {
        for (const auto& w : desktop.windows->list())
            if (w.title == "Event Tester") id = w.id;
        return id != 0;
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && !find()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(find()) << "the window manager never listed the other program's window";
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto start = *desktop.windows->settledFrame(id);

    platform::linux_desktop::QtMainScheduler scheduler;
    base::SerialQueue queue(Snapper::queueName, base::SerialQueue::Mode::Inline);
    Layouts layouts;
    layouts.drag = true;
    auto source = [&] { return layouts; };
    Snapper snapper(desktop, &scheduler, queue, source);
    auto panel = makeDropPreviewPanel(desktop.windows);
    CountingPreview preview(*panel);
    PointerLayouts pointer(desktop, scheduler, snapper, source, &preview);
    pointer.configure(layouts);
    ASSERT_TRUE(pointer.monitoring());

    auto* c = xcb_connect(nullptr, nullptr);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto pump = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    auto fake = [&](std::uint8_t type, std::uint8_t detail, double x = 0, double y = 0) {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(c);
        pump(60);
    };
    // Grab the title bar, drag in steps to the left edge, let go.
    const double grabX = start.x + start.width / 2, grabY = start.y + 8;
    fake(XCB_MOTION_NOTIFY, 0, grabX, grabY);
    fake(XCB_BUTTON_PRESS, 1);
    for (double x = grabX; x > 0; x -= 60) fake(XCB_MOTION_NOTIFY, 0, x, grabY + 100);
    fake(XCB_MOTION_NOTIFY, 0, 0, grabY + 100);
    if (auto moving = desktop.windows->frame(id); moving && within(*moving, start, 3)) {
        fake(XCB_BUTTON_RELEASE, 1);
        xcb_disconnect(c);
        GTEST_SKIP() << "the window manager does not move windows by their title bar here";
    }
    // The preview sits directly below the dragged window.
    QWidget* panelWidget = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == "larkspinDropPreview") panelWidget = w;
    ASSERT_NE(panelWidget, nullptr);
    EXPECT_TRUE(panelWidget->isVisible());
    const int panelIndex = stackIndex(c, root, static_cast<xcb_window_t>(panelWidget->winId()));
    const int draggedIndex = stackIndex(c, root, static_cast<xcb_window_t>(id));
    EXPECT_EQ(panelIndex + 1, draggedIndex);
    fake(XCB_BUTTON_RELEASE, 1);
    pump(200);
    xcb_disconnect(c);

    const auto screens = ScreenArea::ordered(screenAreas(*desktop.screens));
    const auto tile = *Snapper::tileRect(SnapAction::left, screens.front().visible, 0);
    auto now = desktop.windows->settledFrame(id);
    ASSERT_TRUE(now);
    EXPECT_GT(preview.shown, 0);
    EXPECT_TRUE(within(*now, tile, 2)) << *now << " vs " << tile;
}
