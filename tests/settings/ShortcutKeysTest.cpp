// The shortcuts as the keyboard hub offers them keys: bound shortcuts run and are swallowed,
// modifier double taps become shortcuts, and the bound shortcuts are what the hook grabs.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/DesktopNeeds.h"
#include "base/Log.h"
#include "keyboard/KeyboardRuntime.h"
#include "settings/ShortcutField.h"
#include "settings/SettingsRuntime.h"
#include "support/TestDesktop.h"

namespace {

namespace key = platform::key;
namespace mod = platform::modifier;
using Log = std::vector<std::string>;

// Holds the keyboard while `holding`, as a switching session does.
struct Holder : keyboard::KeyStage {
    // Both answers of the stage come from this flag, so it takes keys exactly while it claims the
    // keyboard.
    bool holding = false;
    bool holdsKeyboard() const override { return holding; }
    bool keyDown(const platform::KeyEvent&) override { return holding; }
};

// The simulated desktop is the first base, so its scheduler, defaults and keyboard tap exist
// before the members that use them. The settings get a pointer to the keyboard's hub, which is why
// the keyboard is declared before them and destroyed after them.
struct Keys : testing_support::TestDesktop, ::testing::Test {
    keyboard::KeyboardRuntime keyboard{app::keyboardNeeds(scheduler, defaults, desktop)};
    settings::SettingsRuntime settings{{scheduler, defaults, &keyboard.hub}};
    platform::sim::SimKeyboardTap& tap = sim.keyboardTap;
    Holder holder;
    Log ran;

    Keys() {
        // The left half as snapping adds it: bound by default.
        settings.catalogue.add({.id = "left", .title = "Left half", .defaultShortcut = "cmd+opt+left"});
        // Neither this action nor "awake" has a default shortcut, so each test binds what it
        // needs; running one leaves its name in `ran`.
        settings.catalogue.add({.id = "palette", .run = [this](const settings::ActionArgs&) { ran.push_back("palette"); }});
        settings.catalogue.add({.id = "awake", .run = [this](const settings::ActionArgs&) { ran.push_back("awake"); }});
        keyboard.hub.add(keyboard::Stage::switcher, holder);
        keyboard.hub.start();
    }
    // The holder is a later member than the keyboard and is destroyed first, so it has to leave
    // the hub while both still exist.
    ~Keys() override { keyboard.hub.remove(holder); }

