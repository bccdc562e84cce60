/*
 * Tests the registry of desktop tools: when it builds and stops them, what it stores and which
 * shortcuts they get. The fake factory logs every make, open and stop, so most tests read the
 * order of events from that log. The choice for a tool is kept in Defaults under its "tool." key;
 * start builds what is stored as on, set changes both the store and the running tool, and stop
 * drops the tools but leaves the store alone. The last tests check the tool names and the merging
 * of tool shortcuts with the core ones, which need no running registry.
 */
#include <gtest/gtest.h>

#include "ModifierFlags.h"
#include "FakeTools.h"
#include "base/Defaults.h"
#include "settings/Toolbox.h"

using settings::DesktopTool;
using settings::Shortcut;
using settings::Toolbox;
using Log = std::vector<std::string>;

namespace {
using namespace settings_test;

// The toolbox takes the defaults and the fake's factory, so both are declared before it. `changes`
// counts its reports.
struct Registry : ::testing::Test {
    base::Defaults defaults;
    settings_test::FakeFactory fake;
    Toolbox toolbox{defaults, fake.factory()};
    int changes = 0;
    void SetUp() override { toolbox.setOnChange([this] { ++changes; }); }
};

TEST_F(Registry, FirstLaunchBuildsNothingButStillReports) {
    toolbox.start();
    EXPECT_TRUE(toolbox.enabled().empty());
    EXPECT_TRUE(fake.log.empty());
    EXPECT_EQ(changes, 1);
}

// The second start builds nothing, as both tools already run, but it still reports, which makes
// two changes.
TEST_F(Registry, StartBuildsEnabledToolsOnceAndStopDropsThem) {
    defaults.setBoolean("tool.clipboard", true);
    defaults.setBoolean("tool.displays", true);
    toolbox.start();
    toolbox.start();
    EXPECT_EQ(fake.log, (Log{"make clipboard", "make displays"}));
    EXPECT_EQ(toolbox.enabled(), (std::set{DesktopTool::clipboard, DesktopTool::displays}));
    EXPECT_EQ(changes, 2);

    toolbox.stop();
    EXPECT_TRUE(toolbox.enabled().empty());
    EXPECT_EQ(defaults.boolean("tool.clipboard"), true);  // settings untouched
    // Cleared so that the comparison below shows the second round of building alone.
    fake.log.clear();
    toolbox.start();
    EXPECT_EQ(fake.log, (Log{"make clipboard", "make displays"}));
}

TEST_F(Registry, SwitchingTheDividerOff) {
    defaults.setBoolean("tool.divider", true);
    defaults.setBoolean("divider.collapsed", true);
    toolbox.start();
    // The start has reported already; from here the count belongs to the switch.
    changes = 0;
    toolbox.set(DesktopTool::divider, false);
    EXPECT_EQ(fake.log.back(), "stop divider");
    EXPECT_FALSE(toolbox.isEnabled(DesktopTool::divider));
    EXPECT_EQ(defaults.boolean("tool.divider"), false);
    // Switching the divider off clears its collapsed state too, so it is not still collapsed when
    // it is next switched on.
    EXPECT_EQ(defaults.boolean("divider.collapsed"), false);
    EXPECT_EQ(changes, 1);

    // With no stored value and no running tool, switching off is no change: nothing is written and
    // nothing is reported.
    defaults.remove("tool.divider");
    toolbox.set(DesktopTool::divider, false);
    EXPECT_FALSE(defaults.contains("tool.divider"));
    EXPECT_EQ(changes, 1);
}

// Set builds the tool at once even before start, and start then finds it running and leaves it
// alone.
TEST_F(Registry, SwitchingOnBeforeStartBuildsOnce) {
    toolbox.set(DesktopTool::shelf, true);
    EXPECT_EQ(defaults.boolean("tool.shelf"), true);
    toolbox.start();
    EXPECT_EQ(fake.log, (Log{"make shelf"}));
}

TEST_F(Registry, OpenOnlyOpensRunningTools) {
    // Opening a tool that is off does not build it or switch it on.
    toolbox.open(DesktopTool::displays);
    EXPECT_TRUE(fake.log.empty());
    EXPECT_FALSE(toolbox.isEnabled(DesktopTool::displays));
    toolbox.set(DesktopTool::displays, true);
    toolbox.open(DesktopTool::displays);
    EXPECT_EQ(fake.log, (Log{"make displays", "open displays"}));
}

// The user's choice is stored even if the tool could not be built, so stored and enabled may
// differ.
TEST_F(Registry, AFactoryThatBuildsNothingLeavesTheToolOff) {
    Toolbox bare(defaults, [](DesktopTool) { return nullptr; });
    bare.set(DesktopTool::shelf, true);
    EXPECT_TRUE(bare.enabled().empty());
    EXPECT_EQ(defaults.boolean("tool.shelf"), true);
}

// A tool the build lacks: never built, never stored as on, a stored true reads as off, and
// one taken out while it runs stops.
TEST_F(Registry, AToolOutsideTheBuildNeverRunsNorIsStoredAsOn) {
    toolbox.setInBuild(DesktopTool::divider, false, "Not on X11 trays");
    EXPECT_FALSE(toolbox.inBuild(DesktopTool::divider));
    EXPECT_EQ(toolbox.notInBuildReason(DesktopTool::divider), "Not on X11 trays");
    EXPECT_EQ(toolbox.notInBuildReason(DesktopTool::shelf), "");
    toolbox.set(DesktopTool::divider, true);
    EXPECT_FALSE(defaults.contains("tool.divider"));
    // Written straight to the defaults, because set refuses to store a tool outside the build as
    // on. Start must then skip the divider and still build the shelf.
    defaults.setBoolean("tool.divider", true);
    defaults.setBoolean("tool.shelf", true);
    toolbox.start();
    EXPECT_EQ(toolbox.enabled(), (std::set{DesktopTool::shelf}));
    EXPECT_EQ(fake.log, (Log{"make shelf"}));
    toolbox.open(DesktopTool::divider);
    EXPECT_EQ(fake.log, (Log{"make shelf"}));

    // Without a reason of its own the tool gets the general text checked below.
    toolbox.setInBuild(DesktopTool::shelf, false);
    EXPECT_EQ(fake.log.back(), "stop shelf");
    EXPECT_TRUE(toolbox.enabled().empty());
    EXPECT_EQ(toolbox.notInBuildReason(DesktopTool::shelf), "Not in this build");
}

// Names are matched exactly, including case. One function takes the bare name, the other the
// identifier with its "tool." prefix, and neither accepts the other's form.
TEST(ToolIdentity, RawValues) {
    EXPECT_EQ(settings::desktopToolFrom("clipboard"), DesktopTool::clipboard);
    EXPECT_FALSE(settings::desktopToolFrom("Clipboard"));
    EXPECT_FALSE(settings::desktopToolFrom("tool.clipboard"));
    EXPECT_EQ(settings::desktopToolForIdentifier("tool.displays"), DesktopTool::displays);
    EXPECT_FALSE(settings::desktopToolForIdentifier("tool.nothing"));
    EXPECT_EQ(settings::toolIdentifier(DesktopTool::shelf), "tool.shelf");
}

// Core shortcuts are settled first, and a tool gets a chord that no core action asks for. Only
// enabled tools take part, so a disabled one neither binds nor blocks.
TEST(ToolBindings, ToolsNeverDisplaceCoreShortcuts) {
    const Shortcut core{2, cmd | opt}, shared{3, cmd | opt}, toolOnly{4, ctrl | opt}, toolsClash{5, ctrl | opt},
        disabled{6, ctrl | opt};
    struct Case {
        const char* name;
        settings::ShortcutTable table;
        std::set<DesktopTool> enabled;
        std::map<Shortcut, std::string> expected;
    };
    // In the second case ocr and plainPaste cancel each other on cmd+opt+f, but the chord stays
    // closed to the shelf, so the result is empty. In the last one "tool.nothing" names no known
    // tool, is treated as core and wins over the shelf.
    const Case cases[] = {
        {"tool equal to a core shortcut is dropped",
         {{"ocr", "cmd+opt+d"}, {"tool.shelf", "opt+cmd+d"}},
         {DesktopTool::shelf},
         {{core, "ocr"}}},
        {"tool equal to a clashing core pair is dropped too",
         {{"ocr", "cmd+opt+f"}, {"plainPaste", "cmd+opt+f"}, {"tool.shelf", "cmd+opt+f"}},
         {DesktopTool::shelf},
         {}},
        {"an enabled tool with its own shortcut is bound",
         {{"tool.clipboard", "ctrl+opt+h"}},
         {DesktopTool::clipboard},
         {{toolOnly, "tool.clipboard"}}},
        {"two tools with one chord both lose it",
         {{"tool.clipboard", "ctrl+opt+g"}, {"tool.displays", "ctrl+opt+g"}},
         {DesktopTool::clipboard, DesktopTool::displays},
         {}},
        {"a disabled tool binds nothing",
         {{"tool.divider", "ctrl+opt+z"}, {"ocr", "cmd+opt+d"}},
         {},
         {{core, "ocr"}}},
        {"a disabled tool does not block an enabled one",
         {{"tool.divider", "ctrl+opt+g"}, {"tool.shelf", "ctrl+opt+g"}},
         {DesktopTool::shelf},
         {{toolsClash, "tool.shelf"}}},
        {"an unknown tool. identifier counts as core",
         {{"tool.nothing", "ctrl+opt+z"}, {"tool.shelf", "ctrl+opt+z"}},
         {DesktopTool::shelf},
         {{disabled, "tool.nothing"}}},
    };
    (void)shared;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Toolbox::bindings(c.table, c.enabled);
        // Copied into an ordered map so that the comparison with the expected map does not depend
        // on the container that bindings returns.
        std::map<Shortcut, std::string> got(b.begin(), b.end());
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace
