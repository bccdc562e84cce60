// The display panel as a user reaches it: the running program on the X11 test desktop, a
// DDC/CI monitor behind the display's output (the fake I2C bus preloaded into the program),
// the panel opened by its shortcut, and its brightness slider dragged and keyed through XTest.
// The monitor gets the value the panel shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "support/BlackBox.h"
#include "support/X11Clients.h"

#if defined(BRISKLET_FAKE_I2C_LIBRARY) && __has_include(<atspi/atspi.h>)
#include "tools/x11/DisplayPanelDriver.h"

// A named namespace: the unity build shares one anonymous namespace among the folder's files.
namespace display_panel_desktop_test {

using namespace display_panel_driver;

// Whether a top-level window named `title` is on screen.
bool windowShown(test_support::X11Clients& x, const std::string& title) {
    for (auto w : x.rootWords("_NET_CLIENT_LIST")) {
        auto* name = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, w, x.atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        bool match = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                          std::size_t(xcb_get_property_value_length(name))) == title;
        std::free(name);
        if (!match) continue;
        auto* attributes = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr);
        bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable) return true;
    }
    return false;
}

TEST(DisplayPanelDesktop, TheBrightnessSliderDraggedAndKeyedSetsTheMonitorToWhatThePanelShows) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
    if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        GTEST_SKIP() << "needs the accessibility bus to find the sliders (scripts/setup installs at-spi2-core)";
    test_support::X11Clients x;
    ASSERT_TRUE(x.ok());
    OutputEdid output(x.c, x.root, deskEdid());
    if (!output.ok()) GTEST_SKIP() << "the display's RandR output takes no EDID property";
    FakeMonitor monitor(output.name());
    Program program(testing_support::programPath(), monitor.environment());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLog("larkspin: started")) << program.log();

    // Ctrl+Alt+D, the shortcut given to "tool.displays": the panel opens and probes the monitor.
    Input input(x.c, x.root);
    input.chord({Input::kControl, Input::kAlt, 'd'});
    ASSERT_TRUE(eventually([&] { return windowShown(x, "Display controls"); })) << program.log();
    Accessible bus;
    std::optional<Widget> slider;
    ASSERT_TRUE(eventually([&] {
        slider = bus.slider(program.pid(), "Brightness");
        return slider && slider->showing && slider->width > 0 && percentOf(*slider) == 50;
    })) << "the panel never showed the monitor's brightness of 50%\n"
        << program.log();
    EXPECT_TRUE(bus.label(program.pid(), "Connected to hardware controls."));
    EXPECT_TRUE(monitor.brightnessSets().empty()) << "opening the panel set nothing";

    // A 2 s drag of 60 steps to the right: the monitor gets the value the slider was left at.
    auto released = drag(input, *slider, 0.3, 60, std::chrono::milliseconds(2000));
    std::optional<Widget> left;
    ASSERT_TRUE(eventually([&] {
        left = bus.slider(program.pid(), "Brightness");
        return left && percentOf(*left) > 55;
    })) << "the drag did not move the slider";
    // The slider keeps hundredths; the monitor counts whole steps of its maximum, 100.
    auto shown = unsigned(std::lround(percentOf(*left)));
    EXPECT_TRUE(eventually([&] { return monitor.brightness() == shown; }))
        << "the monitor holds " << monitor.brightness().value_or(0) << ", the panel shows " << shown;
    EXPECT_TRUE(eventually([&] { return bus.label(program.pid(), "Verified on monitor.").has_value(); }))
        << program.log();
    EXPECT_TRUE(bus.label(program.pid(), std::to_string(shown) + "%"));
    auto sets = monitor.brightnessSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().second, shown);
    // Coalesced: far fewer writes than steps, never two within 105 ms.
    EXPECT_LT(sets.size(), 30u);
    for (std::size_t i = 1; i < sets.size(); ++i)
        EXPECT_GE(sets[i].first - sets[i - 1].first, 105'000) << "writes " << i - 1 << " and " << i;
    // The last value went out after the release, not more than half a second later.
    auto releasedAt = std::chrono::duration_cast<std::chrono::microseconds>(released.time_since_epoch()).count();
    EXPECT_LE(sets.back().first - releasedAt, 500'000);

    // Keys: the slider has the focus after the drag, and End takes it to the top.
    input.chord({Input::kEnd});
    EXPECT_TRUE(eventually([&] { return monitor.brightness() == 100u; }))
        << "the monitor holds " << monitor.brightness().value_or(0);
    EXPECT_TRUE(eventually([&] {
        auto s = bus.slider(program.pid(), "Brightness");
        return s && percentOf(*s) == 100 && bus.label(program.pid(), "100%");
    }));
    program.stop();
}

}  // namespace display_panel_desktop_test
#endif
