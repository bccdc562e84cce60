// A snap on the real X11 desktop: the window manager applies moves asynchronously, and the
// engine must still read back where the window really went.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <QElapsedTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "support/QtTestApp.h"
#include "base/SerialQueue.h"
#include "platform/linux/OpenDesktop.h"
#include "snapping/Snapper.h"
#include "snapping/TileGrid.h"
#include "support/X11Clients.h"

using namespace snapping;

// The real desktop of $DISPLAY, when it has an EWMH window manager.
class X11Snap : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        unsetenv("LARKSPIN_PLATFORM");
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
    }
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
};

TEST_F(X11Snap, SnapsAWindowOfOurOwnAndRecordsWhereItSettled) {
    testing_support::qtApp();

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
    Snapper snapper(*desktop.windows, *desktop.apps, *desktop.screens, nullptr, queue, {});
    const auto screens = screenAreas(*desktop.screens);
    ASSERT_TRUE(snapper.snap({.action = SnapAction::left, .pid = ::getpid(), .window = id}, screens));
    auto record = snapper.lastSnaps().get(id);
    ASSERT_TRUE(record);
    const auto tile = *TileGrid::tileRect(SnapAction::left, ScreenArea::ordered(screens).front().visible, 0);
    EXPECT_EQ(record->target, tile);
    // The settled frame is the one the server reports now, not a stale one.
    EXPECT_EQ(record->settled, *desktop.windows->frame(id));
    EXPECT_TRUE(within(record->settled, tile, 2)) << record->settled << " vs " << tile;
}

// A maximized window and a window that names no process snap like any other: the first is
// let go of its maximized state, the second stands for an application of its own, known by
// its class (which exclusions match).
TEST_F(X11Snap, AMaximizedWindowAndAWindowWithoutAPidSnapToTheirTile) {
    test_support::X11Clients clients;
    struct Case {
        const char* klass;
        std::uint32_t pid;
        bool maximize;
    } cases[] = {{"MaximizedApp", 4200001, true}, {"NoPidApp", 0, false}, {"NoPidMaximized", 0, true}};
    const auto screens = screenAreas(*desktop.screens);
    const auto tile = *TileGrid::tileRect(SnapAction::right, ScreenArea::ordered(screens).front().visible, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.klass);
        auto w = clients.map(std::string("window of ") + c.klass, c.klass, c.pid);
        ASSERT_TRUE(clients.waitManaged());
        clients.message(w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0});
        if (c.maximize)
            clients.message(w, "_NET_WM_STATE", {1, clients.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                                 clients.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2});
        // Wait, bounded, until the window manager made it the front window (and maximized it).
        std::optional<platform::RunningApp> front;
        auto ready = [&] {
            front = desktop.apps->frontmost();
            auto info = desktop.windows->window(w);
            bool maximized = !c.maximize || (info && info->frame.width >= ScreenArea::ordered(screens).front().visible.width - 2);
            return front && front->bundleId == c.klass && maximized;
        };
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 3000 && !ready()) QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(ready()) << "the window never came to the front";

        base::SerialQueue queue(Snapper::queueName, base::SerialQueue::Mode::Inline);
        Snapper snapper(*desktop.windows, *desktop.apps, *desktop.screens, nullptr, queue, {});
        ASSERT_TRUE(snapper.snap({.action = SnapAction::right, .pid = front->pid}, screens));
        auto record = snapper.lastSnaps().get(w);
        ASSERT_TRUE(record);
        EXPECT_TRUE(within(record->settled, tile, 2)) << record->settled << " vs " << tile;
        xcb_destroy_window(clients.c, w);
        clients.windows.pop_back();
        xcb_flush(clients.c);
    }
}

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

