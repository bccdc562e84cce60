/*
 * Follows a shortcut from the keys a user presses to the text that is stored and the message shown
 * beneath the field. A recorder asks the coordinator to start; the coordinator installs the
 * monitors and raises the hub flag, and key, mouse and focus events come back through the
 * monitors' callbacks. At most one recorder is active at a time. The tests play the system by
 * calling those callbacks themselves. The later tests cover the field's messages and the editing
 * of bundle lists as text.
 */
#include <gtest/gtest.h>

#include "ModifierFlags.h"
#include "base/Clock.h"
#include "base/Defaults.h"
#include "FakeTools.h"
#include "settings/BundleList.h"
#include "settings/Preferences.h"
#include "settings/ShortcutField.h"
#include "settings/ShortcutRecorder.h"
#include "settings/ShortcutRecorderCoordinator.h"
#include "settings/Toolbox.h"

using settings::ShortcutRecorder;
using settings::ShortcutRecorderCoordinator;

namespace {
using namespace settings_test;

platform::KeyEvent keyEvent(platform::KeyCode code, std::uint64_t flags = 0) {
    platform::KeyEvent e;
    e.code = code;
    e.flags = flags;
    return e;
}

// Keeps the callbacks it is given so that a test can call them as if the event had happened. They
// are empty while nothing is recording, and calling an empty std::function throws, so start a
// recording first.
struct FakeMonitors : settings::RecordingMonitors {
    std::function<void(const platform::KeyEvent&)> keyDown;
    std::function<void()> mouseDown, focusLost;
    int installs = 0, removals = 0;
    void install(std::function<void(const platform::KeyEvent&)> k, std::function<void()> m,
                 std::function<void()> f) override {
        keyDown = std::move(k), mouseDown = std::move(m), focusLost = std::move(f);
        ++installs;
    }
    void remove() override {
        keyDown = nullptr, mouseDown = nullptr, focusLost = nullptr;
        ++removals;
    }
    // install and remove set or clear the three callbacks together, so one of them can stand for
    // all.
    bool installed() const { return static_cast<bool>(keyDown); }
};

// The coordinator keeps using the clock and the monitors, so both are declared before it and
// outlive it.
struct Recording : ::testing::Test {
    base::ManualClock clock;
    FakeMonitors monitors;
    ShortcutRecorderCoordinator coordinator{clock};
    bool hubRecording = false;

    void SetUp() override {
        coordinator.setMonitors(&monitors);
        coordinator.setHubRecording = [this](bool on) { hubRecording = on; };
    }

