// The file shelf on the X11 test desktop with real input: another client drags a file over
// XDND while XTest moves the pointer. The drag reaching the right edge summons the shelf
// through the real pointer monitor and drag selection; dropped on the panel, the file is on
// the shelf; released with nothing dropped, the panel goes 0.45 s later. A row dragged out
// of the panel lands in another program's window as its URI.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/linux/X11DragWatch.h"
#include "platform/linux/X11PointerMonitor.h"
#include "platform/linux/X11System.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"
#include "support/XdndSource.h"
#include "tools/FileShelf.h"
#include "tools/ShelfFiles.h"
#include "tools/ui/ShelfView.h"

namespace {

using namespace std::chrono_literals;
using test_support::XdndSource;

// A window of another program that takes XDND drops of URI lists, as a file manager's does:
// it accepts every position, fetches the list on the drop and says it finished.
class XdndTarget {
public:
    // Sets the window up completely before the serving thread starts, so the set-up requests and
    // the thread's event loop don't overlap on the connection. The window is 200 by 150 pixels
    // with its top left corner at x, y.
    XdndTarget(int x, int y) {
        auto* c = x_.c;
        window_ = xcb_generate_id(c);
        // The values must follow the order of the mask bits: background pixel first, then
        // override-redirect. The 1 keeps a window manager from moving or framing the window, so it
        // stays where the test aims.
        std::uint32_t values[] = {x_.screen->white_pixel, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root, std::int16_t(x), std::int16_t(y), 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, x_.screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // XdndAware announces the protocol version the window speaks. Without the property a drag
        // source passes the window over.
        std::uint32_t version = 5;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.atom("XdndAware"), XCB_ATOM_ATOM, 32, 1, &version);
        // Drag sources look for the client window by its WM_STATE.
        std::uint32_t state[] = {1, 0};
        // 1 is NormalState and 0 means no icon window, the two fields the property holds.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.atom("WM_STATE"), x_.atom("WM_STATE"), 32, 2, state);
        xcb_map_window(c, window_);
        std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // A round trip: the server handles a connection's requests in order, so once this reply is
        // in, the window has been created, mapped and raised.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        server_ = std::thread([this] { serve(); });
    }
    // serve() uses the other members, so the thread must end before they go. It notices stopping_
    // after its current poll, which lasts at most about 10 ms.
    ~XdndTarget() {
        stopping_ = true;
        server_.join();
    }
    bool received() const { return received_; }
    // Read once `received` holds.
    const std::string& data() const { return data_; }

private:
    // Sends one XDND message of five 32-bit words. With an empty event mask the server delivers it
    // to the client that created the window, and without the flush it could stay in the output
    // buffer while the source waits.
    void message(xcb_window_t to, const char* type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = to;
        e.type = x_.atom(type);
        for (std::size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
        xcb_send_event(x_.c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(x_.c);
    }
    // Plays the target's side of a drop on its own thread: a position is answered with a status, a
    // drop starts the fetch of the URI list, and the list's arrival is answered with XdndFinished.
    // The fetch isn't waited for in place; its end comes back as another event in the same loop.
    void serve() {
        auto* c = x_.c;
        auto position = x_.atom("XdndPosition"), drop = x_.atom("XdndDrop"), copy = x_.atom("XdndActionCopy");
        auto property = x_.atom("BRISKLET_DROPPED"), uriType = x_.atom("text/uri-list");
        xcb_window_t source = 0;
        while (!stopping_) {
            // The short timeout is there for stopping_. The result of the poll is ignored because
            // the loop below also takes events that xcb has already read into its queue, for which
            // the socket would show nothing.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
            while (auto* e = xcb_poll_for_event(c)) {
                // The top bit marks events sent by another client, as XDND messages are, and has
                // to be masked off before comparing types.
                auto type = e->response_type & 0x7f;
                if (type == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    // XDND messages to a target carry the source window in word 0. It is kept
                    // because XdndFinished goes out after a selection event, which doesn't name
                    // that window.
                    source = m->data.data32[0];
                    // The 1 accepts the drop. The zero words are an empty rectangle, so the source
                    // has no area in which it may stop sending positions, and the last word grants
                    // a copy.
                    if (m->type == position) message(source, "XdndStatus", {window_, 1, 0, 0, copy});
                    if (m->type == drop) {
                        // Word 2 of XdndDrop is the drop's timestamp, which the request must carry
                        // so that the owner converts the selection belonging to this drag.
                        xcb_convert_selection(c, window_, x_.atom("XdndSelection"), uriType, property,
                                              m->data.data32[2]);
                        xcb_flush(c);
                    }
                } else if (type == XCB_SELECTION_NOTIFY) {
                    auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                    // No property means that the owner refused the conversion. data_ then stays
                    // empty, and XdndFinished below reports 0 instead of 1.
                    if (n->property != XCB_NONE) {
                        // The 1 deletes the property once it has been read to the end. The length
                        // counts 32-bit units, so 65536 allows 256 KiB.
                        auto* r = xcb_get_property_reply(
                            c, xcb_get_property(c, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536), nullptr);
                        if (r) data_.assign(static_cast<const char*>(xcb_get_property_value(r)),
                                            std::size_t(xcb_get_property_value_length(r)));
                        std::free(r);
                    }
                    message(source, "XdndFinished", {window_, n->property != XCB_NONE ? 1u : 0u, copy, 0, 0});
                    // Set after data_ is written: a test thread that sees true may read the string
                    // without a lock.
                    received_ = true;
                }
                std::free(e);
            }
        }
    }

    test_support::X11Clients x_;
    xcb_window_t window_ = 0;
    std::string data_;
    std::atomic<bool> received_{false}, stopping_{false};
    std::thread server_;
};

// The X server, Qt and the drag run in real time, while the shelf's delays run on scheduler_ and
// pass when a test advances it. pump() keeps both sides going.
class ShelfDragTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb)";
        testing_support::qtApp();
        auto session = platform::linux_desktop::XcbSession::open(nullptr);
        ASSERT_TRUE(session);
        screens_ = std::make_unique<platform::linux_desktop::X11Screens>(session);
        dragWatch_ = platform::linux_desktop::X11DragWatch::open(nullptr);
        ASSERT_TRUE(dragWatch_);
        ASSERT_TRUE(pointer_.available());
        // The process id keeps runs at the same time apart, and the space in the file name below
        // makes the path differ from its URI, where a space must be escaped.
        folder_ = std::filesystem::temp_directory_path() / ("shelf-drag-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        file_ = folder_ / "report draft.txt";
        std::ofstream(file_) << "draft";
        shelf_ = std::make_unique<tools::FileShelf>(
            tools::FileShelfNeeds{.scheduler = scheduler_,
                                  .defaults = defaults_,
                                  .screens = screens_.get(),
                                  .pointerMonitor = &pointer_,
                                  .dragWatch = dragWatch_.get(),
                                  .promiseFolder = folder_ / "promised",
                                  .makePanel = tools::ui::makeShelfPanel},
            true);
    }
    // Runs after a skipped or failed SetUp too, when shelf_ and folder_ may still be unset. The
    // shelf goes first, while the screens, monitor and drag watch it was given still exist; the
    // pump then lets leftover work run.
    void TearDown() override {
        shelf_.reset();
        pump(50ms);
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }

    // Runs Qt (the pointer monitor, the panel's drop) and the shelf's posted work for a while.
    void pump(std::chrono::milliseconds ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms.count()) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            scheduler_.runPending();
            std::this_thread::sleep_for(1ms);
        }
    }
    // The condition is tested again after the time limit, so one that came true in the last 5 ms
    // slice still counts.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limit.count()) pump(5ms);
        return done();
    }
    // Qt's list includes hidden windows, so visibility is checked as well as the title. Gives null
    // while the panel isn't showing.
    QWidget* panelWindow() {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("File shelf")) return w;
        return nullptr;
    }
    // Drags from the source's window to the right edge of the first screen, in steps.
    void dragToRightEdge(XdndSource& source) {
        auto screen = screens_->screens().front().visibleFrame;
        source.press();
        // Lets the press be handled before the first motion, so that the moves count as a drag.
        pump(30ms);
        int y = int(screen.y + screen.height / 2);
        // On a screen 1280 pixels wide, x runs 140, 180 and so on to 1260. The move after the loop
        // then ends exactly at 1278, wherever the steps of 40 stopped.
        for (int x = 140; x < int(screen.maxX()) - 2; x += 40) {
            source.moveTo(x, y);
            pump(8ms);
        }
        source.moveTo(int(screen.maxX()) - 2, y);
    }

    // Members are destroyed in reverse order, so the shelf, declared last, goes before what it was
    // given.
    base::ManualScheduler scheduler_;
    base::Defaults defaults_;
    std::unique_ptr<platform::linux_desktop::X11Screens> screens_;
    std::unique_ptr<platform::linux_desktop::X11DragWatch> dragWatch_;
    platform::linux_desktop::X11PointerMonitor pointer_;
    std::filesystem::path folder_, file_;
    std::unique_ptr<tools::FileShelf> shelf_;
};

