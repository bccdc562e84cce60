// The X11 keyboard hook against a real X server (Xvfb), with keys injected through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/linux/X11KeyboardTap.h"

namespace switcher_tests {
namespace {

namespace key = platform::key;
namespace mod = platform::modifier;
using platform::KeyEvent;
using platform::KeyEventKind;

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
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        xcb_flush(c);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
    }
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

constexpr xcb_keysym_t kSuper = 0xffeb, kTab = 0xff09, kQ = 'q', kA = 'a';

struct X11Tap : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        static int argc = 1;
        static char name[] = "switcher_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        std::string problem;
        session = platform::linux_desktop::XcbSession::open(&problem);
        ASSERT_TRUE(session) << problem;
        tap = std::make_unique<platform::linux_desktop::X11KeyboardTap>(session);
        if (!tap->install([this](const KeyEvent& e) {
                seen.push_back(e);
                return swallow;
            }, {}))
            GTEST_SKIP() << "the X server has no XInput2";
    }
    void TearDown() override {
        if (tap) tap->remove();
    }
    // Waits (briefly, in real time: the X server answers asynchronously) for `count` events.
    void waitFor(std::size_t count) {
        for (int i = 0; i < 100 && seen.size() < count; ++i) {
            tap->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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
    EXPECT_EQ(seen[1].flags & mod::relevantMask, mod::command);
    EXPECT_EQ(seen[2].kind, KeyEventKind::Up);
    EXPECT_EQ(seen[2].code, key::tab);
    EXPECT_EQ(seen[3].kind, KeyEventKind::FlagsChanged);
    EXPECT_EQ(seen[3].flags & mod::command, 0u);
    EXPECT_EQ(tap->currentFlags() & mod::command, 0u);
}

TEST_F(X11Tap, UngrabbedKeysAreSeenOnlyOnTheirWayUpUnlessTheKeyboardIsHeld) {
    inject.key(kA, true);
    inject.key(kA, false);
    waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, KeyEventKind::Up);
    EXPECT_EQ(seen[0].code, key::a);

    // A session holds the keyboard: every key comes here, and Command's release too.
    seen.clear();
    inject.key(kSuper, true);
    waitFor(1);
    tap->holdKeyboard(true);
    inject.key(kQ, true);
    inject.key(kQ, false);
    inject.key(kSuper, false);
    waitFor(4);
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
    tap->setOfferedKeys({{key::leftArrow, mod::command | mod::option}});
    inject.key(kSuper, true);
    inject.key(0xffe9, true);  // Alt_L
    inject.key(0xff51, true);  // Left
    inject.key(0xff51, false);
    inject.key(0xffe9, false);
    inject.key(kSuper, false);
    waitFor(6);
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
    xcb_test_fake_input(inject.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, inject.root, 30, 40, 0);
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

TEST_F(X11Tap, KeyCodesMapBothWays) {
    for (auto code : {key::tab, key::q, key::escape, key::leftArrow, key::returnKey, key::command}) {
        auto x = tap->xKeycode(code);
        ASSERT_TRUE(x) << code;
        EXPECT_EQ(tap->virtualKey(*x), code);
    }
}

}  // namespace
}  // namespace switcher_tests
