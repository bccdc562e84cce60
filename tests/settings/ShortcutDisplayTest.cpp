/*
 * Checks the words a user reads about shortcuts: key names, the reasons why a combination is
 * reserved, action titles and the owner of a conflicting shortcut. Stored text uses names such as
 * cmd and opt, and only the display turns them into Super and Alt. Titles and conflict owners are
 * looked up in an action catalogue, which keeps the first action registered under an identifier.
 * Most tests are tables of input and expected text, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include "ModifierFlags.h"
#include "FakeTools.h"
#include "base/Log.h"
#include "settings/KeyNames.h"
#include "settings/Preferences.h"
#include "settings/Shortcut.h"
#include "settings/ShortcutTitles.h"

using settings::DesktopTool;
using settings::Shortcut;

namespace {
using namespace settings_test;

TEST(ShortcutDisplay, NamesKeysAsPcKeyboardsPrintThem) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Modifiers are shown as Super, Ctrl, Alt, Shift, whatever order they were written in, and an
    // unknown one such as "weird" is dropped. Text without a key, like "cmd+", is returned trimmed
    // with its case kept. "delete" is the key that PC keyboards label Backspace, and
    // "forwarddelete" is their Delete.
    const Case cases[] = {
        {"cmd+opt+left", "Super+Alt+Left"},
        {"opt+cmd+left", "Super+Alt+Left"},
        {"ctrl+shift+cmd+f12", "Super+Ctrl+Shift+F12"},
        {"shift+opt+ctrl+up", "Ctrl+Alt+Shift+Up"},
        {"cmd+key105", "Super+Key 105"},
        {"opt+space", "Alt+Space"},
        {"opt+opt", "Alt ×2"},
        {"fn+fn", "Fn ×2"},
        {"cmd+cmd", "Super ×2"},
        {"  cmd+  ", "cmd+"},
        {"  CMD+  ", "CMD+"},
        {"", ""},
        {" \t\n", ""},
        {"shift+a", "Shift+A"},
        {"ctrl+;", "Ctrl+;"},
        {"ctrl+return", "Ctrl+Enter"},
        {"ctrl+delete", "Ctrl+Backspace"},
        {"ctrl+forwarddelete", "Ctrl+Delete"},
        {"ctrl+numenter", "Ctrl+Num Enter"},
        {"ctrl+num5", "Ctrl+Num 5"},
        {"ctrl+numclear", "Ctrl+Clear"},
        {"opt+\\", "Alt+\\"},
        {"weird+cmd+pagedown", "Super+Page Down"},
        {"f5", "F5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings::keyNameString(c.text), c.shown);
        // No text the user reads carries the symbols of another keyboard.
        for (const char* glyph : {"\u2318", "\u2325", "\u2303", "\u21E7", "\u2190", "\u2324"})
            EXPECT_EQ(settings::keyNameString(c.text).find(glyph), std::string::npos);
    }
    // The parts are the same for both kinds of shortcut, but the joined string puts "+" between
    // the keys of a combination and only a space before the ×2 of a double tap.
    EXPECT_EQ(settings::keyNames("opt+opt"), (std::vector<std::string>{"Alt", "×2"}));
    EXPECT_EQ(settings::keyNames("ctrl+shift+cmd+f12"), (std::vector<std::string>{"Super", "Ctrl", "Shift", "F12"}));
    EXPECT_TRUE(settings::keyNames("   ").empty());
    // The extra 0x100 bit is not one of the four modifiers and must not affect the name.
    EXPECT_EQ(settings::keyNameString(12, cmd | ctrl | 0x100), "Super+Ctrl+Q");
    // From a key code, 105 is named F13, while the stored text "key105" in the table above is
    // shown as "Key 105".
    EXPECT_EQ(settings::keyNameString(105, opt), "Alt+F13");
}

TEST(ShortcutDisplay, ReservedCombinations) {
    struct Case {
        std::int64_t code;
        std::uint64_t mods;
        const char* message;  // nullptr: not reserved
    };
    // A combination is reserved only with exactly the listed modifiers: Command-H is, and adding
    // Option frees it. Control-Command-Q is, and adding Shift frees it. The Caps Lock and Function
    // bits are ignored in the comparison. Code 22 lies between the screenshot keys 21 and 23 but
    // is free, so a test for a range of codes would be wrong.
    const Case cases[] = {
        {4, cmd, "Super+H is reserved by the system for Hide App. Add Alt or Ctrl."},
        {7, cmd, "Super+X is reserved by the system for Cut. Add Alt or Ctrl."},
        {8, cmd, "Super+C is reserved by the system for Copy. Add Alt or Ctrl."},
        {9, cmd, "Super+V is reserved by the system for Paste. Add Alt or Ctrl."},
        {12, cmd, "Super+Q is reserved by the system for Quit."},
        {13, cmd, "Super+W is reserved by the system for Close Window. Add Alt or Ctrl."},
        {46, cmd, "Super+M is reserved by the system for Minimize. Add Alt or Ctrl."},
        {48, cmd, "Super+Tab is reserved for window switching."},
        {49, cmd, "Super+Space is reserved by the system for switching input sources. Add Alt or Ctrl."},
        {12, ctrl | cmd, "Super+Ctrl+Q is reserved by the system for Lock Screen."},
        {20, shift | cmd, "Super+Shift+3, Super+Shift+4, and Super+Shift+5 are reserved by the system for screenshots."},
        {21, shift | cmd, "Super+Shift+3, Super+Shift+4, and Super+Shift+5 are reserved by the system for screenshots."},
        {23, shift | cmd, "Super+Shift+3, Super+Shift+4, and Super+Shift+5 are reserved by the system for screenshots."},
        {4, cmd | 0x10000 | 0x800000, "Super+H is reserved by the system for Hide App. Add Alt or Ctrl."},
        {4, cmd | opt, nullptr},
        {22, shift | cmd, nullptr},
        {12, ctrl | shift | cmd, nullptr},
        {4, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto got = Shortcut::dangerousSystemShortcutReason(c.code, c.mods);
        if (c.message)
            EXPECT_EQ(got, std::optional<std::string>(c.message));
        else
            EXPECT_FALSE(got);
    }
}

TEST(ShortcutDisplay, CommandTitlesComeFromTheCatalogue) {
    settings::ActionCatalogue catalogue = settings_test::halvesCatalogue();
    catalogue.add({.id = "awake", .title = "Keep Awake"});
    // The resolver returns a pointer to this object, not a copy, so it has to exist for as long as
    // titles are looked up.
    settings::Action editor{.id = "0F0E0D0C-0000-4000-8000-000000000001", .title = "Editor"};
    // Answers for identifiers that were never added, as a user's own layouts are. Returning null
    // means the identifier is unknown here too.
    catalogue.addResolver([&](std::string_view id) { return id == editor.id ? &editor : nullptr; });
    struct Case {
        const char* id;
        const char* title;
    };
    // An identifier that neither the catalogue nor the resolver knows is shown as it stands, so a
    // deleted layout still has some title.
    const Case cases[] = {
        {"awake", "Keep Awake"},
        {"left", "Left half"},
        {"0F0E0D0C-0000-4000-8000-000000000001", "Editor"},
        {"DELETED-LAYOUT", "DELETED-LAYOUT"},
        {"tool.nothing", "tool.nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalogue.title(c.id), c.title) << c.id;
}

TEST(ShortcutDisplay, ConflictOwner) {
    settings::ActionCatalogue catalogue = settings_test::halvesCatalogue();
    catalogue.add({.id = "tool.shelf", .title = "File shelf"});
    // "right" holds text that does not parse, to show below that two equal but invalid texts do
    // not conflict.
    std::map<std::string, std::string> shortcuts{{"left", "cmd+opt+left"}, {"tool.shelf", "ctrl+opt+s"}, {"right", "bogus"}};
    std::set<DesktopTool> none, shelf{DesktopTool::shelf};
    // Combinations are compared by their keys and not their text, so "opt+cmd+left" meets the
    // stored "cmd+opt+left". The second argument is the action being edited, whose own entry is
    // skipped, as the next line shows.
    EXPECT_EQ(settings::conflictOwner("opt+cmd+left", "right", shortcuts, none, catalogue), "Left half");
    EXPECT_FALSE(settings::conflictOwner("opt+cmd+left", "left", shortcuts, none, catalogue));
    // The shelf is not in the set of enabled tools, so its shortcut is free to take. With the tool
    // enabled the same call names it as the owner.
    EXPECT_FALSE(settings::conflictOwner("ctrl+opt+s", "left", shortcuts, none, catalogue));
    EXPECT_EQ(settings::conflictOwner("ctrl+opt+s", "left", shortcuts, shelf, catalogue), "File shelf");
    EXPECT_FALSE(settings::conflictOwner("bogus", "left", shortcuts, none, catalogue));
    EXPECT_FALSE(settings::conflictOwner("cmd+opt+x", "left", shortcuts, none, catalogue));
}

TEST(ActionCatalogue, ASecondActionWithATakenIdentifierIsRefusedAndLogged) {
    std::vector<std::string> logged;
    base::setLogSink([&](const std::string& line) { logged.push_back(line); });
    settings::ActionCatalogue catalogue;
    int ran = 0;
    // Each action writes its own number, so running what find returns shows which of the two was
    // kept.
    EXPECT_TRUE(catalogue.add({.id = "awake", .title = "Keep Awake", .run = [&](const settings::ActionArgs&) { ran = 1; }}));
    EXPECT_FALSE(catalogue.add({.id = "awake", .title = "Other", .run = [&](const settings::ActionArgs&) { ran = 2; }}));
    // The sink refers to the local vector, so it is removed once the two additions are done.
    base::setLogSink(nullptr);
    ASSERT_EQ(catalogue.actions().size(), 1u);
    EXPECT_EQ(catalogue.title("awake"), "Keep Awake");
    catalogue.find("awake")->run({});
    EXPECT_EQ(ran, 1);
    // Stops the test here if nothing was logged, because the next line reads the first element.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("\"awake\""), std::string::npos) << logged[0];
}

}  // namespace
