// Keys held on the real desktop (auto-repeat on, as the X server starts) against the quit
// guard and the switching session: xterms in front, keys pressed through XTest and held well
// past the repeat delay. The program's clock is the manual one, kept in step with the time
// the server repeats by.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DesktopNeeds.h"
#include "base/ChildProcess.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "keyboard/KeyboardHub.h"
#include "platform/linux/OpenDesktop.h"
#include "settings/QuitGuardSettings.h"
#include "settings/WindowSettings.h"
#include "support/KeyboardControls.h"
#include "support/QtTestApp.h"
#include "switcher/SwitcherRuntime.h"

namespace {

using namespace std::chrono_literals;
constexpr xcb_keysym_t kSuper = 0xffeb, kTab = 0xff09;

// Keys as the user types them, through XTest.
struct Typist {
    Typist() : c(xcb_connect(nullptr, nullptr)), root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {
        symbols = xcb_key_symbols_alloc(c);
    }
    ~Typist() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    void key(xcb_keysym_t sym, bool press) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

class HeldKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
        if (std::system("command -v xterm >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xterm (scripts/setup)";
        testing_support::qtApp();
        unsetenv("LARKSPIN_PLATFORM");
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        defaults.set(settings::kUseSwitcher, true);
        defaults.set(settings::kBlockCmdQ, true);
        hub = std::make_unique<keyboard::KeyboardHub>(desktop.keyboardTap, desktop.trust);
        auto needs = app::switcherNeeds(scheduler, defaults, desktop);
        needs.queueMode = base::SerialQueue::Mode::Inline;
        switcher = std::make_unique<switcher::SwitcherRuntime>(needs, *hub, [] {});
        hub->start();
        if (!hub->hasTap()) GTEST_SKIP() << "the X server has no XInput2";
    }
    void TearDown() override {
        if (host) endXterms();
        if (hub) hub->stop();
        switcher.reset();
        hub.reset();
    }

    // Runs the event loop for `span` of real time, the manual clock keeping pace; `tick` sees
    // the time since the start after every turn.
    void run(std::chrono::milliseconds span, const std::function<void(std::chrono::milliseconds)>& tick = {}) {
        auto start = std::chrono::steady_clock::now(), last = start;
        for (;;) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            auto now = std::chrono::steady_clock::now();
            scheduler.advance(std::chrono::duration_cast<base::Duration>(now - last));
            last = now;
            auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
            if (tick) tick(since);
            if (since >= span) return;
            std::this_thread::sleep_for(5ms);
        }
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && std::chrono::steady_clock::now() < end) run(20ms);
        return done();
    }

