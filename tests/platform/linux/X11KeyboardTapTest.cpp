// The X11 keyboard hook against a real X server (Xvfb), with keys injected through XTest.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <thread>

#include <QWidget>

#include "platform/linux/X11KeyboardTap.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/linux/X11WorkspaceEvents.h"
#include "support/KeyboardControls.h"
#include "support/QtTestApp.h"
#include <unistd.h>
#include <cstring>

namespace switcher_tests {
namespace {

namespace key = platform::key;
namespace mod = platform::modifier;
using platform::KeyEvent;
using platform::KeyEventKind;

// Drives a real X11KeyboardTap with fake keys sent over a second X connection, then checks three
// things: the events the tap hands to its handler, what still reaches another client's window, and
// whether the keyboard is free afterwards. The X11Tap fixture opens the session and installs a
// handler that records into seen and answers with swallow. A test offers chords, injects keys,
// pumps the tap until a condition holds, then inspects seen. Probe stands for the focused
// application. The later tests reuse the fixture for mouse watching, window pictures, workspace
// events and key code mapping.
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
        send(sym, press);
        xcb_flush(c);
        // The server handles one connection's requests in order, so a reply to this harmless
        // question means the fake key before it has been processed. burst leaves this out, so its
        // callers can rely only on pumping until the effect shows.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
    }
    // Presses and releases sent at machine speed: one write, no waiting between them.
    void burst(std::initializer_list<std::pair<xcb_keysym_t, bool>> keys) {
        for (auto [sym, press] : keys) send(sym, press);
        xcb_flush(c);
    }
    // Looks the keysym up in the keyboard map and uses the first key that types it, so sym must
    // exist on the current map. The request is only queued here; key and burst flush it.
    void send(xcb_keysym_t sym, bool press) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
    }
    xcb_connection_t* c;
    xcb_window_t root;
    // The map as this client read it, which does not follow a later layout change by itself. Tests
    // that change the layout therefore inject letters by key code.
    xcb_key_symbols_t* symbols;
};

constexpr xcb_keysym_t kSuper = 0xffeb, kTab = 0xff09, kQ = 'q', kA = 'a';

// Another program's window with the input focus: whether it receives typed keys tells
// whether the keyboard is free.
struct Probe {
    Probe() {
        c = xcb_connect(nullptr, nullptr);
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        // The values must follow the order of the mask bits: first override-redirect, set to 1 so
        // that a window manager leaves the window alone, then the event mask.
        std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~Probe() { xcb_disconnect(c); }
    // Types `sym` through `inject` and says whether this window got it.
    bool receives(struct Injector& inject, xcb_keysym_t sym);
    xcb_connection_t* c;
    xcb_window_t window;
};

bool Probe::receives(Injector& inject, xcb_keysym_t sym) {
    // The focus is set again on each call, because a window manager or a test's own window may
    // have taken it since the last one.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // The keys travel on the injector's connection, and the server promises no order between two
    // clients. Waiting for this reply makes sure the focus has moved before the first key is
    // typed. The queue is then emptied so that an earlier key press cannot count as a hit.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    while (auto* e = xcb_poll_for_event(c)) std::free(e);
    auto* codes = xcb_key_symbols_get_keycode(inject.symbols, sym);
    // Key events carry the key code and not the keysym, so the comparison below needs the same
    // code that the injector will send.
    std::uint8_t wanted = codes[0];
    std::free(codes);
    inject.key(sym, true);
    inject.key(sym, false);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    // Up to 50 waits of 20 ms, about a second, before the key counts as not received. The queue is
    // read before each poll, since XCB may already have taken events off the socket, and poll
    // would not wake for those.
    for (int i = 0; i < 50; ++i) {
        while (auto* e = xcb_poll_for_event(c)) {
            // The top bit of response_type only marks events sent by another client, so it is
            // masked off before the type is compared.
            bool hit = (e->response_type & 0x7F) == XCB_KEY_PRESS &&
                       reinterpret_cast<xcb_key_press_event_t*>(e)->detail == wanted;
            std::free(e);
            if (hit) return true;
        }
        ::poll(&fd, 1, 20);
    }
    return false;
}

struct X11Tap : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        testing_support::qtApp();
        std::string problem;
        session = platform::linux_desktop::XcbSession::open(&problem);
        ASSERT_TRUE(session) << problem;
        tap = std::make_unique<platform::linux_desktop::X11KeyboardTap>(session);
        // The handler's return value decides whether a grabbed key is kept from the application.
        // It reads swallow at each event, so a test can change the answer between two keys.
        if (!tap->install([this](const KeyEvent& e) {
                seen.push_back(e);
                return swallow;
            }, {}))
            GTEST_SKIP() << "the X server has no XInput2";
        // Shift makes a separate chord, so Super-Tab is offered both with and without it.
        tap->setOfferedKeys({{key::tab, mod::command}, {key::tab, mod::command | mod::shift}});
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp has skipped or failed, and then tap may not
        // exist yet.
        if (tap) tap->remove();
    }
    // Waits (briefly, in real time: the X server answers asynchronously) for `count` events.
    void waitFor(std::size_t count) {
        // Gives up after 100 rounds of 10 ms without reporting anything, so callers check the size
        // of seen themselves. The last pump also picks up events beyond count, which lets an exact
        // size check notice a surplus.
        for (int i = 0; i < 100 && seen.size() < count; ++i) {
            tap->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tap->pump();
    }

    // Pumps until `done` holds, for at most a second of the X server's time.
    bool pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            tap->pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tap->pump();
        return done();
    }
    // Searches everything recorded so far, so a test that waits for a second release of the same
    // key has to clear seen first.
    bool sawUp(platform::KeyCode code) const {
        return std::ranges::any_of(seen, [code](const KeyEvent& e) { return e.kind == KeyEventKind::Up && e.code == code; });
    }

    std::shared_ptr<platform::linux_desktop::XcbSession> session;
    std::unique_ptr<platform::linux_desktop::X11KeyboardTap> tap;
    std::vector<KeyEvent> seen;
    bool swallow = true;
    Injector inject;
};