TEST_F(ShelfDragTest, FileDraggedToTheRightEdgeSummonsTheShelfAndDropsOntoIt) {
    XdndSource source(tools::uriOfPath(file_.string()) + "\r\n");
    ASSERT_TRUE(source.ok());
    dragToRightEdge(source);
    ASSERT_TRUE(pumpUntil([&] { return panelWindow() != nullptr; })) << "the drag to the edge summoned nothing";
    EXPECT_TRUE(shelf_->autoSummoned());

    // Into the summoned panel, which takes the drop.
    auto centre = panelWindow()->geometry().center();
    auto screen = screens_->screens().front().visibleFrame;
    // Moves left from the edge in steps, so the panel gets a series of positions as from a hand.
    for (int x = int(screen.maxX()) - 10; x > centre.x(); x -= 30) {
        source.moveTo(x, centre.y());
        pump(8ms);
    }
    source.moveTo(centre.x(), centre.y());
    // The source must have the panel's acceptance before the button goes up, as a release without
    // it is no drop.
    ASSERT_TRUE(pumpUntil([&] { return source.target() && source.accepted(); })) << "the panel refused the drag";
    source.release();
    ASSERT_TRUE(pumpUntil([&] { return !shelf_->files().empty(); })) << "the drop never reached the shelf";
    EXPECT_EQ(shelf_->files().paths(), std::vector<std::string>{file_.string()});
    EXPECT_TRUE(pumpUntil([&] { return source.finished(); }));

    // Holding a file now, the panel outlives the summoning drag.
    EXPECT_FALSE(shelf_->autoSummoned());
    // Goes 100 ms past the delay at which a shelf that was still auto-summoned would close.
    scheduler_.advance(tools::kAutoHideDelay + 100ms);
    pump(30ms);
    EXPECT_TRUE(shelf_->panelOpen());
}

TEST_F(ShelfDragTest, SummonedShelfGoesSoonAfterAReleaseThatDroppedNothing) {
    XdndSource source(tools::uriOfPath(file_.string()) + "\r\n");
    ASSERT_TRUE(source.ok());
    dragToRightEdge(source);
    ASSERT_TRUE(pumpUntil([&] { return shelf_->panelOpen(); }));
    // Released at the edge, beside the panel.
    source.release();
    // The release has to reach the shelf and start its countdown before the manual clock moves;
    // otherwise the advance below would pass with nothing waiting.
    pump(60ms);
    // Checks the delay from both sides: at 50 ms before its end the panel is still open, and the
    // next advance of 100 ms takes the clock 50 ms past it.
    scheduler_.advance(tools::kAutoHideDelay - 50ms);
    pump(20ms);
    EXPECT_TRUE(shelf_->panelOpen());
    scheduler_.advance(100ms);
    ASSERT_TRUE(pumpUntil([&] { return !shelf_->panelOpen(); }));
    EXPECT_TRUE(shelf_->files().empty());
}

