// The X11 keyboard hook against a real X server (Xvfb), with keys injected through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <QWidget>

#include "platform/linux/X11KeyboardTap.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/linux/X11WorkspaceEvents.h"
#include <unistd.h>
#include <cstring>

namespace switcher_tests {
namespace {

namespace key = platform::key;
namespace mod = platform::modifier;
using platform::KeyEvent;
using platform::KeyEventKind;

// A client with its own X connection, apart from the tap's session, that types through XTest, so
// its keys reach the tap by way of the server as a keyboard's would. It owns the symbol table and
// the connection, and frees the table first because the table was made on that connection.
struct Injector {
    Injector() {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    ~Injector() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    void key(xcb_keysym_t sym, bool press) {
        // A keysym can sit on several keycodes; the first one is pressed. The list is allocated by
        // the library and freed here.
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        xcb_flush(c);
        // The server handles one client's requests in order, so once this reply is back the fake
        // key has been processed. The tap may still have to read its events, which is what waitFor
        // is for.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
    }
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

// These are X keysyms, not keycodes; for plain Latin letters the keysym equals the character code,
// hence 'q' and 'a'.
constexpr xcb_keysym_t kSuper = 0xffeb, kTab = 0xff09, kQ = 'q', kA = 'a';

// Installs a tap on a fresh session for each test and records what it reports in `seen`. A test
// injects keys, calls waitFor with the number of events it expects, then checks kinds, codes and
// flags by position, so one stray event shifts the rest and fails the test.
struct X11Tap : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        // QApplication keeps references to argc and argv for as long as it lives, and the one made
        // here is never deleted, so they have to be static. Later tests find the instance and
        // reuse it.
        static int argc = 1;
        static char name[] = "switcher_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        std::string problem;
        session = platform::linux_desktop::XcbSession::open(&problem);
        ASSERT_TRUE(session) << problem;
        tap = std::make_unique<platform::linux_desktop::X11KeyboardTap>(session);
        // Each event is copied into `seen` and answered with `swallow`, which stays true
        // throughout these tests.
        if (!tap->install([this](const KeyEvent& e) {
                seen.push_back(e);
                return swallow;
            }, {}))
            GTEST_SKIP() << "the X server has no XInput2";
        tap->setOfferedKeys({{key::tab, mod::command}, {key::tab, mod::command | mod::shift}});
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failure in SetUp, when there may be no tap yet.
        if (tap) tap->remove();
    }
    // Waits (briefly, in real time: the X server answers asynchronously) for `count` events.
    void waitFor(std::size_t count) {
        // At most 100 rounds of 10 ms, about a second. Running out of time is not reported here;
        // the size check that follows in the test catches it.
        for (int i = 0; i < 100 && seen.size() < count; ++i) {
            tap->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A last pump after the count is reached, so surplus events already waiting show up in the
        // size check too.
        tap->pump();
    }

    std::shared_ptr<platform::linux_desktop::XcbSession> session;
    std::unique_ptr<platform::linux_desktop::X11KeyboardTap> tap;
    std::vector<KeyEvent> seen;
    bool swallow = true;
    Injector inject;
};

TEST_F(X11Tap, SuperTabIsGrabbedAndKeyUpsAndModifiersAreWatched) {
    inject.key(kSuper, true);
    inject.key(kTab, true);
    inject.key(kTab, false);
    inject.key(kSuper, false);
    waitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, KeyEventKind::FlagsChanged);
    EXPECT_EQ(seen[0].flags & mod::command, mod::command);
    EXPECT_EQ(seen[1].kind, KeyEventKind::Down);
    EXPECT_EQ(seen[1].code, key::tab);
    // The mask keeps only the modifiers that matter to a shortcut, so this equality also proves
    // that Shift, Option and Control were not reported.
    EXPECT_EQ(seen[1].flags & mod::relevantMask, mod::command);
    EXPECT_EQ(seen[2].kind, KeyEventKind::Up);
    EXPECT_EQ(seen[2].code, key::tab);
    EXPECT_EQ(seen[3].kind, KeyEventKind::FlagsChanged);
    EXPECT_EQ(seen[3].flags & mod::command, 0u);
    EXPECT_EQ(tap->currentFlags() & mod::command, 0u);
}

TEST_F(X11Tap, UngrabbedKeysAreWatchedAndAHeldKeyboardSendsEverything) {
    inject.key(kA, true);
    inject.key(kA, false);
    waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, KeyEventKind::Down);
    EXPECT_EQ(seen[0].characters, "a");
    EXPECT_EQ(seen[1].kind, KeyEventKind::Up);
    EXPECT_EQ(seen[1].code, key::a);

    // A session holds the keyboard: every key comes here, and Command's release too.
    seen.clear();
    // Super goes down before the keyboard is held, so its event comes from plain watching and
    // takes place 0 in `seen`.
    inject.key(kSuper, true);
    waitFor(1);
    tap->holdKeyboard(true);
    inject.key(kQ, true);
    inject.key(kQ, false);
    inject.key(kSuper, false);
    // The count includes the Super press from before the hold, since `seen` was not cleared in
    // between: one press, two Q events and one release make 4.
    waitFor(4);
    // Let go before the assertions, because a failing ASSERT_EQ leaves the test at once.
    tap->holdKeyboard(false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].kind, KeyEventKind::Down);
    EXPECT_EQ(seen[1].code, key::q);
    EXPECT_EQ(seen[1].characters, "q");
    EXPECT_EQ(seen[2].kind, KeyEventKind::Up);
    EXPECT_EQ(seen[3].kind, KeyEventKind::FlagsChanged);
    EXPECT_EQ(seen[3].flags & mod::command, 0u);
}

TEST_F(X11Tap, OfferedShortcutsAreGrabbed) {
    // Offered after install, so this also covers changing the shortcuts on a running tap.
    tap->setOfferedKeys({{key::tab, mod::command}, {key::leftArrow, mod::command | mod::option}});
    inject.key(kSuper, true);
    inject.key(0xffe9, true);  // Alt_L
    inject.key(0xff51, true);  // Left
    inject.key(0xff51, false);
    inject.key(0xffe9, false);
    inject.key(kSuper, false);
    waitFor(6);
    // Super and Alt each give a press and a release, and so does the arrow. The two modifier
    // presses come first, which puts the arrow's press at place 2.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[2].kind, KeyEventKind::Down);
    EXPECT_EQ(seen[2].code, key::leftArrow);
    EXPECT_EQ(seen[2].flags & mod::relevantMask, mod::command | mod::option);
}

TEST_F(X11Tap, MouseDownsAreWatched) {
    platform::linux_desktop::X11PointerWatch watch(session);
    std::vector<base::Point> clicks;
    auto token = watch.watchMouseDowns([&](base::Point p) { clicks.push_back(p); });
    ASSERT_NE(token, 0u);
    // For a motion event, detail 0 means absolute coordinates, so the pointer lands on 30,40 of
    // the root window and the clicks below happen there.
    xcb_test_fake_input(inject.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, inject.root, 30, 40, 0);
    // Button 1 is left, 3 is right and 4 is a wheel step. Three presses and three releases go out,
    // and just two of the six may be reported.
    for (std::uint8_t button : {1, 4, 3})
        for (auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE})
            xcb_test_fake_input(inject.c, type, button, XCB_CURRENT_TIME, inject.root, 0, 0, 0);
    xcb_flush(inject.c);
    std::free(xcb_get_input_focus_reply(inject.c, xcb_get_input_focus(inject.c), nullptr));
    for (int i = 0; i < 100 && clicks.size() < 2; ++i) {
        watch.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(clicks.size(), 2u) << "left and right, not the wheel";
    EXPECT_EQ(clicks[0].x, 30);
    EXPECT_EQ(clicks[0].y, 40);
    watch.unwatch(token);
}

TEST_F(X11Tap, WindowPicturesOfMappedWindows) {
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, Qt::red);
    window.setPalette(p);
    window.resize(120, 80);
    window.show();
    platform::linux_desktop::X11WindowCapture capture;
    ASSERT_TRUE(capture.accessGranted());
    std::optional<platform::Image> image;
    // The first captures can come before the toolkit has painted, so it tries until the sampled
    // pixel is opaque red. With 120 by 80 pixels the index is 9600 / 2 = 4800, which is row 40,
    // column 0: the left edge at half height.
    for (int i = 0; i < 100 && !(image && image->pixels[image->pixels.size() / 2] == 0xFFFF0000u); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        image = capture.captureFast(window.winId(), 0xA01);
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120);
    EXPECT_EQ(image->height, 80);
    EXPECT_EQ(image->pixels[image->pixels.size() / 2], 0xFFFF0000u);
    window.hide();
    QCoreApplication::processEvents();
    // Hiding is a request to the server, so it gets a moment to take effect before the capture.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(capture.captureFast(window.winId(), 0xA01)) << "an unmapped window gives no picture";
}