// A switching session as the keyboard hub runs one: Super-Tab takes the keyboard, and
// Super's release gives it back. The handler also re-grabs the offered keys, which waits on
// the hook's connection while keys are arriving.
struct X11Session : X11Tap {
    void SetUp() override {
        X11Tap::SetUp();
        // A skip or a fatal failure only returns from the base SetUp, so it has to be checked here
        // before tap is used.
        if (IsSkipped() || HasFatalFailure()) return;
        tap->remove();
        ASSERT_TRUE(tap->install([this](const KeyEvent& e) {
            seen.push_back(e);
            if (e.kind == KeyEventKind::Down && e.code == key::tab && (e.flags & mod::command)) {
                // Called from inside the handler, while later keys of the same chord may already
                // be waiting. With a fast chord, Super can be up on the server before the keyboard
                // is taken here, and its release must still lead to the call that gives it back.
                tap->holdKeyboard(true);
                // Adds Super-Q and drops it again in the next call, so both calls change the set
                // and end with the two chords that were offered at the start.
                tap->setOfferedKeys({{key::tab, mod::command}, {key::tab, mod::command | mod::shift},
                                     {key::q, mod::command}});
                tap->setOfferedKeys({{key::tab, mod::command}, {key::tab, mod::command | mod::shift}});
                ++sessions;
                return true;
            }
            // Super's own release arrives as a flags change without Command, and this is where the
            // keyboard is given back.
            if (e.kind == KeyEventKind::FlagsChanged && !(e.flags & mod::command)) tap->holdKeyboard(false);
            return e.kind == KeyEventKind::Down && e.code == key::tab;
        }, {}));
        tap->setOfferedKeys({{key::tab, mod::command}, {key::tab, mod::command | mod::shift}});
    }
    // Counts Downs of Tab with Command, not chords: a chord with two Tabs adds two.
    int sessions = 0;
    Probe probe;
};