    struct Control {
        std::string value;
        // Starts with text so that a message cleared to "" can be told from one that was never
        // written.
        std::string message = "untouched";
        std::function<std::optional<std::string>(const std::string&)> validate;
        // Declared last and so destroyed first, while the value and message its hooks point to
        // still exist.
        std::unique_ptr<ShortcutRecorder> recorder;
    };
    std::unique_ptr<Control> control(std::string initial = "") {
        auto c = std::make_unique<Control>();
        c->value = std::move(initial);
        // The hooks keep the address of the Control itself, which stays the same when the
        // unique_ptr is returned to the test.
        auto* raw = c.get();
        c->recorder = std::make_unique<ShortcutRecorder>(
            coordinator, ShortcutRecorder::Hooks{[raw] { return raw->value; },
                                                 [raw](const std::string& v) { raw->value = v; },
                                                 [raw](const std::string& t) -> std::optional<std::string> {
                                                     // With no validator set, any text is accepted.
                                                     return raw->validate ? raw->validate(t) : std::nullopt;
                                                 },
                                                 [raw](const std::string& m) { raw->message = m; }});
        return c;
    }
};

TEST_F(Recording, OneRecordingAtATimeAndTheHubFlagFollows) {
    auto first = control(), second = control();
    first->recorder->fieldClicked();
    EXPECT_TRUE(first->recorder->recording());
    EXPECT_TRUE(hubRecording);
    EXPECT_TRUE(monitors.installed());

    // Starting the second recorder ends the first without a stop from the test, and the first
    // keeps its value.
    second->recorder->fieldClicked();
    EXPECT_FALSE(first->recorder->recording());
    EXPECT_TRUE(second->recorder->recording());
    EXPECT_EQ(coordinator.activeId(), second->recorder->id());

    // A stale stop leaves the current recording alone.
    coordinator.stop(first->recorder->id());
    EXPECT_TRUE(second->recorder->recording());

    monitors.keyDown(keyEvent(0, cmd | opt));
    // The recorder writes the modifiers in its own order, Option before Command, whatever order a
    // default was written in.
    EXPECT_EQ(second->value, "opt+cmd+a");
    EXPECT_EQ(first->value, "");
    EXPECT_FALSE(second->recorder->recording());
    EXPECT_FALSE(hubRecording);
    EXPECT_FALSE(monitors.installed());

    coordinator.stop();  // nothing active: still clears the flag, calls nothing
    EXPECT_FALSE(hubRecording);
}

TEST_F(Recording, KeysWhileRecording) {
    auto c = control("cmd+opt+left");
    // The recorder hands over text in its own order, so the comparison must say "opt+cmd+x";
    // "cmd+opt+x" would never match.
    c->validate = [](const std::string& t) -> std::optional<std::string> {
        if (t == "opt+cmd+x") return "Already used by Cut thing.";
        return std::nullopt;
    };
    struct Case {
        const char* name;
        platform::KeyEvent event;
        std::string value;
        bool stillRecording;
        std::string message;
    };
    // A refused key leaves the old value, shows the reason and goes on recording, so the user can
    // try again. Esc and Delete have their special meaning only without modifiers: Esc ends with
    // the value unchanged, Delete ends with it empty. A function key is accepted alone, a letter
    // is not.
    const Case cases[] = {
        {"a letter alone is refused", keyEvent(0), "cmd+opt+left", true, std::string(ShortcutRecorder::kNeedsModifierMessage)},
        {"a reserved combination", keyEvent(13, cmd), "cmd+opt+left", true,
         "Super+W is reserved by the system for Close Window. Add Alt or Ctrl."},
        {"the creator refuses", keyEvent(7, cmd | opt), "cmd+opt+left", true, "Already used by Cut thing."},
        {"a text console's key", keyEvent(122, ctrl | opt), "cmd+opt+left", true,
         "Ctrl+Alt+F1 is reserved by the system for switching to a text console."},
        {"Esc cancels", keyEvent(53), "cmd+opt+left", false, ""},
        {"Command-Esc is a combination", keyEvent(53, cmd), "cmd+opt+left", true,
         std::string(ShortcutRecorder::kNeedsModifierMessage)},
        {"Delete clears", keyEvent(51), "", false, ""},
        {"a valid combination", keyEvent(124, ctrl | opt), "ctrl+opt+right", false, ""},
        {"a function key alone", keyEvent(96), "f5", false, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        c->value = "cmd+opt+left";
        c->recorder->fieldClicked();
        // An assertion that stops the test, because without a recording the keyDown callback below
        // would be empty.
        ASSERT_TRUE(c->recorder->recording());
        monitors.keyDown(k.event);
        EXPECT_EQ(c->value, k.value);
        EXPECT_EQ(c->recorder->recording(), k.stillRecording);
        EXPECT_EQ(c->message, k.message);
        // The refused rows are still recording at this point. Ending that here lets the next row
        // begin with a fresh click.
        coordinator.stop();
    }
}

TEST_F(Recording, AClickOnTheFieldEndsRecordingWithoutRestarting) {
    auto c = control();
    c->recorder->fieldClicked();
    // One click on the field arrives twice, first as a mouse-down through the monitor and then as
    // the field's own click action. The coordinator remembers whom the mouse-down cancelled. The
    // action at 100 ms is therefore ignored, while a click at 400 ms counts as new and starts
    // recording.
    monitors.mouseDown();  // the mouse-down of a click on the field itself
    EXPECT_FALSE(c->recorder->recording());
    EXPECT_EQ(coordinator.lastMouseCancel()->id, c->recorder->id());
    clock.set(std::chrono::milliseconds(100));
    c->recorder->fieldClicked();  // the click action of the same click
    EXPECT_FALSE(c->recorder->recording());
    clock.set(std::chrono::milliseconds(400));
    c->recorder->fieldClicked();
    EXPECT_TRUE(c->recorder->recording());
    monitors.focusLost();
    EXPECT_FALSE(c->recorder->recording());
}

TEST_F(Recording, PresetsAndClear) {
    auto c = control("cmd+opt+left");
    c->validate = [](const std::string& t) -> std::optional<std::string> {
        if (t == "cmd+cmd") return "taken";
        return std::nullopt;
    };
    c->recorder->fieldClicked();
    // A preset can be chosen during a recording: it is stored like a recorded combination and ends
    // the recording.
    c->recorder->choosePreset("opt+opt");
    EXPECT_EQ(c->value, "opt+opt");
    EXPECT_FALSE(c->recorder->recording());
    // A preset goes through the same validation. A refused one leaves "opt+opt" in place and shows
    // the validator's reason.
    c->recorder->choosePreset("cmd+cmd");
    EXPECT_EQ(c->value, "opt+opt");
    EXPECT_EQ(c->message, "taken");
    c->recorder->clear();
    EXPECT_EQ(c->value, "");
    EXPECT_EQ(c->message, "");
}

TEST_F(Recording, DisappearingEndsTheRecording) {
    auto c = control();
    c->recorder->fieldClicked();
    // Destroying the control destroys its recorder, which must end its own recording, or the hub
    // flag would stay on with nobody to clear it.
    c.reset();
    EXPECT_FALSE(coordinator.isRecording());
    EXPECT_FALSE(hubRecording);
}

// The factory makes placeholder modules so that tools can be switched on here. Preferences is
// built from the three members above it, so their order matters.
struct Fields : ::testing::Test {
    base::Defaults defaults;
    settings::Toolbox toolbox{defaults, [](settings::DesktopTool t) {
                                  return std::make_unique<settings::PlaceholderModule>(t);
                              }};
    settings::ActionCatalogue catalogue = settings_test::halvesCatalogue();
    settings::Preferences prefs{defaults, toolbox, catalogue};
    // Whether a tool's shortcut is bound depends on the tool being on, so a change of tools has to
    // rebuild the bindings before a message is read.
    void SetUp() override { toolbox.setOnChange([this] { prefs.refreshShortcuts(); }); }
};

TEST_F(Fields, MessagesUnderTheControl) {
    settings::ShortcutFieldModel right(prefs, "right"), palette(prefs, "palette",
                                                                 settings::ShortcutFieldModel::Style::PaletteControl);
    settings::ShortcutFieldModel clipboard(prefs, "tool.clipboard"), ocr(prefs, "ocr");
    EXPECT_EQ(ocr.placeholder(), "Record shortcut");
    EXPECT_EQ(clipboard.placeholder(), "Unassigned");
    EXPECT_FALSE(ocr.message());

    // validate judges a combination before it is stored and message() describes what is stored
    // already, so their wording differs. The palette style is shorter when refusing and ends its
    // messages with a full stop.
    EXPECT_EQ(right.validate("opt+cmd+left"),
              "Already used by Left half. Clear it there first or pick another shortcut.");
    EXPECT_EQ(palette.validate("opt+cmd+left"), "Already used by Left half.");

    prefs.setShortcut("right", "shift+a");
    prefs.setShortcut("palette", "shift+a");
    EXPECT_EQ(right.message(), "Invalid or reserved shortcut");
    EXPECT_EQ(palette.message(), "Invalid or reserved shortcut.");

    prefs.setShortcut("right", "ctrl+opt+f3");  // stored by hand: kept, binds nothing, and says why
    EXPECT_EQ(right.message(), "Ctrl+Alt+F3 is reserved by the system for switching to a text console.");

    prefs.setShortcut("right", "cmd+opt+left");  // edited outside the recorder: both stop working
    EXPECT_EQ(right.message(), "Already used by Left half");
    EXPECT_EQ(settings::ShortcutFieldModel(prefs, "left").message(), "Already used by Right half");

    prefs.setShortcut("tool.clipboard", "ctrl+opt+v");
    EXPECT_EQ(clipboard.message(), "Invalid or reserved shortcut");
    // The stored text does not change, only the tool does: the shortcut now has a binding, and the
    // message goes away.
    toolbox.set(settings::DesktopTool::clipboard, true);
    EXPECT_FALSE(clipboard.message());
    EXPECT_TRUE(clipboard.active());

    // Feedback is shown even though the stored shortcut itself gives no message.
    clipboard.setFeedback("Super+Q is reserved by the system for Quit.");
    EXPECT_EQ(clipboard.message(), "Super+Q is reserved by the system for Quit.");

    prefs.setShortcut("ocr", "");
    EXPECT_TRUE(prefs.shortcuts().contains("ocr"));
    EXPECT_FALSE(ocr.message());
}

TEST(BundleLists, ParseAddRemove) {
    using namespace settings::BundleList;
    // Commas, spaces and line ends all separate. Identifiers that differ only in case are one, and
    // the first spelling is kept.
    EXPECT_EQ(parse(" com.a.b,com.A.B  com.c\n"), (std::vector<std::string>{"com.a.b", "com.c"}));
    // When there is nothing to add, the text comes back exactly as typed, doubled comma included.
    // The same holds for an identifier already in the list.
    EXPECT_EQ(adding("   ", "com.a.b,,com.c"), "com.a.b,,com.c");
    EXPECT_EQ(adding("COM.A.B", "com.a.b"), "com.a.b");
    EXPECT_EQ(adding("com.c", "com.a.b"), "com.a.b, com.c");
    // A real addition rewrites the whole list with ", " between the items, whatever separators it
    // had before.
    EXPECT_EQ(adding(" com.d\t", "com.a.b com.c"), "com.a.b, com.c, com.d");
    EXPECT_EQ(removing("COM.A.B", "com.a.b com.c"), "com.c");
    EXPECT_EQ(removing("com.c", "com.c"), "");
    EXPECT_EQ(join(parse("a b,c")), "a, b, c");
}

}  // namespace