TEST_F(X11Snap, DraggingATitleBarToTheLeftEdgeSnapsOnRelease) {
    ASSERT_NE(desktop.pointerMonitor, nullptr);
    testing_support::qtApp();

    // Asks the window manager, as a pager would, to change a root or window property.
    auto askWindowManager = [](const char* property, xcb_window_t window, std::uint32_t value) {
        auto* c = xcb_connect(nullptr, nullptr);
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(property)), property), nullptr);
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window ? window : root;
        m.type = atom ? atom->atom : XCB_NONE;
        m.data.data32[0] = value;
        m.data.data32[1] = window ? 2 : XCB_CURRENT_TIME;  // a pager's request; no timestamp
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
        std::free(atom);
        xcb_flush(c);
        xcb_disconnect(c);
    };
    // A test that plays window manager may have left the root's current desktop out of step
    // with the real one, and gestures ignore windows of other desktops. Asking for desktop 1
    // and then 0 makes the window manager state its desktop again (it skips a request for
    // the desktop it believes it is on).
    askWindowManager("_NET_CURRENT_DESKTOP", 0, 1);
    askWindowManager("_NET_CURRENT_DESKTOP", 0, 0);

    // Gestures leave this program's own windows alone: drag another application's window.
    base::ChildOptions quiet;
    quiet.pipeStdin = false;
    auto other = base::ChildProcess::start({"xev", "-geometry", "400x300+300+300", "-event", "structure"}, quiet);
    if (!other) GTEST_SKIP() << "needs xev (x11-utils) for a window of another program";
    platform::WindowId id = 0;
    QElapsedTimer asked;
    auto find = [&] {
        for (const auto& w : desktop.windows->list()) {
            if (w.title != "Event Tester") continue;
            if (w.onCurrentDesktop) {
                id = w.id;
            } else if (!asked.isValid() || asked.elapsed() > 300) {
                // Still out of step: show the window on every desktop instead.
                asked.start();
                askWindowManager("_NET_WM_DESKTOP", static_cast<xcb_window_t>(w.id), 0xFFFFFFFF);
            }
        }
        return id != 0;
    };
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && !find()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!find())
        for (const auto& w : desktop.windows->list())
            ADD_FAILURE() << w.title << " on desktop " << w.desktop << (w.onCurrentDesktop ? " (current)" : "");
    ASSERT_TRUE(find()) << "the window manager never listed the other program's window on the current desktop";
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto start = *desktop.windows->settledFrame(id);

    platform::linux_desktop::QtMainScheduler scheduler;
    base::SerialQueue queue(Snapper::queueName, base::SerialQueue::Mode::Inline);
    Layouts layouts;
    layouts.drag = true;
    auto source = [&] { return layouts; };
    Snapper snapper(*desktop.windows, *desktop.apps, *desktop.screens, &scheduler, queue, source);
    auto panel = makeDropPreviewPanel(desktop.windows);
    CountingPreview preview(*panel);
    PointerLayouts pointer({.windows = *desktop.windows,
                            .apps = *desktop.apps,
                            .screens = *desktop.screens,
                            .pointerMonitor = desktop.pointerMonitor,
                            .trust = desktop.trust,
                            .workspaceEvents = desktop.workspaceEvents,
                            .sessionEvents = desktop.sessionEvents,
                            .displayOutputs = desktop.displayOutputs},
                           scheduler, snapper, source, &preview);
    pointer.configure(layouts);
    ASSERT_TRUE(pointer.monitoring());

    // What the monitor has delivered so far, seen after the gestures' own handler.
    std::vector<platform::PointerEvent> seen;
    const auto seenMask = platform::pointerEventBit(platform::PointerEventKind::LeftDown) |
                          platform::pointerEventBit(platform::PointerEventKind::LeftUp) |
                          platform::pointerEventBit(platform::PointerEventKind::LeftDragged) |
                          platform::pointerEventBit(platform::PointerEventKind::Moved);
    const auto seenToken =
        desktop.pointerMonitor->watch(seenMask, [&](const platform::PointerEvent& e) { seen.push_back(e); });
    ASSERT_NE(seenToken, 0u);

    auto* c = xcb_connect(nullptr, nullptr);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Pumps the event loop until `done` holds or the deadline passes; says whether it holds.
    auto waitFor = [](const std::function<bool()>& done, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    // Injects one event and waits until the monitor has delivered it at the injected place,
    // so each press and drag sample is read where it happened, one at a time, as a hand
    // would make them; fixed pauses let a slow server batch them and read all at the end.
    auto fake = [&](std::uint8_t type, std::uint8_t detail, platform::PointerEventKind kind, base::Point at) {
        const auto before = seen.size();
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, std::int16_t(at.x), std::int16_t(at.y), 0);
        xcb_flush(c);
        return waitFor([&] {
            for (auto i = before; i < seen.size(); ++i)
                if (seen[i].kind == kind && seen[i].location == at) return true;
            return false;
        });
    };
    using platform::PointerEventKind;
    // Grab the title bar, drag in steps to the left edge band, let go. The drop stays a few
    // pixels off the screen's edge: resting on the edge itself makes openbox switch desktops.
    const base::Point grab{start.x + start.width / 2, start.y + 8};
    const double dragY = grab.y + 100, dropX = 4;
    auto pointerAt = [&](base::Point at) {
        auto* p = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const bool there = p && p->root_x == at.x && p->root_y == at.y;
        std::free(p);
        return there;
    };
    // A move onto the place the pointer already rests on reports nothing.
    ASSERT_TRUE(fake(XCB_MOTION_NOTIFY, 0, PointerEventKind::Moved, grab) || pointerAt(grab));
    ASSERT_TRUE(fake(XCB_BUTTON_PRESS, 1, PointerEventKind::LeftDown, grab));
    auto dragTo = [&](double x) {
        const base::Point at{x, dragY};
        const auto before = desktop.windows->frame(id);
        EXPECT_TRUE(fake(XCB_MOTION_NOTIFY, 0, PointerEventKind::LeftDragged, at))
            << "no drag sample at " << at.x << "," << at.y;
        // The window manager moves the window on its own time: wait until it has followed
        // (bounded: its edge resistance may hold the window back for a step).
        waitFor([&] { return desktop.windows->frame(id) != before; }, 500);
    };
    for (double x = grab.x; x > dropX + 30; x -= 60) dragTo(x);
    dragTo(dropX);
    if (auto moving = desktop.windows->frame(id); moving && within(*moving, start, 3)) {
        fake(XCB_BUTTON_RELEASE, 1, PointerEventKind::LeftUp, {dropX, dragY});
        desktop.pointerMonitor->unwatch(seenToken);
        xcb_disconnect(c);
        GTEST_SKIP() << "the window manager does not move windows by their title bar here";
    }
    ASSERT_TRUE(waitFor([&] { return preview.shown > 0; })) << "the drop preview never showed";
    // The preview sits directly below the dragged window.
    QWidget* panelWidget = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == "larkspinDropPreview") panelWidget = w;
    ASSERT_NE(panelWidget, nullptr);
    EXPECT_TRUE(panelWidget->isVisible());
    const int panelIndex = stackIndex(c, root, static_cast<xcb_window_t>(panelWidget->winId()));
    const int draggedIndex = stackIndex(c, root, static_cast<xcb_window_t>(id));
    EXPECT_EQ(panelIndex + 1, draggedIndex);
    const auto screens = ScreenArea::ordered(screenAreas(*desktop.screens));
    const auto tile = *TileGrid::tileRect(SnapAction::left, screens.front().visible, 0);
    EXPECT_TRUE(fake(XCB_BUTTON_RELEASE, 1, PointerEventKind::LeftUp, {dropX, dragY}));
    // The release snaps at once; the window manager applies it on its own time.
    waitFor([&] {
        auto f = desktop.windows->frame(id);
        return f && within(*f, tile, 2);
    });
    desktop.pointerMonitor->unwatch(seenToken);
    xcb_disconnect(c);

    auto now = desktop.windows->settledFrame(id);
    ASSERT_TRUE(now);
    EXPECT_GT(preview.shown, 0);
    EXPECT_TRUE(within(*now, tile, 2)) << *now << " vs " << tile;
}