TEST_F(X11Session, FastChordsLeaveTheKeyboardFree) {
    for (int round = 1; round <= 3; ++round) {
        // The whole chord is written at once, before the tap is pumped, so the handler lags behind
        // the real state of the keys.
        inject.burst({{kSuper, true}, {kTab, true}, {kTab, false}, {kSuper, false}});
        ASSERT_TRUE(pumpUntil([&] { return sessions == round && !(tap->currentFlags() & mod::command); }))
            << "round " << round;
        // The tap is not pumped while the probe waits, so A arrives only if the keyboard was
        // already given back.
        EXPECT_TRUE(probe.receives(inject, kA)) << "the keyboard stayed held after chord " << round;
    }
    // Two Tabs in one chord: both reach the session, and the keyboard is free after.
    seen.clear();
    inject.burst({{kSuper, true}, {kTab, true}, {kTab, false}, {kTab, true}, {kTab, false}, {kSuper, false}});
    ASSERT_TRUE(pumpUntil([&] { return !(tap->currentFlags() & mod::command) && sawUp(key::tab); }));
    pumpUntil([&] { return std::ranges::count_if(seen, [](auto& e) { return e.kind == KeyEventKind::Down; }) >= 2; });
    // Only Tab is counted, because the A typed for the probe after the last round is watched by
    // the tap too and can turn up in seen.
    EXPECT_EQ(std::ranges::count_if(seen, [](auto& e) { return e.kind == KeyEventKind::Down && e.code == key::tab; }), 2);
    EXPECT_TRUE(probe.receives(inject, kA));
}

TEST_F(X11Tap, ALetThroughKeyIsReleasedAndItsNextPressIsNew) {
    tap->setOfferedKeys({{key::q, mod::command}});
    Probe probe;
    // The first Super-Q goes to the application; the second is taken.
    swallow = false;
    // Super is not released here, so the Q pressed further down forms the same chord again without
    // a new flags change.
    inject.burst({{kSuper, true}, {kQ, true}, {kQ, false}});
    ASSERT_TRUE(pumpUntil([&] { return sawUp(key::q); })) << "the let-through key's release was never reported";
    seen.clear();
    swallow = true;
    inject.burst({{kQ, true}});
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen[0].kind, KeyEventKind::Down);
    EXPECT_EQ(seen[0].code, key::q);
    // A tap that had missed the first release would still count Q as down and mark this press as a
    // repeat.
    EXPECT_FALSE(seen[0].autorepeat) << "a new press taken for a repeat of the let-through one";
    inject.burst({{kQ, false}, {kSuper, false}});
    ASSERT_TRUE(pumpUntil([&] { return sawUp(key::q) && !(tap->currentFlags() & mod::command); }));
    EXPECT_TRUE(probe.receives(inject, kA));
}

// Pumps for a stretch of real time: a key held on the X server repeats on its clock.
void holdFor(platform::linux_desktop::X11KeyboardTap& tap, std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        tap.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tap.pump();
}

