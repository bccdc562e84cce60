#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"

using platform::sim::SimWorld;

TEST(SimWorld, LoadsTheStateFileFormat) {
    auto world = SimWorld::fromJson(nlohmann::json::parse(R"({
        "trusted": false,
        "currentDesktop": 1,
        "screens": [{"frame": [0, 0, 1440, 900], "visibleFrame": [0, 25, 1440, 875]},
                    {"name": "Right", "frame": [1440, 0, 1920, 1080]}],
        "apps": [{"pid": 7, "bundleId": "org.example.Notes", "name": "Notes", "hidden": true},
                 {"pid": 8, "policy": "accessory"}],
        "windows": [{"id": 70, "pid": 7, "title": "a", "frame": [10, 20, 300, 200], "desktop": 0},
                    {"id": 71, "pid": 7, "title": "b", "frame": [0, 0, 10, 10], "minimized": true, "desktop": -1}],
        "front": 7
    })"));
    EXPECT_FALSE(world.trusted);
    ASSERT_EQ(world.screens.size(), 2u);
    EXPECT_EQ(world.screens[0].visibleFrame, (base::Rect{0, 25, 1440, 875}));
    EXPECT_EQ(world.screens[1].visibleFrame, world.screens[1].frame);  // defaults to the frame
    EXPECT_EQ(world.screens[1].name, "Right");
    ASSERT_EQ(world.apps.size(), 2u);
    EXPECT_TRUE(world.apps[0].hidden);
    EXPECT_EQ(world.apps[1].policy, platform::ActivationPolicy::Accessory);
    ASSERT_EQ(world.windows.size(), 2u);
    EXPECT_FALSE(world.windows[0].onCurrentDesktop);  // desktop 0 while 1 is current
    EXPECT_TRUE(world.windows[1].onCurrentDesktop);   // -1: every desktop
    EXPECT_TRUE(world.windows[1].minimized);
    EXPECT_EQ(world.front, 7);
}

TEST(SimWorld, RefusesMalformedStatesWithAReason) {
    for (auto text : {R"([])", R"({"screens": [{"frame": [0, 0, 10]}]})", R"({"apps": [{"name": "no pid"}]})",
                      R"({"apps": [{"pid": 1, "policy": "sometimes"}]})", R"({"windows": [{"id": 1, "pid": 1}]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SimWorld::fromJson(nlohmann::json::parse(text)), std::exception);
    }
}

TEST(SimDesktop, FocusingAWindowOnAnotherDesktopSwitchesThereAndFrontsItsApp) {
    platform::sim::SimDesktop desk;
    desk.world.addApp(1, "a", "A");
    desk.world.addApp(2, "b", "B");
    desk.world.addWindow(10, 1, "one", {0, 0, 100, 100});
    auto& far = desk.world.addWindow(20, 2, "two", {0, 0, 100, 100});
    far.desktop = 1;
    far.onCurrentDesktop = false;
    far.minimized = true;
    desk.world.front = 1;

    ASSERT_TRUE(desk.windows.focus(20));
    EXPECT_EQ(desk.world.currentDesktop, 1);
    EXPECT_EQ(desk.apps.frontmost()->pid, 2);
    EXPECT_EQ(desk.windows.list().front().id, 20u);
    EXPECT_FALSE(desk.windows.window(20)->minimized);
    EXPECT_FALSE(desk.windows.window(10)->onCurrentDesktop);
}

TEST(SimInstanceBus, OneOwnerAtATimeAndLinksReachIt) {
    auto registry = std::make_shared<platform::sim::SimBusRegistry>();
    platform::sim::SimInstanceBus first(registry, 100), second(registry, 200);
    std::vector<std::string> received;
    ASSERT_TRUE(first.claim());
    first.serve({.openLinks = [&](const std::vector<std::string>& l) { received = l; }});
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(second.runningInstance(), 100);
    EXPECT_TRUE(second.handOverLinks({"brisklet://awake"}));
    EXPECT_EQ(received, (std::vector<std::string>{"brisklet://awake"}));
    first.release();
    EXPECT_TRUE(second.claim());
    EXPECT_FALSE(first.runningInstance() == std::nullopt);
}