    // An xterm of its own application (its class), in front once it is up.
    base::ChildProcess* startXterm(const std::string& name) {
        auto child = base::ChildProcess::start({"xterm", "-class", name, "-T", name, "-e", "sleep", "600"});
        if (!child) return nullptr;
        auto pid = static_cast<platform::Pid>(child->pid());
        xterms.push_back(std::move(child));
        bool listed = runUntil([&] {
            for (auto& w : desktop.windows->list())
                if (w.pid == pid) return true;
            return false;
        });
        if (!listed) return nullptr;
        desktop.apps->activate(pid);
        if (!runUntil([&] {
                auto front = desktop.apps->frontmost();
                return front && front->pid == pid;
            }))
            return nullptr;
        return xterms.back().get();
    }
    int runningXterms() {
        int n = 0;
        for (auto& x : xterms) n += x->ended() ? 0 : 1;
        return n;
    }
    // Ends every xterm started so far, and waits until the window manager let go of their
    // windows (the tests after these share the display).
    void endXterms() {
        std::vector<platform::Pid> pids;
        for (auto& x : xterms) {
            pids.push_back(static_cast<platform::Pid>(x->pid()));
            x->kill();
        }
        xterms.clear();
        runUntil([&] {
            return std::ranges::none_of(desktop.windows->list(),
                                        [&](auto& w) { return std::ranges::find(pids, w.pid) != pids.end(); });
        });
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
    std::unique_ptr<keyboard::KeyboardHub> hub;
    std::unique_ptr<switcher::SwitcherRuntime> switcher;
    std::vector<std::unique_ptr<base::ChildProcess>> xterms;
    Typist typist;
};

// Super+Q held 1.5 s, with a repeat delay below the hold's 0.6 s and with the server's own:
// hold mode quits the xterm in front when the press began, once, and the xterm that comes to
// the front after stays; block mode shows its capsule once, gone 1.1 s after the press while
// the key is still held.
TEST_F(HeldKeys, SuperQHeldActsOnceForThePress) {
    struct Case {
        const char* name;
        const char* mode;
        int delayMs;  // 0: the server's
    } cases[] = {
        {"hold, 400 ms delay", "hold", 400},
        {"hold, the server's delay", "hold", 0},
        {"block, 400 ms delay", "block", 400},
        {"block, the server's delay", "block", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testing_support::RepeatDelay> delay;
        if (c.delayMs) delay.emplace(c.delayMs, 40);
        defaults.set(settings::kQuitGuardMode, std::string(c.mode));
        auto* back = startXterm("HeldBack");
        auto* front = startXterm("HeldFront");
        ASSERT_TRUE(back && front) << "the xterms never came up";
        auto& hud = switcher->quitGuard.hud();
        int shows = 0;
        bool wasVisible = false, visibleEarly = true, visibleLate = false;
        typist.key(kSuper, true);
        typist.key('q', true);
        run(1500ms, [&](std::chrono::milliseconds since) {
            if (hud.visible() && !wasVisible) ++shows;
            wasVisible = hud.visible();
            if (since >= 100ms && since <= 900ms && !hud.visible()) visibleEarly = false;
            if (since >= 1300ms && hud.visible()) visibleLate = true;
        });
        typist.key('q', false);
        typist.key(kSuper, false);
        if (std::string(c.mode) == "hold") {
            EXPECT_TRUE(runUntil([&] { return front->ended(); })) << "the front xterm was never quit";
            run(1000ms);
            EXPECT_FALSE(back->ended()) << "the xterm that came to the front was quit too";
        } else {
            run(300ms);
            EXPECT_EQ(shows, 1) << "the capsule showed again for a repeat";
            EXPECT_TRUE(visibleEarly) << "the capsule went away early";
            EXPECT_FALSE(visibleLate) << "the capsule was still up 1.3 s after the press";
            EXPECT_EQ(runningXterms(), 2) << "block mode quit an xterm";
        }
        endXterms();
    }
}

// A switching session with three xterms: Q held quits only the selected one, W held closes
// one window.
TEST_F(HeldKeys, QAndWHeldInASessionActOnTheSelectedItemOnly) {
    for (xcb_keysym_t held : {xcb_keysym_t('q'), xcb_keysym_t('w')}) {
        SCOPED_TRACE(held == 'q' ? "Q" : "W");
        for (auto* name : {"SessionOne", "SessionTwo", "SessionThree"}) ASSERT_TRUE(startXterm(name)) << name;
        typist.key(kSuper, true);
        typist.key(kTab, true);
        typist.key(kTab, false);
        ASSERT_TRUE(runUntil([&] { return switcher->session.active(); })) << "Super+Tab began no session";
        typist.key(held, true);
        run(1500ms);
        typist.key(held, false);
        typist.key(kSuper, false);
        EXPECT_TRUE(runUntil([&] { return runningXterms() <= 2; })) << "nothing was quit or closed";
        run(1500ms);
        EXPECT_EQ(runningXterms(), 2) << "a held key acted on more than the selected item";
        endXterms();
    }
}

// The layout changes while the program runs, by setxkbmap and by a group switch: Super with
// the key that now types q is guarded (held, it quits the front xterm), Super with the key
// that typed q before is not (the xterm gets it and stays).
TEST_F(HeldKeys, TheGuardFollowsTheLayoutInEffect) {
    constexpr std::uint8_t usQ = 24, usA = 38;  // server key codes: where US types q and a
    defaults.set(settings::kQuitGuardMode, std::string("hold"));
    auto holdKey = [&](std::uint8_t keycode) {
        typist.key(kSuper, true);
        xcb_test_fake_input(typist.c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, typist.root, 0, 0, 0);
        xcb_flush(typist.c);
        run(1200ms);
        xcb_test_fake_input(typist.c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, typist.root, 0, 0, 0);
        xcb_flush(typist.c);
        typist.key(kSuper, false);
    };
    struct Case {
        const char* name;
        std::function<void()> switchLayout;
        std::uint8_t q, oldQ;
    };
    testing_support::KeyboardLayout layouts("us");
    Case cases[] = {
        {"US to French by setxkbmap", [] { testing_support::KeyboardLayout::set("fr"); }, usA, usQ},
        {"back to US", [] { testing_support::KeyboardLayout::set("us"); }, usQ, usA},
        {"us,fr switched to its second group",
         [] {
             testing_support::KeyboardLayout::set("us,fr");
             testing_support::KeyboardLayout::lockGroup(1);
         },
         usA, usQ},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.switchLayout();
        run(300ms);
        auto* xterm = startXterm("LayoutFront");
        ASSERT_TRUE(xterm);
        holdKey(c.oldQ);
        run(800ms);
        EXPECT_FALSE(xterm->ended()) << "Super with the key that typed q before quit the xterm";
        EXPECT_FALSE(switcher->quitGuard.hud().visible()) << "the key that typed q before was guarded";
        holdKey(c.q);
        EXPECT_TRUE(runUntil([&] { return xterm->ended(); }, 10s)) << "Super with the key that types q now did not quit";
        endXterms();
    }
}

}  // namespace