// A key held well past the server's repeat delay (auto-repeat on, as the server starts) is one
// press: a Down without the flag, Downs with it while it is held, one Up at the release, and
// its next press is new. Each way a press reaches the hook.
TEST_F(X11Tap, AHeldKeyIsOnePressWithRepeatsEveryWayItComes) {
    struct Case {
        const char* name;
        // Whether Super-Q is offered to the tap for this case; otherwise no chord is offered at
        // all.
        bool grabbed;
        bool swallowed;
        // Whether holdKeyboard takes the whole keyboard before Q goes down, so that Q comes to the
        // tap without being offered.
        bool held;
        bool repeatsSeen;  // unheld, ungrabbed keys are only watched: the server sends them no repeats
    } cases[] = {
        {"grabbed and swallowed", true, true, false, true},
        {"grabbed and replayed", true, false, false, true},
        {"not grabbed", false, false, false, false},
        {"under a held keyboard", false, true, true, true},
    };
    Probe probe;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        tap->setOfferedKeys(c.grabbed ? std::vector<platform::KeyChord>{{key::q, mod::command}}
                                      : std::vector<platform::KeyChord>{});
        swallow = c.swallowed;
        inject.key(kSuper, true);
        // Super has to be reported before the keyboard is held and seen is cleared, so that Q is
        // pressed with Command already known to the tap.
        ASSERT_TRUE(pumpUntil([&] { return (tap->currentFlags() & mod::command) != 0; }));
        if (c.held) tap->holdKeyboard(true);
        seen.clear();
        inject.key(kQ, true);
        holdFor(*tap, std::chrono::milliseconds(1500));
        auto ofQ = [&] {
            std::vector<KeyEvent> out;
            for (auto& e : seen)
                if (e.code == key::q) out.push_back(e);
            return out;
        };
        // Taken before Q is released, so its first entry shows how the press itself was reported.
        // The later list, all, covers the release as well.
        auto whileHeld = ofQ();
        inject.key(kQ, false);
        ASSERT_TRUE(pumpUntil([&] { return sawUp(key::q); }));
        // Keeps pumping after the first Up, so that a second Up or a late repeat would be counted
        // below.
        holdFor(*tap, std::chrono::milliseconds(100));
        auto all = ofQ();
        ASSERT_FALSE(whileHeld.empty());
        EXPECT_EQ(whileHeld[0].kind, KeyEventKind::Down);
        EXPECT_FALSE(whileHeld[0].autorepeat) << "the first press taken for a repeat";
        auto firsts = std::ranges::count_if(all, [](auto& e) { return e.kind == KeyEventKind::Down && !e.autorepeat; });
        auto repeats = std::ranges::count_if(all, [](auto& e) { return e.kind == KeyEventKind::Down && e.autorepeat; });
        auto ups = std::ranges::count_if(all, [](auto& e) { return e.kind == KeyEventKind::Up; });
        EXPECT_EQ(firsts, 1) << "a repeat taken for a new press";
        EXPECT_EQ(ups, 1) << "a repeat taken for a release";
        EXPECT_EQ(all.back().kind, KeyEventKind::Up) << "the key went up before it was let go";
        // Holding for 1500 ms leaves at least 840 ms after a delay of 660 ms. Five repeats fit if
        // they come no more than about 210 ms apart. The case without a grab or hold makes no
        // demand on the count.
        if (c.repeatsSeen) {
            EXPECT_GE(repeats, 5) << "1.5 s held, past a repeat delay of at most 660 ms";
        }
        for (auto& e : all) {
            if (e.kind == KeyEventKind::Down) {
                EXPECT_EQ(e.flags & mod::relevantMask, mod::command);
            }
        }
        // Pressed again, the key is new.
        seen.clear();
        inject.key(kQ, true);
        ASSERT_TRUE(pumpUntil([&] { return !ofQ().empty(); }));
        EXPECT_FALSE(ofQ()[0].autorepeat) << "the next press taken for a repeat";
        inject.key(kQ, false);
        inject.key(kSuper, false);
        ASSERT_TRUE(pumpUntil([&] { return sawUp(key::q) && !(tap->currentFlags() & mod::command); }));
        // The hold lasts through the second press too, so that press is tested the same way as the
        // first.
        if (c.held) tap->holdKeyboard(false);
    }
    swallow = false;
    tap->setOfferedKeys({});
    EXPECT_TRUE(probe.receives(inject, kA)) << "the keyboard stayed held";
}

