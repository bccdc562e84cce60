/*
 * Turns JSON text into a simulated desktop and checks both the values it yields and the messages
 * that bad input throws, then drives window focus and the link bus through the simulation. The
 * parsing tests go through SimWorld::fromJson alone. The focus test fills the world inside a
 * SimDesktop by hand, acts through its windows interface, and reads the outcome back from the
 * world, the apps and the windows. The bus test needs no world: two instances share one registry,
 * and ownership passes from the first to the second.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

TEST(SimWorld, RefusesMalformedStatesNamingTheField) {
    struct Case {
        const char* state;
        const char* message;
    };
    // 4294967297 is 2^32 + 1, which cut to 32 bits would become the acceptable pid 1; 1e19 lies
    // beyond a signed 64-bit integer. Such values show that the range is checked on the number as
    // parsed.
    for (auto c : std::vector<Case>{
             {R"([])", "the state must be a JSON object"},
             {R"({"screens": [{"frame": [0, 0, 10]}]})", "screens[0].frame must be a rectangle"},
             {R"({"screens": [{"frame": [0, 0, "wide", 10]}]})", "screens[0].frame[2] must be a number"},
             {R"({"screens": {"frame": [0, 0, 10, 10]}})", "screens must be a list"},
             {R"({"apps": [{"name": "no pid"}]})", "apps[0].pid is missing"},
             {R"({"apps": [{"pid": 1, "policy": "sometimes"}]})", "apps[0].policy must be regular, accessory or background"},
             {R"({"apps": [{"pid": 1, "hidden": "yes"}]})", "apps[0].hidden must be true or false"},
             {R"({"windows": [{"id": 1, "pid": 1}]})", "windows[0].frame is missing"},
             {R"({"windows": [{"id": 1, "pid": 1, "frame": [0, 0, 1, 1], "kind": "dialgo"}]})",
              "windows[0].kind must be standard, dialog or other"},
             // Numbers out of range are refused before any conversion.
             {R"({"apps": [{"pid": 1e300}]})", "apps[0].pid must be a whole number from 1 to 2147483647"},
             {R"({"apps": [{"pid": 4294967297}]})", "apps[0].pid must be a whole number"},
             {R"({"apps": [{"pid": -5}]})", "apps[0].pid must be a whole number"},
             {R"({"apps": [{"pid": 2.5}]})", "apps[0].pid must be a whole number"},
             {R"({"front": 1e19})", "front must be a whole number"},
             {R"({"currentDesktop": -1e300})", "currentDesktop must be a whole number"},
             {R"({"windows": [{"id": -1, "pid": 1, "frame": [0, 0, 1, 1]}]})", "windows[0].id must be a whole number"},
             {R"({"windows": [{"id": 1, "pid": 1, "frame": [0, 0, 1, 1], "desktop": 1e10}]})",
              "windows[0].desktop must be a whole number"},
         }) {
        SCOPED_TRACE(c.state);
        try {
            SimWorld::fromJson(nlohmann::json::parse(c.state));
            // Reached only when fromJson returns normally. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // A substring is enough, so a case may give just the start of the message: the 1e300
            // case spells out the range, the pid cases after it stop at "a whole number".
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SimDesktop, FocusingAWindowOnAnotherDesktopSwitchesThereAndFrontsItsApp) {
    platform::sim::SimDesktop desk;
    desk.world.addApp(1, "a", "A");
    desk.world.addApp(2, "b", "B");
    desk.world.addWindow(10, 1, "one", {0, 0, 100, 100});
    auto& far = desk.world.addWindow(20, 2, "two", {0, 0, 100, 100});
    // The desktop number and the onCurrentDesktop flag are separate fields, so a window placed by
    // hand needs both set to agree.
    far.desktop = 1;
    far.onCurrentDesktop = false;
    far.minimized = true;
    desk.world.front = 1;

    ASSERT_TRUE(desk.windows.focus(20));
    EXPECT_EQ(desk.world.currentDesktop, 1);
    EXPECT_EQ(desk.apps.frontmost()->pid, 2);
    // Window 10 was added first, so 20 at the head of the list shows that focusing also raised it.
    EXPECT_EQ(desk.windows.list().front().id, 20u);
    EXPECT_FALSE(desk.windows.window(20)->minimized);
    // Window 10 itself was not touched: its flag turns false because the current desktop moved
    // away from it.
    EXPECT_FALSE(desk.windows.window(10)->onCurrentDesktop);
}

TEST(SimInstanceBus, OneOwnerAtATimeAndLinksReachIt) {
    // The registry is all that the two buses have in common; each learns of the other through it.
    auto registry = std::make_shared<platform::sim::SimBusRegistry>();
    platform::sim::SimInstanceBus first(registry, 100), second(registry, 200);
    std::vector<std::string> received;
    ASSERT_TRUE(first.claim());
    // The handler writes into a local by reference, so `received` is declared before anything can
    // deliver links.
    first.serve({.openLinks = [&](const std::vector<std::string>& l) { received = l; }});
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(second.runningInstance(), 100);
    EXPECT_TRUE(second.handOverLinks({"brisklet://awake"}));
    EXPECT_EQ(received, (std::vector<std::string>{"brisklet://awake"}));
    first.release();
    EXPECT_TRUE(second.claim());
    // Having let go, the first instance now finds an owner again. The check asks for some owner,
    // not for its number.
    EXPECT_FALSE(first.runningInstance() == std::nullopt);
}
