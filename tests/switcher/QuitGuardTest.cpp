// The Cmd-Q guard's transitions, on the manual clock.
#include <gtest/gtest.h>

#include "Rig.h"

namespace switcher_tests {
namespace {

using switcher::QuitGuard;
using namespace std::chrono_literals;

// Calls the guard directly, without starting the hub, so the return values are the guard's own. No
// mode is set here, and the guard then works by holding.
struct Guarded : Rig {
    Guarded() {
        addApp(10, "TextEdit", "com.apple.TextEdit");
        addApp(20, "Mail", "com.apple.mail");
        world().front = 10;
        defaults.setBoolean("blockCmdQ", true);
    }
    platform::KeyEvent cmdQ(bool repeat = false, std::string chars = "q") {
        return {platform::KeyEventKind::Down, key::q, mod::command, repeat, std::move(chars)};
    }
    bool down(bool repeat = false) {
        auto e = cmdQ(repeat);
        // When the hold time ends, the guard looks at the tap's flags to see whether Command is
        // still down. Without this line a hold would end as if Command had been released.
        tap.flags = mod::command;
        return quitGuard.keyDown(e.code, e.flags, &e);
    }
    bool held() const { return std::holds_alternative<QuitGuard::Holding>(quitGuard.state()); }
    bool idle() const { return std::holds_alternative<QuitGuard::Idle>(quitGuard.state()); }
};

TEST(QuitGuard, OffLetsCmdQThrough) {
    Guarded g;
    g.defaults.setBoolean("blockCmdQ", false);
    EXPECT_FALSE(g.down());
    EXPECT_TRUE(g.idle());
    EXPECT_FALSE(g.quitGuard.hud().visible());
}

TEST(QuitGuard, HoldQuitsTheApplicationThatWasInFrontAfterSixTenths) {
    Guarded g;
    EXPECT_TRUE(g.down());
    EXPECT_TRUE(g.held());
    EXPECT_TRUE(g.quitGuard.hud().visible());
    EXPECT_EQ(g.quitGuard.hud().message(), "Hold Super+Q to quit TextEdit");
    // The application to quit is fixed at the press: Mail comes forward during the hold, and
    // TextEdit, pid 10, is still the one that quits.
    g.world().front = 20;
    g.advance(599ms);
    EXPECT_TRUE(g.world().terminated.empty());
    g.advance(1ms);
    EXPECT_EQ(g.world().terminated, std::vector<Pid>{10});
    // Completed keeps the key's code, so repeats of the same long press go on being swallowed
    // until its key up.
    EXPECT_EQ(g.quitGuard.state(), QuitGuard::State(QuitGuard::Completed{key::q}));
    EXPECT_FALSE(g.quitGuard.hud().visible());

    // The still-held repeats do not quit Mail, which is now in front; a new press does.
    EXPECT_TRUE(g.down(true));
    // Longer than a whole hold, so a repeat that had wrongly begun a new one would have quit Mail
    // by now.
    g.advance(1s);
    EXPECT_EQ(g.world().terminated.size(), 1u);
    EXPECT_TRUE(g.quitGuard.keyUp(key::q));
    EXPECT_TRUE(g.down());
    g.advance(600ms);
    EXPECT_EQ(g.world().terminated, (std::vector<Pid>{10, 20}));
}

TEST(QuitGuard, ARepeatAfterTheHoldTimeCompletesAtOnce) {
    Guarded g;
    g.down();
    // set moves the clock without running due timers, as advance would. The repeat itself then
    // finds that the hold time is over and quits the application.
    g.scheduler.manualClock().set(std::chrono::milliseconds(600));  // the timer has not run yet
    EXPECT_TRUE(g.down(true));
    EXPECT_EQ(g.world().terminated, std::vector<Pid>{10});
}

TEST(QuitGuard, EarlyReleaseQuitsNothingAndFadesTheCapsule) {
    Guarded g;
    g.down();
    g.advance(300ms);
    EXPECT_TRUE(g.quitGuard.keyUp(key::q));
    EXPECT_TRUE(g.idle());
    // The capsule stays for 550 ms after the release, here 549 + 1, and so outlives the moment at
    // which the hold would have ended.
    g.advance(549ms);
    EXPECT_TRUE(g.quitGuard.hud().visible());
    g.advance(1ms);
    EXPECT_FALSE(g.quitGuard.hud().visible());
    // Well past the 600 ms of the first press, which shows that the release also called off the
    // hold.
    g.advance(1s);
    EXPECT_TRUE(g.world().terminated.empty());
}

TEST(QuitGuard, ReleasingCommandFirstQuitsNothing) {
    Guarded g;
    g.down();
    // Only the flags change and no event reaches the guard, so it finds the release when the hold
    // time ends.
    g.tap.flags = 0;
    g.advance(600ms);
    EXPECT_TRUE(g.idle());
    EXPECT_TRUE(g.world().terminated.empty());

    // Or a Q repeat without Command comes first: it passes and resets the guard.
    Guarded h;
    h.down();
    platform::KeyEvent q{platform::KeyEventKind::Down, key::q, 0, true, "q"};
    EXPECT_FALSE(h.quitGuard.keyDown(q.code, q.flags, &q));
    EXPECT_TRUE(h.idle());
}

TEST(QuitGuard, BlockSwallowsEveryCmdQAndShowsOncePerPress) {
    Guarded g;
    g.quitGuard.setMode(QuitGuard::Mode::block);
    EXPECT_EQ(g.defaults.string("quitGuardMode"), "block");
    EXPECT_TRUE(g.down());
    EXPECT_EQ(g.quitGuard.hud().message(), "Super+Q blocked for TextEdit");
    // The capsule lasts 1100 ms from the first press, here 1000 + 100. Had the repeat at 1000
    // restarted it, it would show until 2100.
    g.advance(1000ms);
    EXPECT_TRUE(g.down(true));
    g.advance(100ms);
    EXPECT_FALSE(g.quitGuard.hud().visible()) << "a repeat does not show it again";
    EXPECT_TRUE(g.quitGuard.keyUp(key::q));
    // The first key up cleared the mark, so a second one is no longer the guard's.
    EXPECT_FALSE(g.quitGuard.keyUp(key::q));

    // A second press within 1.1 s restarts the capsule's time.
    g.down();
    g.quitGuard.keyUp(key::q);
    g.advance(1000ms);
    g.down();
    // Counted from the first of these two presses this is 2000 ms, past its end at 1100; the
    // second press, at 1000, moved the end to 2100.
    g.advance(1000ms);
    EXPECT_TRUE(g.quitGuard.hud().visible());
    g.advance(100ms);
    EXPECT_FALSE(g.quitGuard.hud().visible());
    EXPECT_TRUE(g.world().terminated.empty());
}

TEST(QuitGuard, WhichPressesAreCmdQ) {
    struct Case { platform::KeyCode code; platform::ModifierFlags flags; std::string chars; bool guarded; };
    // The typed character goes before the key code, and its case does not matter. Caps Lock is
    // ignored, while Shift, Option or Control makes it another shortcut that passes.
    for (auto c : std::initializer_list<Case>{{key::q, mod::command, "q", true},
                                              {key::q, mod::command, "", true},
                                              {key::q, mod::command | mod::capsLock, "Q", true},
                                              {key::q, mod::command | mod::shift, "q", false},
                                              {key::q, mod::command | mod::option, "q", false},
                                              {key::q, mod::command | mod::control, "q", false},
                                              // Another layout: the key that types "q" counts, code 12 does not.
                                              {key::a, mod::command, "q", true},
                                              {key::q, mod::command, "a", false}}) {
        Guarded g;
        platform::KeyEvent e{platform::KeyEventKind::Down, c.code, c.flags, false, c.chars};
        EXPECT_EQ(g.quitGuard.keyDown(e.code, e.flags, &e), c.guarded) << c.code << " " << c.flags << " " << c.chars;
    }
}

TEST(QuitGuard, ExcludedApplicationsGetTheirCmdQ) {
    Guarded g;
    // Commas, spaces and tabs all separate entries, and case is ignored, so the second entry
    // matches com.apple.TextEdit.
    g.quitGuard.setExcludedText("com.example.one,  COM.APPLE.TEXTEDIT\tother");
    EXPECT_FALSE(g.down());
    EXPECT_TRUE(g.idle());
    // An application whose bundle id is not known cannot be excluded, so it stays guarded.
    EXPECT_FALSE(g.quitGuard.isExcluded(std::nullopt));
    EXPECT_FALSE(g.quitGuard.isExcluded(std::string()));
    // Runs of separators give no empty entries, and "A" becomes a second "a", which is dropped.
    EXPECT_EQ(switcher::parseExclusionList("a, b  A,,c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(QuitGuard, OwnCmdQQuitsTheProgramAfterTheHold) {
    Guarded g;
    bool quit = false;
    // The program's own pid goes through this callback and not through the desktop's terminate, so
    // terminated stays empty below.
    g.quitGuard.quitProgram = [&] { quit = true; };
    g.world().addApp(g.world().selfPid, "com.corvantis.larkspin", "Brisklet");
    g.world().front = g.world().selfPid;
    g.down();
    g.advance(600ms);
    EXPECT_TRUE(quit);
    EXPECT_TRUE(g.world().terminated.empty());
}

TEST(QuitGuard, WithoutAFrontApplicationTheHoldQuitsNobody) {
    Guarded g;
    g.world().front.reset();
    // The press is swallowed even with nobody in front; the hold then runs out with no pid to quit
    // and just hides the capsule.
    EXPECT_TRUE(g.down());
    EXPECT_EQ(g.quitGuard.hud().message(), "Hold Super+Q to quit this app");
    g.advance(600ms);
    EXPECT_TRUE(g.world().terminated.empty());
    EXPECT_FALSE(g.quitGuard.hud().visible());
}

TEST(QuitGuard, AnotherKeyOrResetReturnsToIdle) {
    Guarded g;
    g.down();
    platform::KeyEvent other{platform::KeyEventKind::Down, key::w, mod::command, false, "w"};
    EXPECT_FALSE(g.quitGuard.keyDown(other.code, other.flags, &other));
    EXPECT_TRUE(g.held()) << "another key leaves a hold of Q alone";
    // The mode was already hold: setting it resets the guard even when nothing changes, and hides
    // the capsule at once, without the 550 ms of an early release.
    g.quitGuard.setMode(QuitGuard::Mode::hold);
    EXPECT_TRUE(g.idle());
    EXPECT_FALSE(g.quitGuard.hud().visible());
    g.advance(1s);
    EXPECT_TRUE(g.world().terminated.empty());
}

TEST(QuitGuardCapsule, PlacementAndSize) {
    // 12% of the visible height above its bottom, but at least 56 points.
    auto a = switcher::QuitGuardHUD::placement({180, 36}, {0, 0, 1440, 900});
    // y grows downwards. 12% of 900 is 108, above the minimum of 56, so the bottom edge is at 792.
    EXPECT_EQ(a.y + a.height, 900 - 108);
    EXPECT_EQ(a.x, (1440 - 180) / 2.0);
    auto b = switcher::QuitGuardHUD::placement({180, 36}, {100, 50, 400, 300});
    // 12% of 300 is only 36, so the minimum of 56 applies. The visible area ends at 50 + 300 =
    // 350, which puts the bottom edge at 294.
    EXPECT_EQ(b.y + b.height, 350 - 56);

    Guarded g;
    g.world().screens = {};
    g.world().addScreen({0, 0, 1440, 900}, {0, 0, 1440, 900});
    g.down();
    EXPECT_EQ(g.quitGuard.hud().frame().width, 180);
    EXPECT_EQ(g.quitGuard.hud().frame().height, 36);
}

}  // namespace
}  // namespace switcher_tests