// The layout changes while the hook runs, by a new keyboard map and by a group switch of a
// two-layout setup: the keys that type the shortcuts' letters now are grabbed, the keys that
// typed them before pass to the application, and the characters are those of the layout.
TEST_F(X11Tap, TheGrabsAndCharactersFollowTheLayoutInEffect) {
    // Keys by position (the server's key codes): where US types q, a, w and z.
    constexpr std::uint8_t usQ = 24, usA = 38, usW = 25, usZ = 52;
    // The chords name q and w by what they type, and they are offered only once. After each layout
    // change the tap itself has to move its grabs to other physical keys.
    tap->setOfferedKeys({{key::q, mod::command}, {key::w, mod::command}});
    Probe probe;
    // Stays true for the whole test, so a key reaches the probe only when it is not grabbed.
    swallow = true;
    // Super with the key at `keycode`: whether the application got it, and what the hook saw.
    auto press = [&](std::uint8_t keycode, std::optional<KeyEvent>* down) {
        xcb_set_input_focus(probe.c, XCB_INPUT_FOCUS_POINTER_ROOT, probe.window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(probe.c, xcb_get_input_focus(probe.c), nullptr));
        while (auto* e = xcb_poll_for_event(probe.c)) std::free(e);
        // Starts each press with an empty record, so that the Down found below belongs to this
        // key.
        seen.clear();
        inject.key(kSuper, true);
        // Sent by key code because the injector's own map may be out of date after a layout
        // change. The next call to key flushes these two requests together with Super's release.
        for (auto type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
            xcb_test_fake_input(inject.c, type, keycode, XCB_CURRENT_TIME, inject.root, 0, 0, 0);
        inject.key(kSuper, false);
        // Waits for the letter's Up and for Command to clear, whether the key was taken or passed
        // on, so nothing of this press leaks into the next one.
        EXPECT_TRUE(pumpUntil([&] {
            return std::ranges::any_of(seen, [](auto& e) { return e.kind == KeyEventKind::Up; }) &&
                   !(tap->currentFlags() & mod::command);
        }));
        auto found = std::ranges::find_if(seen, [](auto& e) { return e.kind == KeyEventKind::Down; });
        *down = found == seen.end() ? std::nullopt : std::optional(*found);
        bool got = false;
        pollfd fd{xcb_get_file_descriptor(probe.c), POLLIN, 0};
        // Waits up to 25 times 20 ms, about half a second. A key that was taken costs the whole
        // wait, as only silence shows that the application did not get it.
        for (int i = 0; i < 25 && !got; ++i) {
            while (auto* e = xcb_poll_for_event(probe.c)) {
                got = got || ((e->response_type & 0x7F) == XCB_KEY_PRESS &&
                              reinterpret_cast<xcb_key_press_event_t*>(e)->detail == keycode);
                std::free(e);
            }
            if (!got) ::poll(&fd, 1, 20);
        }
        return got;
    };
    // Lets the hook read what the server announced.
    auto settle = [&] { holdFor(*tap, std::chrono::milliseconds(300)); };
    struct Case {
        const char* name;
        std::function<void()> switchLayout;
        std::uint8_t q, oldQ, w;  // the key that types q (the one that typed it before types a)
    };
    // Starts from US, so that the first case is a real change and the US key codes above hold.
    testing_support::KeyboardLayout layouts("us");
    settle();
    Case cases[] = {
        {"US to French by a new map", [] { testing_support::KeyboardLayout::set("fr"); }, usA, usQ, usZ},
        {"French back to US", [] { testing_support::KeyboardLayout::set("us"); }, usQ, usA, usW},
        {"two layouts, to the second group",
         [] {
             // The two-layout map has to be in place before its second group can be locked; groups
             // count from zero.
             testing_support::KeyboardLayout::set("us,fr");
             testing_support::KeyboardLayout::lockGroup(1);
         },
         usA, usQ, usZ},
        {"two layouts, back to the first group", [] { testing_support::KeyboardLayout::lockGroup(0); }, usQ, usA, usW},
    };
    // For French, q is typed by key 38, where US has a. Super with 38 must be taken and reported
    // as q, while Super with 24, which typed q before, must reach the probe and be reported as a.
    // The w shortcut moves from 25 to 52.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.switchLayout();
        settle();
        std::optional<KeyEvent> down;
        EXPECT_FALSE(press(c.q, &down)) << "Super with the key that types q reached the application";
        ASSERT_TRUE(down);
        EXPECT_EQ(down->code, key::q);
        EXPECT_EQ(down->characters, "q");
        EXPECT_TRUE(press(c.oldQ, &down)) << "Super with the key that typed q before was still taken";
        ASSERT_TRUE(down);
        EXPECT_EQ(down->characters, "a");
        EXPECT_FALSE(press(c.w, &down)) << "the W shortcut stayed on its old key";
        ASSERT_TRUE(down);
        EXPECT_EQ(down->code, key::w);
    }
}

