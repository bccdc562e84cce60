/*
 * Exercises the logic behind the tool settings without opening a window: where a panel is placed,
 * which digit a key picks, which rows and options the form offers, and how a list of excluded apps
 * is edited. The options model writes to Defaults and takes its extra rows from the Toolbox. The
 * exclusion picker keeps its list in one string, which it reads and writes through two functions,
 * and looks up names in a cache over the installed apps.
 */
#include <gtest/gtest.h>

#include "FakeTools.h"
#include "base/Defaults.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimInstalledApps.h"
#include "platform/sim/SimWorld.h"
#include "settings/ExclusionPicker.h"
#include "settings/ToolOptions.h"
#include "settings/ToolPanelPlacement.h"

using settings::DesktopTool;
using settings::ExclusionPickerModel;

namespace {

// The y axis points down, so raising a panel subtracts from y. The raise is 6 % of the visible
// height, at most 40: for 900 the centred top is (900 - 396) / 2 = 252 and becomes 212, for 500 it
// is 52 and becomes 22.
TEST(ToolPanelPlacement, RaisedAboveTheCentreWithinMargins) {
    struct Case {
        base::Rect visible;
        double w, h;
        base::Point origin;
    };
    // The third area starts at (100, 50), which shows that its offset counts: x is 100 + (1000 -
    // 500) / 2 = 350. In the last one the panel is larger than the area, and y comes out at -108.
    const Case cases[] = {
        {{0, 0, 1440, 900}, 500, 396, {470, 212}},   // raised 40 (6 % would be 54)
        {{0, 0, 1440, 500}, 500, 396, {470, 22}},    // raised 30
        {{100, 50, 1000, 2000}, 500, 396, {350, 50 + 1000 - 198 - 40}},
        {{0, 0, 300, 300}, 500, 396, {12, 300 - 12 - 396}},  // too large: left and bottom margins win
    };
    for (const auto& c : cases) {
        auto o = settings::toolPanelOrigin(c.visible, c.w, c.h);
        EXPECT_DOUBLE_EQ(o.x, c.origin.x);
        EXPECT_DOUBLE_EQ(o.y, c.origin.y);
    }
}

// The second argument is the key code. Zero picks nothing, and neither does empty text or a key
// that is no digit.
TEST(ToolPanelPlacement, QuickSelectDigits) {
    EXPECT_EQ(settings::quickSelectDigit("5", 23), 5);
    EXPECT_EQ(settings::quickSelectDigit("3", 85), 3);  // keypad 3
    EXPECT_EQ(settings::quickSelectDigit("%", 23), 5);  // shifted: the key's place decides
    EXPECT_FALSE(settings::quickSelectDigit("0", 29));
    EXPECT_FALSE(settings::quickSelectDigit("", 24));
    EXPECT_FALSE(settings::quickSelectDigit("-", 27));
}

TEST(ToolOptionsForm, RowsFollowTheEnabledTools) {
    base::Defaults defaults;
    settings_test::FakeFactory fake;
    settings::Toolbox toolbox(defaults, fake.factory());
    settings::ToolOptionsModel model(defaults, toolbox);
    // Four rows are there with no tool enabled; each enabled tool here adds one after them.
    EXPECT_EQ(model.shortcutRows().size(), 4u);
    toolbox.set(DesktopTool::displays, true);
    toolbox.set(DesktopTool::clipboard, true);
    auto rows = model.shortcutRows();
    ASSERT_EQ(rows.size(), 6u);
    // Displays was enabled first, yet clipboard comes before it: the rows do not follow the order
    // of switching on.
    EXPECT_EQ(rows[4].id, "tool.clipboard");
    EXPECT_EQ(rows[5].title, "Display controls");

    // The switches are stored; a running tool follows its own key (the clipboard's tests).
    EXPECT_TRUE(model.persistUnpinned());
    model.setPersistUnpinned(false);
    EXPECT_EQ(defaults.boolean("clipboard.persistUnpinned"), false);
    model.setDividerDelay(30);
    EXPECT_EQ(defaults.integer("divider.delay"), 30);
    toolbox.set(DesktopTool::divider, true);
    // Zero is a delay of its own and must come back as zero, not as a default.
    model.setDividerDelay(0);
    EXPECT_EQ(model.dividerDelay(), 0);

    // An unknown format is not taken over, so the model still answers "hex".
    model.setColorFormat("cmyk");
    EXPECT_EQ(model.colorFormat(), "hex");
    model.setColorFormat("swiftUI");
    EXPECT_EQ(defaults.string("colorPicker.format"), "swiftUI");
}

// The model holds pointers and functions that reach into the members above it, so it has to stay
// the last one: built after them and destroyed before them.
struct Picker : ::testing::Test {
    platform::sim::SimWorld world = platform::sim::SimWorld::basic();
    platform::sim::SimApps apps{world};
    platform::sim::SimInstalledApps installed;
    settings::AppInfoCache cache{&installed};
    std::string stored;
    ExclusionPickerModel model{{"Ignore apps", "Nothing yet.", "Exclude"},
                               [this] { return stored; },
                               [this](const std::string& t) { stored = t; },
                               &apps,
                               &installed,
                               cache};
};

// Five of the seven apps drop out: the program itself by its pid, the accessory, the one without
// an id, the second spelling of firefox and the one already listed. Ids are compared without
// regard to case. The remaining two are ordered by name, not by pid.
TEST_F(Picker, OffersRunningRegularAppsNotListed) {
    world.selfPid = 1;
    world.addApp(1, "com.corvantis.larkspin", "Brisklet");
    world.addApp(2, "org.gnome.Terminal", "terminal");
    world.addApp(3, "firefox", "Firefox");
    world.addApp(4, "tray.thing", "Tray", platform::ActivationPolicy::Accessory);
    world.addApp(5, "", "Nameless id");
    world.addApp(6, "FIREFOX", "Firefox again");
    world.addApp(7, "org.gimp.GIMP", "");
    stored = "ORG.GIMP.gimp";
    EXPECT_EQ(model.runningApps(), (std::vector<ExclusionPickerModel::RunningEntry>{
                                       {"Firefox", "firefox"}, {"terminal", "org.gnome.Terminal"}}));
    model.add("firefox");
    model.add("org.gnome.Terminal");
    // New ids go to the end, and the entry already there keeps its own spelling.
    EXPECT_EQ(stored, "ORG.GIMP.gimp, firefox, org.gnome.Terminal");
    EXPECT_TRUE(model.runningApps().empty());
    model.remove("ORG.GNOME.TERMINAL");
    EXPECT_EQ(stored, "ORG.GIMP.gimp, firefox");
}

TEST_F(Picker, ChosenFilesAndNames) {
    installed.apps = {{"org.gnome.Calculator", "Calculator", "accessories-calculator", "/apps/org.gnome.Calculator.desktop"},
                      {"vim", "Vim", "", "/apps/vim.desktop"}};
    // A chosen file is matched with an installed app by its path. The text file matches none and
    // is left out; the others keep the order in which they were chosen.
    model.addChosenFiles({"/apps/vim.desktop", "/tmp/notes.txt", "/apps/org.gnome.Calculator.desktop"});
    EXPECT_EQ(stored, "vim, org.gnome.Calculator");
    EXPECT_EQ(model.info("org.gnome.Calculator").name, "Calculator");
    EXPECT_EQ(model.info("ORG.GNOME.CALCULATOR").name, "Calculator");  // cached without regard to case
    EXPECT_EQ(model.info("com.missing.App").name, "com.missing.App");
    EXPECT_TRUE(model.info("com.missing.App").icon.empty());
    installed.apps.push_back({"com.missing.App", "Late", "", "/apps/late.desktop"});
    EXPECT_EQ(model.info("com.missing.App").name, "com.missing.App");  // the first answer stays
}

TEST_F(Picker, ManualEditor) {
    stored = "a b";  // not in the written form: shown parsed, left as stored
    EXPECT_EQ(model.ids(), (std::vector<std::string>{"a", "b"}));
    model.setShowManual(true);
    EXPECT_EQ(model.manualDraft(), "a b");
    // The draft still equals the stored text, so there is nothing to apply.
    EXPECT_FALSE(model.applyVisible());
    model.setShowManual(false);  // collapsing commits the draft in the written form
    EXPECT_EQ(stored, "a, b");

    model.setShowManual(true);
    model.setManualFocused(true);
    model.setManualDraft("a b,c");
    model.add("d");  // a change elsewhere does not overwrite a focused draft
    EXPECT_EQ(model.manualDraft(), "a b,c");
    model.setManualFocused(false);  // leaving the field commits it
    // The commit replaces the whole list with the draft, so the "d" added meanwhile is gone.
    EXPECT_EQ(stored, "a, b, c");
    model.setManualDraft("");
    model.commitManualDraft();
    EXPECT_EQ(stored, "");
    EXPECT_TRUE(model.ids().empty());
}

}  // namespace