TEST_F(X11Tap, ActiveWindowAndDesktopChangesAreAnnounced) {
    QWidget window;
    window.resize(100, 100);
    window.show();
    QCoreApplication::processEvents();
    platform::linux_desktop::X11WorkspaceEvents events;
    std::vector<platform::WorkspaceEvent> got;
    events.subscribe([&](const platform::WorkspaceEvent& e) { got.push_back(e); });
    // Passing 0 for only-if-exists creates the atom when no client has used the name yet, so the
    // reply always carries a usable atom.
    auto atom = [&](const char* name) {
        auto* r = xcb_intern_atom_reply(inject.c, xcb_intern_atom(inject.c, 0, std::strlen(name), name), nullptr);
        auto a = r->atom;
        std::free(r);
        return a;
    };
    // What a window manager does when the user activates a window or changes desktop. The
    // window manager does not know of these writes: the old values go back afterwards, or
    // later tests on this display would see a desktop the window manager is not on.
    auto readRoot = [&](const char* name, xcb_atom_t type) {
        // Stays 0 when the property is missing, has another type or is not exactly one 32-bit
        // value; 0 is then what gets written back.
        std::uint32_t value = 0;
        auto* r = xcb_get_property_reply(inject.c, xcb_get_property(inject.c, 0, inject.root, atom(name), type, 0, 1),
                                         nullptr);
        if (r && xcb_get_property_value_length(r) == 4) value = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return value;
    };
    // A destructor does the restoring, so it happens however the test ends. The old values are
    // read in the lambda's captures, when this object is built, and so before the writes below.
    struct RestoreRoot {
        std::function<void()> restore;
        ~RestoreRoot() { restore(); }
    } restoreRoot{[&, oldActive = readRoot("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW),
                   oldDesktop = readRoot("_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL)] {
        xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &oldActive);
        xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_CURRENT_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &oldDesktop);
        // No reply is awaited after these writes, so they have to be pushed out of the
        // connection's buffer.
        xcb_flush(inject.c);
    }};
    std::uint32_t id = static_cast<std::uint32_t>(window.winId()), desktop = 1;
    // The active window is written before the desktop, the order in which seenInOrder looks for
    // the announcements.
    xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
    xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &desktop);
    xcb_flush(inject.c);
    std::free(xcb_get_input_focus_reply(inject.c, xcb_get_input_focus(inject.c), nullptr));
    // The window manager may announce its own focus changes in between (it focuses new
    // windows), so look for ours in order among whatever arrives.
    auto seenInOrder = [&] {
        // The stage moves on only for the event expected next, and others are passed over. For
        // desktop change, activation, focus elsewhere, focus on ours, desktop change it runs 0, 1,
        // 1, 2, 3. It starts from 0 on each call because `got` keeps growing.
        std::size_t stage = 0;
        for (const auto& e : got) {
            // The window belongs to this test's own process, so the activation has to carry our
            // pid.
            if (stage == 0 && e.kind == platform::WorkspaceEventKind::AppActivated && e.pid == ::getpid()) stage = 1;
            else if (stage == 1 && e.kind == platform::WorkspaceEventKind::FocusedWindowChanged && e.window == id)
                stage = 2;
            else if (stage == 2 && e.kind == platform::WorkspaceEventKind::DesktopChanged) stage = 3;
        }
        return stage == 3;
    };
    for (int i = 0; i < 100 && !seenInOrder(); ++i) {
        events.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seenInOrder()) << got.size() << " events, without activation, focus and desktop change in order";
}

TEST_F(X11Tap, KeyCodesMapBothWays) {
    // Takes a letter, named keys and a modifier from virtual key to X keycode and back; the way
    // back must give the very code it started from.
    for (auto code : {key::tab, key::q, key::escape, key::leftArrow, key::returnKey, key::command}) {
        auto x = tap->xKeycode(code);
        ASSERT_TRUE(x) << code;
        EXPECT_EQ(tap->virtualKey(*x), code);
    }
}

}  // namespace
}  // namespace switcher_tests