TEST_F(X11Tap, EveryKindOfKeyIsGrabbedAndDelivered) {
    // One key of each kind the shortcut texts name, with modifiers as shortcuts have them
    // (not Ctrl+Alt, which the server keeps for itself with the function keys).
    struct Case {
        xcb_keysym_t sym;
        platform::KeyCode code;
    } cases[] = {
        {'k', key::k},   {'5', 0x17},     {0xffbe, 0x7A} /* F1 */, {0xffc9, 0x6F} /* F12 */,
        {0xff50, 0x73} /* Home */, {0xff56, 0x79} /* Page Down */, {0xffff, 0x75} /* Delete */,
        {0xffb7, 0x59} /* keypad 7 */, {0xffab, 0x45} /* keypad + */, {0xff51, key::leftArrow},
    };
    std::vector<platform::KeyChord> chords;
    for (auto& c : cases) chords.push_back({c.code, mod::control | mod::command});
    tap->setOfferedKeys(chords);
    EXPECT_TRUE(tap->refusedKeys().empty());
    Probe probe;
    for (auto& c : cases) {
        auto* codes = xcb_key_symbols_get_keycode(inject.symbols, c.sym);
        // The lookup can give no list at all or an empty one, and both mean that the key is absent
        // from this map. The burst below needs a key that exists.
        bool onKeyboard = codes && codes[0];
        std::free(codes);
        if (!onKeyboard) continue;  // this keyboard map has no such key
        ASSERT_TRUE(tap->xKeycode(c.code)) << "no key for code " << c.code;
        seen.clear();
        // Both modifiers go down before the key and come up after it, so its Down must carry
        // exactly Control and Command.
        inject.burst({{0xffe3, true}, {kSuper, true}, {c.sym, true}, {c.sym, false}, {kSuper, false}, {0xffe3, false}});
        ASSERT_TRUE(pumpUntil([&] { return sawUp(c.code); })) << "code " << c.code;
        auto down = std::ranges::find_if(seen, [](auto& e) { return e.kind == KeyEventKind::Down; });
        ASSERT_NE(down, seen.end());
        EXPECT_EQ(down->code, c.code);
        EXPECT_EQ(down->flags & mod::relevantMask, mod::control | mod::command) << "code " << c.code;
    }
    EXPECT_TRUE(probe.receives(inject, kA));
}

TEST_F(X11Tap, AShortcutAnotherProgramHoldsIsReported) {
    // Another program grabs Ctrl+Alt+K first.
    auto* codes = xcb_key_symbols_get_keycode(inject.symbols, 'k');
    std::uint8_t k = codes[0];
    std::free(codes);
    constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The grab belongs to the injector's connection, a different client from the tap. X refuses a
    // second client the same key and modifiers on the same window.
    xcb_grab_key(inject.c, 1, inject.root, ctrlAlt, k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Makes sure this grab is in place before the tap asks for the chord on its own connection.
    std::free(xcb_get_input_focus_reply(inject.c, xcb_get_input_focus(inject.c), nullptr));
    tap->setOfferedKeys({{key::tab, mod::command}, {key::k, mod::control | mod::option}});
    // A size of one also shows that Super-Tab, offered in the same call, was not refused along
    // with it.
    ASSERT_EQ(tap->refusedKeys().size(), 1u);
    EXPECT_EQ(tap->refusedKeys()[0], (platform::KeyChord{key::k, mod::control | mod::option}));
    xcb_ungrab_key(inject.c, k, inject.root, ctrlAlt);
    xcb_flush(inject.c);
}

TEST_F(X11Tap, SuperTabIsGrabbedAndKeyUpsAndModifiersAreWatched) {
    inject.key(kSuper, true);
    inject.key(kTab, true);
    inject.key(kTab, false);
    inject.key(kSuper, false);
    waitFor(4);
    // The exact count also catches a key reported twice, once through its grab and once through
    // watching.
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
    inject.key(kSuper, true);
    // Super's flags change becomes seen[0], so the checks on Q below start at index 1.
    waitFor(1);
    tap->holdKeyboard(true);
    inject.key(kQ, true);
    inject.key(kQ, false);
    inject.key(kSuper, false);
    waitFor(4);
    // Given back before the assertions, so a failing one cannot end the test with the keyboard
    // still held.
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
    tap->setOfferedKeys({{key::tab, mod::command}, {key::leftArrow, mod::command | mod::option}});
    inject.key(kSuper, true);
    inject.key(0xffe9, true);  // Alt_L
    inject.key(0xff51, true);  // Left
    inject.key(0xff51, false);
    inject.key(0xffe9, false);
    inject.key(kSuper, false);
    waitFor(6);
    // Super and Alt each give a flags change on press and release, around one Down and one Up, so
    // the arrow's Down is at index 2.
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
    // Moves the pointer to 30, 40 first. The button events that follow act wherever the pointer
    // is, so the first click must report this place.
    xcb_test_fake_input(inject.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, inject.root, 30, 40, 0);
    // Button 4 is a wheel step and sits between the left and right buttons, so a watch that did
    // not filter it would report three clicks.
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
    testing_support::showFilled(window, Qt::red, 120, 80);
    platform::linux_desktop::X11WindowCapture capture;
    ASSERT_TRUE(capture.accessGranted());
    std::optional<platform::Image> image;
    // The picture may be taken before Qt has painted, so it is retried until a sample pixel is
    // opaque red. With 120 by 80 pixels the sample is index 4800, the start of row 40.
    for (int i = 0; i < 100 && !(image && image->pixels[image->pixels.size() / 2] == 0xFFFF0000u); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        image = capture.captureFast(window.winId(), 0xA01, {});
    }
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120);
    EXPECT_EQ(image->height, 80);
    EXPECT_EQ(image->pixels[image->pixels.size() / 2], 0xFFFF0000u);
    window.hide();
    QCoreApplication::processEvents();
    // Gives the server time to carry out the unmap before the next capture is tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(capture.captureFast(window.winId(), 0xA01, {})) << "an unmapped window gives no picture";
}