TEST_F(ShelfDragTest, ARowDraggedOutLandsInAnotherProgramsWindowAsItsUri) {
    shelf_->didDropFiles({tools::uriOfPath(file_.string())});
    shelf_->open();
    ASSERT_TRUE(pumpUntil([&] { return panelWindow() != nullptr; }));
    auto* list = panelWindow()->findChild<QListWidget*>();
    ASSERT_TRUE(list && list->count() == 1);
    ASSERT_TRUE(pumpUntil([&] { return list->isVisible(); }));
    pump(100ms);  // mapped and placed
    // The item's rectangle is in viewport coordinates, while the fake pointer needs positions on
    // the screen.
    auto row = list->viewport()->mapToGlobal(list->visualItemRect(list->item(0)).center());
    auto screen = screens_->screens().front().frame;
    // Puts the target on the side away from the row, so the panel doesn't cover it. A row at x
    // 1100 gives 20; a row at x 200 on a 1280-pixel screen gives 1040, and the window ends at
    // 1240.
    int targetX = row.x() > 400 ? 20 : int(screen.maxX()) - 240;
    XdndTarget target(targetX, 20);

    // The pointer, moved from another thread: the drag runs its own loop on this one.
    std::thread hand([&] {
        test_support::X11Clients x;
        // The zero detail of a motion makes its coordinates absolute. For a button the detail is
        // the button's number and the position isn't used, hence the zeros. The pause lets Qt see
        // separate steps.
        auto fake = [&](std::uint8_t type, std::uint8_t detail, int px, int py) {
            xcb_test_fake_input(x.c, type, detail, XCB_CURRENT_TIME, x.root, std::int16_t(px), std::int16_t(py), 0);
            xcb_flush(x.c);
            std::this_thread::sleep_for(15ms);
        };
        fake(XCB_MOTION_NOTIFY, 0, row.x(), row.y());
        fake(XCB_BUTTON_PRESS, 1, 0, 0);
        // The centre of the target: half of its 200 pixels across, and 20 + 75 down.
        int tx = targetX + 100, ty = 95;
        // Multiplying before dividing keeps rounding from adding up. From x 1100 to 120 the first
        // step is 1051 and the twentieth is exactly 120.
        for (int i = 1; i <= 20; ++i)
            fake(XCB_MOTION_NOTIFY, 0, row.x() + (tx - row.x()) * i / 20, row.y() + (ty - row.y()) * i / 20);
        fake(XCB_MOTION_NOTIFY, 0, tx + 1, ty);
        // Leaves time for the target's status to get back to the drag, which needs it before the
        // release to make a drop.
        std::this_thread::sleep_for(100ms);
        fake(XCB_BUTTON_RELEASE, 1, 0, 0);
    });
    // The press is handled inside pump(), where the drag's own loop then runs, so the limit of 8 s
    // is looked at again once that loop has returned.
    bool landed = pumpUntil([&] { return target.received(); }, 8000ms);
    // Joined before the assertion, which returns from the test on failure: destroying a thread
    // that is still joinable ends the whole program.
    hand.join();
    ASSERT_TRUE(landed) << "nothing reached the other window";
    EXPECT_EQ(tools::parseUriList(target.data()), std::vector<std::string>{tools::uriOfPath(file_.string())});
    // Dropped with auto-clear on: the shelf lets the file go.
    EXPECT_TRUE(pumpUntil([&] { return shelf_->files().empty(); }));
}

}  // namespace
