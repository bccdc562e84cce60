// Global shortcuts held on the real desktop (auto-repeat on, as the X server starts): the
// program runs in this process on the X display, its clock the manual one kept in step with
// the time the server repeats by; the keys come through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/TrayApp.h"
#include "base/ChildProcess.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimPower.h"
#include "dictation/VoiceOptions.h"
#include "speech/LocalModel.h"
#include <fstream>
#include "settings/ActionIds.h"
#include "snapping/Layouts.h"
#include "support/QtTestApp.h"

namespace {

using namespace std::chrono_literals;

struct HeldShortcuts : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
        if (std::system("command -v xterm >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xterm (scripts/setup)";
        testing_support::qtApp();
        unsetenv("LARKSPIN_PLATFORM");
        dataHome = base::makePrivateTempDirectory("held-shortcuts-data");
        if (const char* v = std::getenv("XDG_DATA_HOME")) previousDataHome = v;
        ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        // The test desktop has no logind to hold sleep off: Keep Awake holds it here.
        desktop.power = &power;
        // Nor a microphone of its own: dictation listens to this one.
        desktop.microphone = &microphone;
        defaults.setBoolean("onboardingCompleted", true);
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
        tray = std::make_unique<app::ui::TrayApp>(scheduler, defaults, desktop, std::map<std::string, std::string>{},
                                                  [] {});
        tray->program().launch({}, true);
        run(300ms);
    }
    void TearDown() override {
        tray.reset();
        xterm.reset();
        if (symbols) xcb_key_symbols_free(symbols);
        if (c) xcb_disconnect(c);
        if (!dataHome.empty()) {
            if (previousDataHome) ::setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
            else ::unsetenv("XDG_DATA_HOME");
            std::error_code ec;
            std::filesystem::remove_all(dataHome, ec);
        }
    }
    app::Assembly& assembly() { return tray->program().assembly(); }

    // The event loop for `span` of real time, the manual clock keeping pace.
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
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) run(20ms);
        return done();
    }
    void key(xcb_keysym_t sym, bool press) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // The chord's modifiers down, its key held for `span`, everything up again.
    void hold(const std::vector<xcb_keysym_t>& modifiers, xcb_keysym_t sym, std::chrono::milliseconds span) {
        for (auto m : modifiers) key(m, true);
        key(sym, true);
        run(span);
        key(sym, false);
        for (auto m : modifiers) key(m, false);
        run(300ms);
    }
    // An xterm in front, for the snaps.
    std::optional<platform::WindowId> frontXterm() {
        xterm = base::ChildProcess::start({"xterm", "-class", "HeldSnap", "-T", "HeldSnap", "-e", "sleep", "600"});
        if (!xterm) return std::nullopt;
        auto pid = static_cast<platform::Pid>(xterm->pid());
        std::optional<platform::WindowId> id;
        runUntil([&] {
            for (auto& w : desktop.windows->list())
                if (w.pid == pid) id = w.id;
            return id.has_value();
        });
        if (!id) return std::nullopt;
        desktop.apps->activate(pid);
        if (!runUntil([&] {
                auto front = desktop.apps->frontmost();
                return front && front->pid == pid;
            }))
            return std::nullopt;
        return id;
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    std::filesystem::path dataHome;
    std::optional<std::string> previousDataHome;
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
    platform::sim::SimPower power;
    platform::sim::SimAudioCapture microphone;
    std::unique_ptr<app::ui::TrayApp> tray;
    std::unique_ptr<base::ChildProcess> xterm;
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
};

constexpr xcb_keysym_t kSuper = 0xffeb, kAlt = 0xffe9, kCtrl = 0xffe3, kShift = 0xffe1, kLeft = 0xff51, kSpace = ' ';

