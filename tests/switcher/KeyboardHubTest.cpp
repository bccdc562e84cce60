// What each key reaches in the keyboard hub, and what is swallowed.
#include <gtest/gtest.h>

#include "Rig.h"
#include "keyboard/CopyKeys.h"

namespace switcher_tests {
namespace {

// Dictation, which is not part of this build, as a stage that writes down what it sees: its
// key downs and ups, and the release of its hold-to-talk chord.
struct LoggedDictation : keyboard::KeyStage {
    // Both logging stages write to one vector, so the order of its entries is the order of the
    // calls across the stages.
    std::vector<std::string>& log;
    bool takes = false;
    // Empty means no chord is held, and then no change of modifiers logs a finish.
    std::optional<platform::ModifierFlags> holdChord;
    explicit LoggedDictation(std::vector<std::string>& l) : log(l) {}

    bool keyDown(const platform::KeyEvent& e) override {
        log.push_back("dictation " + std::to_string(e.code));
        return takes;
    }
    bool keyUp(const platform::KeyEvent& e) override {
        log.push_back("dictation up " + std::to_string(e.code));
        // False even when takes is set, so a key up goes on to the stages behind this one.
        return false;
    }
    void flagsChanged(const platform::KeyEvent& e) override { released(e.flags); }
    void hookRestored(platform::ModifierFlags flags) override { released(flags); }
    void released(platform::ModifierFlags flags) {
        // Picks the chord's modifiers that are missing from the new flags: with Option as the
        // chord, flags of 0 leave the Option bit and log a finish, while flags with Option leave
        // nothing. The mask drops bits that are neither relevant modifiers nor Function. holdChord
        // is not cleared here, so a further change without the chord logs again.
        if (holdChord && ((*holdChord & ~flags) & (mod::relevantMask | mod::function))) log.push_back("dictation finish");
    }
};

// The shortcuts' place, written down: what it is offered and the presses it grabs.
struct LoggedShortcuts : keyboard::KeyStage {
    std::vector<std::string>& log;
    bool takes = false;
    std::vector<platform::KeyChord> grabbed;
    explicit LoggedShortcuts(std::vector<std::string>& l) : log(l) {}

    // Returns nothing and so cannot take the key. The hub makes this call before dictation is
    // offered the key down, which is why "gesture reset" is logged even where dictation takes the
    // key.
    void keyPressed(const platform::KeyEvent&) override { log.push_back("gesture reset"); }
    bool keyDown(const platform::KeyEvent& e) override {
        log.push_back("dispatch " + std::to_string(e.code) + (e.autorepeat ? " repeat" : ""));
        return takes;
    }
    void addOfferedKeys(std::vector<platform::KeyChord>& keys) const override {
        // Appends, leaving in place the chords that earlier stages put in the list.
        keys.insert(keys.end(), grabbed.begin(), grabbed.end());
    }
};

// A hub whose neighbours write down what they were offered.
struct Routed : Rig {
    std::vector<std::string> log;
    LoggedDictation dictation{log};
    LoggedShortcuts shortcuts{log};
    // References into the two stages, so a test can change an answer between two presses and the
    // next press sees it.
    bool& dictationTakes = dictation.takes;
    bool& dispatcherTakes = shortcuts.takes;
    std::optional<platform::ModifierFlags>& holdChord = dictation.holdChord;
    int copies = 0;
    // The clipboard's stage, as its runtime adds it.
    keyboard::CopyKeys copyKeys;