    // A modifier sends flag changes rather than key presses: the flag appears, then disappears,
    // with the same key code both times. Two calls make a double tap.
    void tapCommand() {
        tap.setFlags(mod::command, key::command);
        tap.setFlags(0, key::command);
    }
};

// The result of press tells whether the key was swallowed. Ctrl+A differs from the bound chord by
// one modifier, so it passes through and adds nothing to `ran`.
TEST_F(Keys, BoundShortcutsRunAndAreSwallowed) {
    settings.preferences.setShortcut("awake", "ctrl+opt+a");
    EXPECT_TRUE(tap.press(key::a, mod::control | mod::option));
    EXPECT_FALSE(tap.press(key::a, mod::control)) << "an unbound key reaches the application";
    EXPECT_EQ(ran, Log{"awake"});
}

TEST_F(Keys, ModifierDoubleTaps) {
    settings.preferences.setShortcut("palette", "cmd+cmd");
    tapCommand();
    EXPECT_TRUE(ran.empty()) << "one tap is no double tap";
    tapCommand();
    EXPECT_EQ(ran, Log{"palette"});

    SCOPED_TRACE("an action with a double tap of its own");
    ran.clear();
    // The palette gives up the double tap first, since two actions with the same shortcut would
    // clash and neither would be bound.
    settings.preferences.setShortcut("palette", "");
    settings.preferences.setShortcut("dictate", "cmd+cmd");
    // A function entered here under the action's id runs on its double tap, so the fixture needs
    // no catalogue entry with a run for "dictate".
    settings.shortcutKeys->doubleTapRuns["dictate"] = [this] { ran.push_back("dictation toggle"); };
    tapCommand();
    tapCommand();
    EXPECT_EQ(ran, Log{"dictation toggle"});
}

// Each case spoils the pair between its two taps and then undoes its own change, so that the next
// case starts from the same state.
TEST_F(Keys, DoubleTapsThatDoNotCount) {
    settings.preferences.setShortcut("palette", "cmd+cmd");
    struct Case {
        const char* name;
        std::function<void(Keys&)> between;  // runs between the two taps
        std::function<void(Keys&)> after;    // undoes it
    };
    for (auto& c : std::initializer_list<Case>{
             {"a key between the taps", [](Keys& k) { k.tap.press(key::a, 0); }, [](Keys&) {}},
             {"a shortcut is recorded", [](Keys& k) { k.keyboard.hub.setRecordingShortcut(true); },
              [](Keys& k) { k.keyboard.hub.setRecordingShortcut(false); }},
             {"a session holds the keyboard", [](Keys& k) { k.holder.holding = true; },
              [](Keys& k) { k.holder.holding = false; }},
         }) {
        SCOPED_TRACE(c.name);
        ran.clear();
        tapCommand();
        c.between(*this);
        tapCommand();
        c.after(*this);
        EXPECT_TRUE(ran.empty());
        // The second tap of a spoiled pair could otherwise count as the first tap of the next
        // case.
        settings.shortcutKeys->gesture.reset();
    }
}

TEST_F(Keys, TheBoundShortcutsAreGrabbedButNotTheirDoubleTaps) {
    using platform::KeyChord;
    // Looks in the list the tap holds at the moment of the call, so the same helper sees the grabs
    // change after each new binding.
    auto offered = [this](KeyChord chord) { return std::ranges::find(tap.offered, chord) != tap.offered.end(); };
    const KeyChord ctrlOptA{key::a, mod::control | mod::option}, ctrlOptS{key::s, mod::control | mod::option};
    settings.preferences.setShortcut("awake", "ctrl+opt+a");
    settings.preferences.setShortcut("palette", "cmd+cmd");
    EXPECT_TRUE(offered(ctrlOptA));
    settings.preferences.setShortcut("awake", "ctrl+opt+s");
    EXPECT_TRUE(offered(ctrlOptS));
    EXPECT_FALSE(offered(ctrlOptA)) << "a changed binding is grabbed anew";
    // A double tap carries no modifier flags, so it would show up here as a chord with modifiers
    // == 0.
    EXPECT_FALSE(std::ranges::any_of(tap.offered, [](KeyChord c) { return c.modifiers == 0; }))
        << "a double tap is seen without a grab";
}

TEST_F(Keys, AShortcutAnotherProgramHoldsIsLoggedOnceAndNamedInItsField) {
    Log logged;
    // The sink keeps just the lines about held shortcuts, so other log output cannot upset the
    // exact comparison at the end. It refers to the local `logged` and has to be taken out before
    // the test returns.
    base::setLogSink([&](const std::string& line) {
        if (line.find("held by") != std::string::npos) logged.push_back(line);
    });
    // Ctrl+Alt+A is held from the start as well, but no action uses it until "awake" is bound to
    // it further down, so its log line comes last.
    tap.heldElsewhere = {{key::leftArrow, mod::command | mod::option}, {key::a, mod::control | mod::option}};
    settings::ShortcutFieldModel left(settings.preferences, "left"), right(settings.preferences, "right");
    settings::ShortcutFieldModel palette(settings.preferences, "palette",
                                         settings::ShortcutFieldModel::Style::PaletteControl);
    // The fixture already started the hub and offered left's chord before it was marked as held,
    // so the keys must be offered again for the refusal to be noticed.
    keyboard.hub.refreshOfferedKeys();
    EXPECT_EQ(left.message(), "Super+Alt+Left is held by another program");
    // "right" has no shortcut in this fixture's catalogue, so there is nothing to report for it.
    EXPECT_FALSE(right.message());

    // The grabs are remade around a recording: the field follows, the log does not repeat.
    keyboard.hub.setRecordingShortcut(true);
    EXPECT_FALSE(left.message()) << "nothing is grabbed while recording";
    keyboard.hub.setRecordingShortcut(false);
    EXPECT_EQ(left.message(), "Super+Alt+Left is held by another program");

    // The palette takes the held combination once left gives it up: the message moves too.
    settings.preferences.setShortcut("left", "ctrl+opt+left");
    settings.preferences.setShortcut("palette", "opt+cmd+left");
    EXPECT_FALSE(left.message());
    // The palette's style ends the message with a full stop, the row style does not.
    EXPECT_EQ(palette.message(), "Super+Alt+Left is held by another program.");
    settings.preferences.setShortcut("awake", "ctrl+opt+a");
    // Super+Alt+Left was refused again after the recording and for the palette, yet it stands here
    // once. Ctrl+Alt+A is a different combination and gets its own line.
    EXPECT_EQ(logged, (Log{"larkspin: keyboard: Super+Alt+Left is held by another program",
                           "larkspin: keyboard: Ctrl+Alt+A is held by another program"}));
    base::setLogSink(nullptr);
}

}  // namespace