// Each shortcut held 1.5 s, well past the server's repeat delay, acts once.
TEST_F(HeldShortcuts, AHeldShortcutActsOnce) {
    // Super+Alt+Left with cycling on: the left half, not a third.
    {
        SCOPED_TRACE("left half, cycling on");
        auto layouts = assembly().snapping.layouts().layouts();
        layouts.cycleRepeated = true;
        assembly().snapping.layouts().setLayouts(layouts);
        auto id = frontXterm();
        ASSERT_TRUE(id) << "the xterm never came to the front";
        hold({kSuper, kAlt}, kLeft, 1500ms);
        auto area = desktop.screens->screens().front().visibleFrame;
        std::optional<base::Rect> frame;
        // The window manager moves the window on its own time.
        EXPECT_TRUE(runUntil([&] {
            frame = desktop.windows->frame(*id);
            return frame && std::abs(frame->x - area.x) <= 2 && std::abs(frame->width - area.width / 2) <= 24;
        }, 5s)) << "the window is not on the left half";
        run(500ms);
        frame = desktop.windows->frame(*id);
        ASSERT_TRUE(frame);
        EXPECT_LE(std::abs(frame->width - area.width / 2), 24) << "the held snap went on cycling: " << frame->width;
        xterm.reset();
    }
    {
        SCOPED_TRACE("palette");
        hold({kSuper, kAlt}, kSpace, 1500ms);
        EXPECT_TRUE(assembly().palette.controller.isOpen()) << "the held palette shortcut closed the palette again";
    }
    {
        SCOPED_TRACE("Keep Awake");
        assembly().settings.preferences.setShortcut(std::string(settings::action::awake), "ctrl+cmd+a");
        run(200ms);
        bool before = assembly().awake.keepAwake.active();
        hold({kCtrl, kSuper}, 'a', 1500ms);
        EXPECT_NE(assembly().awake.keepAwake.active(), before) << "the session changed an even number of times";
        EXPECT_EQ(power.held().empty(), before);
    }
}

// Hold to talk: Super+Shift+A held about 4 s is one session from the press to the release;
// the key's repeats neither end it nor start another. Toggle mode after it.
TEST_F(HeldShortcuts, HoldToTalkListensForTheWholeHold) {
    auto model = base::makePrivateTempDirectory("held-dictation-model");
    for (const char* name : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) std::ofstream(model / name) << "x";
    auto bytes = speech::LocalModel{model.string(), "", false}.jsonBytes();
    defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    assembly().settings.preferences.setShortcut(std::string(settings::action::dictate), "cmd+shift+a");
    run(200ms);
    int sessions = 0;
    bool was = false, dropped = false;
    auto watch = [&](std::chrono::milliseconds since) {
        bool now = assembly().dictation.listening();
        if (now && !was) ++sessions;
        if (!now && since >= 300ms) dropped = true;
        was = now;
        if (now) microphone.feedSamples(std::vector<float>(480, 0.1f));
    };
    key(kSuper, true);
    key(kShift, true);
    key('a', true);
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 4000ms) {
        run(20ms);
        watch(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    }
    key('a', false);
    key(kShift, false);
    key(kSuper, false);
    EXPECT_EQ(sessions, 1) << assembly().dictation.quietIndicator().text();
    EXPECT_FALSE(dropped) << "the session ended while the key was held";
    EXPECT_TRUE(runUntil([&] { return !assembly().dictation.listening(); }, 5s)) << "the release did not finish it";
    assembly().dictation.cancel();
    run(200ms);

    // Toggle mode: the held press starts, its repeats and release leave it listening, and
    // the next press finishes.
    auto options = dictation::readVoiceOptions(defaults);
    options.toggle = true;
    dictation::saveVoiceOptions(defaults, options);
    run(200ms);
    hold({kSuper, kShift}, 'a', 1500ms);
    EXPECT_TRUE(assembly().dictation.listening()) << "a repeat of the starting press finished the session";
    hold({kSuper, kShift}, 'a', 100ms);
    EXPECT_TRUE(runUntil([&] { return !assembly().dictation.listening(); }, 5s)) << "the next press did not finish it";
    assembly().dictation.cancel();
    std::error_code ec;
    std::filesystem::remove_all(model, ec);
}

}  // namespace