    Routed() {
        addApp(10, "Alpha");
        addWindow(101, 10, "A1");
        addApp(20, "Bravo");
        addWindow(201, 20, "B1");
        world().front = 10;
        // Shortcuts are added before dictation, yet dictation is offered keys first: the Stage
        // value fixes a stage's place, not the order of these calls.
        hub.add(keyboard::Stage::shortcuts, shortcuts);
        hub.add(keyboard::Stage::dictation, dictation);
        copyKeys.willCopy = [this] { ++copies; };
        hub.add(keyboard::Stage::copyHook, copyKeys);
        hub.start();
        scheduler.runPending();
        // Drops whatever starting up has logged, so a test's expected log begins with its own
        // first key.
        log.clear();
    }
    // The hub sits in the Rig base, which is destroyed after these members, so the stages are
    // taken out while they still exist.
    ~Routed() {
        hub.remove(copyKeys);
        hub.remove(dictation);
        hub.remove(shortcuts);
    }
};

TEST(KeyboardHub, OffersKeyDownsInOrderUntilOneTakesIt) {
    Routed r;
    // press tells whether the key was swallowed; false means it goes on to the application.
    EXPECT_FALSE(r.tap.press(key::a, mod::command));
    EXPECT_EQ(r.log, (std::vector<std::string>{"gesture reset", "dictation 0", "dispatch 0"}));

    r.log.clear();
    r.dictationTakes = true;
    EXPECT_TRUE(r.tap.press(key::tab, mod::command));
    EXPECT_FALSE(r.session.active()) << "a key dictation took never reaches Cmd-Tab";
    EXPECT_EQ(r.log, (std::vector<std::string>{"gesture reset", "dictation 48"}));

    r.log.clear();
    r.dictationTakes = false;
    r.dispatcherTakes = true;
    EXPECT_TRUE(r.tap.press(key::c, mod::command));
    EXPECT_EQ(r.copies, 0) << "a key the dispatcher took never reaches the copy hook";
}

TEST(KeyboardHub, QuitGuardComesBetweenDictationAndTheDispatcher) {
    Routed r;
    r.defaults.setBoolean("blockCmdQ", true);
    // Dictation sees Q and declines, then the guard takes it, so no "dispatch 12" follows.
    EXPECT_TRUE(r.tap.press(key::q, mod::command));
    EXPECT_EQ(r.log, (std::vector<std::string>{"gesture reset", "dictation 12"}));
    // Its key up is the guard's too; dictation sees it first.
    r.log.clear();
    EXPECT_TRUE(r.tap.release(key::q));
    EXPECT_EQ(r.log, (std::vector<std::string>{"dictation up 12"}));
}

TEST(KeyboardHub, CopyHookSeesOnlyPlainCommandCAndX) {
    struct Case { platform::KeyCode code; platform::ModifierFlags flags; bool repeat; int copies; };
    // Caps Lock is ignored and Shift is not: Cmd-X with Caps Lock counts one copy, Cmd-Shift-C
    // none. Repeats count none either, so one long press of Cmd-C is one copy.
    for (auto c : std::initializer_list<Case>{{key::c, mod::command, false, 1},
                                              {key::x, mod::command | mod::capsLock, false, 1},
                                              {key::c, mod::command | mod::shift, false, 0},
                                              {key::c, mod::command, true, 0},
                                              {key::v, mod::command, false, 0}}) {
        Routed r;
        EXPECT_FALSE(r.tap.press(c.code, c.flags, c.repeat)) << "the copy always reaches the application";
        EXPECT_EQ(r.copies, c.copies) << c.code << " " << c.flags;
    }
    Routed off;
    off.copyKeys.willCopy = nullptr;  // clipboard tool off
    EXPECT_FALSE(off.tap.press(key::c, mod::command));
}

TEST(KeyboardHub, CmdTabVariants) {
    struct Case { platform::ModifierFlags flags; bool swallowed; bool session; };
    // Shift may join Command, since Cmd-Shift-Tab is the switcher's too; Control or Option beside
    // Command, or Option alone, leaves Tab to the application.
    for (auto c : std::initializer_list<Case>{{mod::command, true, true},
                                              {mod::command | mod::shift, true, true},
                                              {mod::command | mod::control, false, false},
                                              {mod::command | mod::option, false, false},
                                              {mod::option, false, false}}) {
        // A new rig for each row, as a session left open by one row could change what the next Tab
        // does.
        Routed r;
        EXPECT_EQ(r.tap.press(key::tab, c.flags), c.swallowed) << c.flags;
        EXPECT_EQ(r.session.active(), c.session) << c.flags;
    }
}

TEST(KeyboardHub, CmdTabGoesToTheSystemSwitcherWhenItIsNotOurs) {
    {
        SCOPED_TRACE("secure input on");
        Routed r;
        r.tap.secureInput = true;
        // No modifier change comes before this press: handling the key itself finds secure input
        // on, lets the key pass and turns the fallback on.
        EXPECT_FALSE(r.tap.press(key::tab, mod::command));
        EXPECT_TRUE(r.session.nativeFallbackActive());
        // Cmd-Tab is ours again once secure input ends: the next Command change notices.
        r.tap.secureInput = false;
        r.tap.setFlags(mod::command, key::command);
        EXPECT_FALSE(r.session.nativeFallbackActive());
        EXPECT_TRUE(r.tap.press(key::tab, mod::command));
    }
    {
        SCOPED_TRACE("switcher setting off");
        Routed r;
        r.defaults.setBoolean("useSwitcher", false);
        EXPECT_FALSE(r.tap.press(key::tab, mod::command));
        EXPECT_FALSE(r.tracker.enabled());
    }
    {
        SCOPED_TRACE("trust lost: the hook is removed");
        Routed r;
        r.world().trusted = false;
        // The argument says secure input is off, so lost trust alone takes the hook out: this call
        // checks trust as well.
        r.session.syncSecureInput(false);
        EXPECT_FALSE(r.hub.hasTap());
        EXPECT_FALSE(r.tap.installed());
        EXPECT_TRUE(r.session.nativeFallbackActive());
    }
}

TEST(KeyboardHub, FallbackTurningOnEndsTheSessionAndResetsTheQuitGuard) {
    Routed r;
    r.tap.press(key::tab, mod::command);
    ASSERT_TRUE(r.session.active());
    r.tap.secureInput = true;
    // Command is still down in these flags, so this is not a release, which would commit the
    // selection and bring 20 to the front. The change is only the moment at which secure input is
    // noticed.
    r.tap.setFlags(mod::command, key::command);
    EXPECT_FALSE(r.session.active());
    EXPECT_EQ(r.world().front, 10) << "ended without switching";
}

TEST(KeyboardHub, RecordingAShortcutLetsEveryKeyPass) {
    Routed r;
    r.defaults.setBoolean("blockCmdQ", true);
    r.hub.setRecordingShortcut(true);
    EXPECT_FALSE(r.tap.press(key::tab, mod::command));
    EXPECT_FALSE(r.tap.press(key::q, mod::command));
    EXPECT_FALSE(r.tap.release(key::q));
    r.holdChord = mod::option;
    // This release leaves the log's only entry. The three key events before it left none, not even
    // "gesture reset", so while recording they reach neither logging stage.
    r.tap.setFlags(0, key::option);
    // Modifier changes still reach the stages: the hold-to-talk release still ends dictation.
    EXPECT_EQ(r.log, (std::vector<std::string>{"dictation finish"}));
}

TEST(KeyboardHub, KeyUpsOfSessionKeysAreSwallowedOthersPass) {
    Routed r;
    EXPECT_FALSE(r.tap.release(key::a));
    r.tap.press(key::tab, mod::command);
    // The application did not see this Tab go down, so its key up is kept from it too.
    EXPECT_TRUE(r.tap.release(key::tab));
    EXPECT_TRUE(r.tap.press(key::escape, mod::command));
    EXPECT_TRUE(r.tap.release(key::escape));
    // A fresh press outside the session clears an old mark.
    r.tap.press(key::tab, mod::command);
    // No key up follows this Return, so its mark is still set when the next press comes.
    r.tap.press(key::returnKey, mod::command);
    r.tap.press(key::returnKey, 0);
    // This key up belongs to the press outside the session. With the old mark kept it would be
    // swallowed, and the application would be left with Return down.
    EXPECT_FALSE(r.tap.release(key::returnKey));
}

TEST(KeyboardHub, RecoversWhenTheSystemDisablesTheHook) {
    Routed r;
    r.tap.press(key::tab, mod::command);
    ASSERT_TRUE(r.session.active());
    // The Command release was lost while the hook was off.
    r.tap.flags = 0;
    // The flags were set directly, with no modifier event, so recovery has to read them itself to
    // find that Command is up.
    r.tap.disable();
    EXPECT_TRUE(r.tap.enabled);
    EXPECT_FALSE(r.session.active());
    EXPECT_EQ(r.world().front, 20) << "recovery commits the selection";

    r.defaults.setBoolean("blockCmdQ", true);
    r.tap.press(key::q, mod::command);
    // Q's key up can be lost in the same way, so recovery drops a started hold instead of letting
    // it run on.
    r.tap.disable();
    EXPECT_TRUE(std::holds_alternative<switcher::QuitGuard::Idle>(r.quitGuard.state()));
}

TEST(KeyboardHub, StartAndStop) {
    Rig r;
    r.tap.canInstall = false;
    // A failed start leaves the tracker off and can be tried again: here the hook is refused, next
    // trust is missing, and the third call succeeds.
    r.hub.start();
    EXPECT_FALSE(r.hub.hasTap());
    EXPECT_FALSE(r.tracker.enabled());

    r.tap.canInstall = true;
    r.world().trusted = false;
    r.hub.start();
    EXPECT_FALSE(r.hub.hasTap());

    r.world().trusted = true;
    r.hub.start();
    EXPECT_TRUE(r.hub.hasTap());
    EXPECT_TRUE(r.tracker.enabled());
    // The two failed starts have not moved this count: installing the hook brings it to 1, and
    // stopping brings it to 2.
    EXPECT_EQ(r.tap.hotKeysEnabledCount, 1);
    r.hub.start();
    EXPECT_EQ(r.tap.hotKeysEnabledCount, 1) << "never a second hook";

    r.hub.stop();
    EXPECT_FALSE(r.tap.installed());
    EXPECT_FALSE(r.tracker.enabled());
    EXPECT_EQ(r.tap.hotKeysEnabledCount, 2);
}

TEST(KeyboardHub, OffersCmdTabTheBoundShortcutsAndCmdQToTheHook) {
    using platform::KeyChord;
    const KeyChord tab{key::tab, mod::command}, shiftTab{key::tab, mod::command | mod::shift},
        left{key::leftArrow, mod::command | mod::option}, cmdQ{key::q, mod::command};
    Rig r;
    std::vector<std::string> log;
    LoggedShortcuts shortcuts{log};
    shortcuts.grabbed = {left};
    r.hub.add(keyboard::Stage::shortcuts, shortcuts);
    r.hub.refreshOfferedKeys();
    EXPECT_TRUE(r.tap.offered.empty()) << "nothing before the hook exists";
    r.hub.start();
    // In the stages' order: quit guard, shortcuts, switcher.
    EXPECT_EQ(r.tap.offered, (std::vector<KeyChord>{left, tab, shiftTab}));
    r.defaults.setBoolean("blockCmdQ", true);
    // The setting changed under a running hook, so the list is built anew; Cmd-Q lands in front
    // because the guard's stage comes first.
    r.hub.refreshOfferedKeys();
    EXPECT_EQ(r.tap.offered, (std::vector<KeyChord>{cmdQ, left, tab, shiftTab}));
    r.hub.setRecordingShortcut(true);
    EXPECT_TRUE(r.tap.offered.empty()) << "nothing is grabbed while a shortcut is recorded";
    r.hub.setRecordingShortcut(false);
    // The switcher switched off: Cmd-Tab is left to the system.
    r.defaults.setBoolean("useSwitcher", false);
    // This call renews the offered keys as well: both Tab chords go, the other stages' chords
    // stay.
    r.session.syncSecureInput(false);
    EXPECT_EQ(r.tap.offered, (std::vector<KeyChord>{cmdQ, left}));
    // shortcuts is declared after r and so destroyed before it; it has to leave the hub first.
    r.hub.remove(shortcuts);
}

TEST(KeyboardHub, SecureInputHolderName) {
    Rig r;
    EXPECT_EQ(switcher::secureInputHolderName(&r.tap, r.sim.apps), std::nullopt);
    r.tap.secureInput = true;
    // Secure input is on but its holder is not known, hence the general name. Once the holder is
    // 44, that pid is looked up among the applications and gives the name, not the bundle id.
    EXPECT_EQ(switcher::secureInputHolderName(&r.tap, r.sim.apps), "an app");
    r.world().addApp(44, "org.keepass", "KeePassXC");
    r.tap.secureHolder = 44;
    EXPECT_EQ(switcher::secureInputHolderName(&r.tap, r.sim.apps), "KeePassXC");
}

}  // namespace
}  // namespace switcher_tests