TEST_F(X11Tap, ActiveWindowAndDesktopChangesAreAnnounced) {
    QWidget window;
    window.resize(100, 100);
    window.show();
    QCoreApplication::processEvents();
    platform::linux_desktop::X11WorkspaceEvents events;
    std::vector<platform::WorkspaceEvent> got;
    events.subscribe([&](const platform::WorkspaceEvent& e) { got.push_back(e); });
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
        std::uint32_t value = 0;
        auto* r = xcb_get_property_reply(inject.c, xcb_get_property(inject.c, 0, inject.root, atom(name), type, 0, 1),
                                         nullptr);
        // Accepts exactly one 32-bit value; when the property is missing or has another size, the
        // result stays 0.
        if (r && xcb_get_property_value_length(r) == 4) value = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return value;
    };
    struct RestoreRoot {
        std::function<void()> restore;
        ~RestoreRoot() { restore(); }
    } restoreRoot{[&, oldActive = readRoot("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW),
                   oldDesktop = readRoot("_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL)] {
        xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW,
                            32, 1, &oldActive);
        xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_CURRENT_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &oldDesktop);
        xcb_flush(inject.c);
    }};
    std::uint32_t id = static_cast<std::uint32_t>(window.winId()), desktop = 1;
    xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &id);
    xcb_change_property(inject.c, XCB_PROP_MODE_REPLACE, inject.root, atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &desktop);
    xcb_flush(inject.c);
    std::free(xcb_get_input_focus_reply(inject.c, xcb_get_input_focus(inject.c), nullptr));
    // The window manager may announce its own focus changes in between (it focuses new
    // windows), so look for ours in order among whatever arrives.
    auto seenInOrder = [&] {
        std::size_t stage = 0;
        for (const auto& e : got) {
            // Each event advances the search by at most one stage, and events that do not fit are
            // passed over. Activation of this process, then focus on this window, then a desktop
            // change lead from 0 to 3. The window belongs to the test, hence its own pid.
            if (stage == 0 && e.kind == platform::WorkspaceEventKind::AppActivated && e.pid == ::getpid()) stage = 1;
            else if (stage == 1 && e.kind == platform::WorkspaceEventKind::FocusedWindowChanged && e.window == id)
                stage = 2;
            else if (stage == 2 && e.kind == platform::WorkspaceEventKind::DesktopChanged) stage = 3;
        }
        return stage == 3;
    };
    // The scan starts again from the first event each round, so it does not matter how the three
    // are spread over the pumps.
    for (int i = 0; i < 100 && !seenInOrder(); ++i) {
        events.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seenInOrder()) << got.size() << " events, without activation, focus and desktop change in order";
}

TEST_F(X11Tap, KeyCodesMapBothWays) {
    for (auto code : {key::tab, key::q, key::escape, key::leftArrow, key::returnKey, key::command}) {
        // Goes from the platform code to the X key code and back, so the two tables must agree for
        // each code listed.
        auto x = tap->xKeycode(code);
        ASSERT_TRUE(x) << code;
        EXPECT_EQ(tap->virtualKey(*x), code);
    }
}

}  // namespace
}  // namespace switcher_tests
