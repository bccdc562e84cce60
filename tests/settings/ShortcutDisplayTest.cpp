#include <gtest/gtest.h>

#include "settings/Preferences.h"
#include "settings/Shortcut.h"
#include "settings/ShortcutTitles.h"

using settings::DesktopTool;
using settings::Shortcut;

namespace {
constexpr std::uint64_t cmd = 0x100000, opt = 0x80000, ctrl = 0x40000, shift = 0x20000;

TEST(ShortcutDisplay, ShowsSymbols) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"cmd+opt+left", "⌥⌘←"},
        {"opt+cmd+left", "⌥⌘←"},
        {"ctrl+shift+cmd+f12", "⌃⇧⌘F12"},
        {"cmd+key105", "⌘Key 105"},
        {"opt+space", "⌥Space"},
        {"opt+opt", "⌥ ×2"},
        {"fn+fn", "Fn ×2"},
        {"cmd+cmd", "⌘ ×2"},
        {"  cmd+  ", "cmd+"},
        {"  CMD+  ", "CMD+"},
        {"", ""},
        {" \t\n", ""},
        {"shift+a", "⇧A"},
        {"ctrl+;", "⌃;"},
        {"ctrl+numenter", "⌃⌤"},
        {"ctrl+num5", "⌃Num 5"},
        {"ctrl+numclear", "⌃Clear"},
        {"opt+\\", "⌥\\"},
        {"weird+cmd+pagedown", "⌘⇟"},
        {"f5", "F5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shortcut::displayString(c.text), c.shown);
    }
    EXPECT_EQ(Shortcut::displayTokens("opt+opt"), (std::vector<std::string>{"⌥", "×2"}));
    EXPECT_EQ(Shortcut::displayTokens("ctrl+shift+cmd+f12"), (std::vector<std::string>{"⌃", "⇧", "⌘", "F12"}));
    EXPECT_TRUE(Shortcut::displayTokens("   ").empty());
}

TEST(ShortcutDisplay, ReservedCombinations) {
    struct Case {
        std::int64_t code;
        std::uint64_t mods;
        const char* message;  // nullptr: not reserved
    };
    const Case cases[] = {
        {4, cmd, "⌘H is reserved by the system for Hide App. Add Option or Control."},
        {7, cmd, "⌘X is reserved by the system for Cut. Add Option or Control."},
        {8, cmd, "⌘C is reserved by the system for Copy. Add Option or Control."},
        {9, cmd, "⌘V is reserved by the system for Paste. Add Option or Control."},
        {12, cmd, "⌘Q is reserved by the system for Quit."},
        {13, cmd, "⌘W is reserved by the system for Close Window. Add Option or Control."},
        {46, cmd, "⌘M is reserved by the system for Minimize. Add Option or Control."},
        {48, cmd, "⌘Tab is reserved for window switching."},
        {49, cmd, "⌘Space is reserved by the system for Spotlight. Add Option or Control."},
        {12, ctrl | cmd, "⌃⌘Q is reserved by the system for Lock Screen."},
        {20, shift | cmd, "⌘⇧3, ⌘⇧4, and ⌘⇧5 are reserved by the system for screenshots."},
        {21, shift | cmd, "⌘⇧3, ⌘⇧4, and ⌘⇧5 are reserved by the system for screenshots."},
        {23, shift | cmd, "⌘⇧3, ⌘⇧4, and ⌘⇧5 are reserved by the system for screenshots."},
        {4, cmd | 0x10000 | 0x800000, "⌘H is reserved by the system for Hide App. Add Option or Control."},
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

TEST(ShortcutDisplay, CommandTitles) {
    snapping::Layouts layouts;
    snapping::Zone zone;
    zone.id = "0F0E0D0C-0000-4000-8000-000000000001";
    zone.name = "Editor";
    layouts.zones.push_back(zone);
    struct Case {
        const char* id;
        const char* title;
    };
    const Case cases[] = {
        {"palette", "Quick Actions"},     {"awake", "Keep Awake"},
        {"tool.divider", "Show or hide menu bar icons"},
        {"left", "Left half"},           {"0F0E0D0C-0000-4000-8000-000000000001", "Editor"},
        {"DELETED-LAYOUT", "DELETED-LAYOUT"}, {"tool.nothing", "tool.nothing"},
        {"mediaStudio", "Image & Media Studio"},
    };
    for (const auto& c : cases) EXPECT_EQ(settings::commandTitle(c.id, layouts), c.title) << c.id;
}

TEST(ShortcutDisplay, ConflictOwner) {
    snapping::Layouts layouts;
    layouts.shortcuts = {{"left", "cmd+opt+left"}, {"tool.shelf", "ctrl+opt+s"}, {"right", "bogus"}};
    std::set<DesktopTool> none, shelf{DesktopTool::shelf};
    EXPECT_EQ(settings::conflictOwner("opt+cmd+left", "right", layouts, none), "Left half");
    EXPECT_FALSE(settings::conflictOwner("opt+cmd+left", "left", layouts, none));
    EXPECT_FALSE(settings::conflictOwner("ctrl+opt+s", "left", layouts, none));
    EXPECT_EQ(settings::conflictOwner("ctrl+opt+s", "left", layouts, shelf), "File shelf");
    EXPECT_FALSE(settings::conflictOwner("bogus", "left", layouts, none));
    EXPECT_FALSE(settings::conflictOwner("cmd+opt+x", "left", layouts, none));
}

}  // namespace
