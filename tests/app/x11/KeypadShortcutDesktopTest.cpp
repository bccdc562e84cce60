// A keypad key recorded in a shortcut field on the real desktop, Num Lock off as the X server
// starts and on: the field stores the keypad key, as the keyboard hook reads that key, never the
// arrow, End or Home key it also stands for. The program runs in this process; keys come
// through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/ui/TrayApp.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/linux/OpenDesktop.h"
#include "settings/ui/ShortcutFieldView.h"
#include "settings/ui/ShortcutRecorderButton.h"
#include "support/QtTestApp.h"

namespace {

using namespace std::chrono_literals;

// SetUp() opens the real desktop and launches the tray program in this process. The test then
// sends keys over its own X connection, and run() moves the program on. What reaches beyond the
// fixture, XDG_DATA_HOME and the server's Num Lock state, is put back in TearDown().
struct KeypadRecording : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
        testing_support::qtApp();
        unsetenv("LARKSPIN_PLATFORM");
        dataHome = base::makePrivateTempDirectory("keypad-recording-data");
        // The old value is copied into a string, since the pointer from getenv() may go stale once
        // setenv() changes the variable. An unset variable leaves the optional empty, which is not
        // the same as one set to an empty text.
        if (const char* v = std::getenv("XDG_DATA_HOME")) previousDataHome = v;
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        // This skip comes after XDG_DATA_HOME was changed, so TearDown() has to restore it even
        // though the tray, the connection and the symbols are still null.
        if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        // Set before launch() below, so the program finds the flag already in place when it
        // starts.
        defaults.setBoolean("onboardingCompleted", true);
        // A connection apart from Qt's own: the keys go to the server and come back to the program
        // as ordinary input.
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
        tray = std::make_unique<app::ui::TrayApp>(scheduler, defaults, desktop, std::map<std::string, std::string>{},
                                                  [] {});
        tray->program().launch({}, true);
        run(300ms);
    }
    // gtest calls this after a skip or a fatal failure in SetUp() too, so each step first checks
    // that its part was set up.
    void TearDown() override {
        // Num Lock belongs to the X server and outlasts this process. The tap needs both the
        // symbols and the connection, so it comes before they are freed.
        if (numLockOn) tap(kNumLock);
        // The tray was built on the desktop, the defaults and the scheduler, so it goes while they
        // still exist.
        tray.reset();
        if (symbols) xcb_key_symbols_free(symbols);
        if (c) xcb_disconnect(c);
        if (!dataHome.empty()) {
            if (previousDataHome) ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
            else ::unsetenv("XDG_DATA_HOME");
            // With an error code, remove_all() reports a failed cleanup here instead of throwing
            // out of the teardown.
            std::error_code ec;
            std::filesystem::remove_all(dataHome, ec);
        }
    }
    app::Assembly& assembly() { return tray->program().assembly(); }

    // Keeps two things moving together: Qt's events and the manual scheduler, which is advanced by
    // the real time that passed since the last turn. Timers in the program thus run at about real
    // speed. Even a zero span gets one full turn.
    void run(std::chrono::milliseconds span) {
        auto start = std::chrono::steady_clock::now(), last = start;
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            auto now = std::chrono::steady_clock::now();
            scheduler.advance(std::chrono::duration_cast<base::Duration>(now - last));
            last = now;
            if (now - start >= span) return;
            std::this_thread::sleep_for(5ms);
        }
    }
    // Looks at the condition between slices of about 20 ms. The last call to done() counts a
    // condition that came true during the final slice, after the deadline.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) run(20ms);
        return done();
    }
    // The keysym is turned into a keycode and the first code found is pressed, so what the key
    // types depends on the server's Num Lock state. A failed ASSERT leaves this function but not
    // the test that called it.
    void key(xcb_keysym_t sym, bool press) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        ASSERT_TRUE(codes && codes[0]) << "no key for keysym " << sym;
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        // The answer itself is thrown away. Asking for it flushes the fake key to the server and
        // waits until the server has got past it, which keeps the keys in order.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    void tap(xcb_keysym_t sym) {
        key(sym, true);
        key(sym, false);
    }

    static constexpr xcb_keysym_t kCtrl = 0xffe3, kAlt = 0xffe9, kNumLock = 0xff7f, kEnd = 0xff57, kKpEnd = 0xff9c,
                                  kKpHome = 0xff95, kKpBegin = 0xff9d, kKpDelete = 0xff9f, kKp1 = 0xffb1;
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    std::filesystem::path dataHome;
    std::optional<std::string> previousDataHome;
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
    std::unique_ptr<app::ui::TrayApp> tray;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // Follows the taps of this fixture and is not read from the server, so it holds as long as the
    // server started with Num Lock off.
    bool numLockOn = false;
};

TEST_F(KeypadRecording, AKeypadKeyIsRecordedAsTheKeypadKey) {
    struct Case {
        const char* what;
        bool numLock;
        xcb_keysym_t sym;  // what the key types in that state
        const char* stored;
    };
    // The last case is the counterpart: the ordinary End key must stay "end" and not turn into
    // "num1". Inside the loop, c is the case and hides the fixture's connection, which key() still
    // uses.
    for (const auto& c : std::initializer_list<Case>{{"keypad 1, Num Lock off", false, kKpEnd, "ctrl+opt+num1"},
                                                    {"keypad 7, Num Lock off", false, kKpHome, "ctrl+opt+num7"},
                                                    {"keypad 5, Num Lock off", false, kKpBegin, "ctrl+opt+num5"},
                                                    {"keypad point, Num Lock off", false, kKpDelete, "ctrl+opt+numdecimal"},
                                                    {"keypad 1, Num Lock on", true, kKp1, "ctrl+opt+num1"},
                                                    {"End", false, kEnd, "ctrl+opt+end"}}) {
        SCOPED_TRACE(c.what);
        // Num Lock toggles, so it is tapped on a change alone: on before the fifth case, off again
        // before the sixth. TearDown() then has something to undo just when the test stops in
        // between.
        if (c.numLock != numLockOn) {
            tap(kNumLock);
            numLockOn = c.numLock;
            run(100ms);
        }
        auto& preferences = assembly().settings.preferences;
        // Emptied first, so a recording that stores nothing cannot pass on a value left by an
        // earlier case.
        preferences.setShortcut("topRight", "");
        QWidget window;
        auto* field = new settings::ui::ShortcutFieldView(preferences, assembly().settings.recorder, "topRight",
                                                          "Top right", settings::ShortcutFieldModel::Style::Row,
                                                          &window);
        (new QHBoxLayout(&window))->addWidget(field);
        window.show();
        window.activateWindow();
        // XTest keys go to whichever window has the focus. Without this wait they could land
        // elsewhere.
        ASSERT_TRUE(runUntil([&] { return window.isActiveWindow(); }, 5s)) << "the window never took the keyboard";
        field->recorder()->field()->click();
        ASSERT_TRUE(runUntil([&] { return field->recorder()->recorder().recording(); }, 5s));
        // The modifiers are down before the key and released after it. One left down would stay
        // pressed in the server and colour the next case.
        key(kCtrl, true);
        key(kAlt, true);
        tap(c.sym);
        key(kAlt, false);
        key(kCtrl, false);
        EXPECT_TRUE(runUntil([&] { return !field->recorder()->recorder().recording(); }, 5s)) << "still recording";
        EXPECT_EQ(preferences.shortcutText("topRight"), c.stored);
    }
}

}  // namespace
