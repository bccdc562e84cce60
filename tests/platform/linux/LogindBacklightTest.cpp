// The panel's backlight read from a sysfs tree and set through a mock logind.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/linux/LogindBacklight.h"
#include "support/MockSystemBus.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::LogindBacklight;

// A backlight class directory in a temporary folder of its own, removed with the object. Devices
// are added one by one, so a test can also leave it empty.
struct SysfsBacklightTree {
    fs::path root;
    SysfsBacklightTree() {
        std::string t = (fs::temp_directory_path() / "brisklet-backlight-XXXXXX").string();
        root = ::mkdtemp(t.data());
    }
    ~SysfsBacklightTree() { fs::remove_all(root); }
    // The same value goes into brightness and actual_brightness, so a test can later tell the two
    // apart once only one of them is changed.
    void device(const std::string& name, const std::string& type, long maximum, long now) {
        auto d = root / "class/backlight" / name;
        fs::create_directories(d);
        std::ofstream(d / "type") << type << "\n";
        std::ofstream(d / "max_brightness") << maximum << "\n";
        std::ofstream(d / "brightness") << now << "\n";
        std::ofstream(d / "actual_brightness") << now << "\n";
    }
    // Extraction stops at white space, so the trailing newline is dropped; a missing file gives an
    // empty string.
    std::string read(const std::string& name, const std::string& file) {
        std::ifstream in(root / "class/backlight" / name / file);
        std::string s;
        in >> s;
        return s;
    }
};

TEST(LogindBacklight, ReadsThePreferredDevice) {
    {
        SysfsBacklightTree t;
        // With no backlight directory at all, reading gives no value and setting reports failure.
        EXPECT_FALSE(LogindBacklight(t.root).percent());
        EXPECT_FALSE(LogindBacklight(t.root).setPercent(50));
    }
    {
        // The firmware's device wins over a raw one; a device whose maximum is 0 is no device.
        SysfsBacklightTree t;
        t.device("intel_backlight", "raw", 1000, 250);
        t.device("acpi_video0", "firmware", 15, 12);
        t.device("broken", "firmware", 0, 0);
        // 12 of 15 is 80 percent. The raw device would have given 25, and the broken one a
        // division by zero.
        EXPECT_DOUBLE_EQ(*LogindBacklight(t.root).percent(), 80);
    }
    {
        SysfsBacklightTree t;
        t.device("intel_backlight", "raw", 1000, 250);
        EXPECT_DOUBLE_EQ(*LogindBacklight(t.root).percent(), 25);
    }
}

TEST(LogindBacklight, SetsThroughTheSession) {
    testing_support::MockSystemBus bus;
    // start returns an empty string on success, otherwise the reason, which becomes the skip
    // message.
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind"));
    SysfsBacklightTree t;
    t.device("intel_backlight", "raw", 1000, 250);
    // logind writes the value the session asks for into the device's brightness file.
    auto file = (t.root / "class/backlight/intel_backlight/actual_brightness").string();
    // In the signature 'ssu' the value is the third argument, args[2]. The mock runs the quoted
    // snippet on each call, so the path is spliced into its text.
    ASSERT_TRUE(bus.python(
        "login = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')\n"
        "login.AddObject('/org/freedesktop/login1/session/auto', 'org.freedesktop.login1.Session', {}, "
        "[('SetBrightness', 'ssu', '', \"open('" + file + "', 'w').write(str(args[2]))\")], "
        "dbus_interface='org.freedesktop.DBus.Mock')\n"));

    LogindBacklight backlight(t.root);
    ASSERT_TRUE(backlight.setPercent(40));
    // 40 percent of the maximum 1000 is 400, the raw value sent to the session.
    EXPECT_EQ(t.read("intel_backlight", "actual_brightness"), "400");
    // The brightness file still holds 250, so 40 shows that the level is read from
    // actual_brightness.
    EXPECT_DOUBLE_EQ(*backlight.percent(), 40);
    // NaN compares false with everything, so a check that only looks for values below 0 or above
    // 100 would let it pass.
    for (double bad : {-1.0, 101.0, std::nan(""), double(INFINITY)}) EXPECT_FALSE(backlight.setPercent(bad));
    EXPECT_EQ(t.read("intel_backlight", "actual_brightness"), "400");
    auto calls = bus.python(
        "s = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1/session/auto')\n"
        "print(len(s.GetMethodCalls('SetBrightness', dbus_interface='org.freedesktop.DBus.Mock')))\n");
    // One logged call, the one for 40: the four refused values never reached the bus. The newline
    // comes from print.
    EXPECT_EQ(calls, "1\n");
}

TEST(LogindBacklight, ARefusalIsReported) {
    testing_support::MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    // logind without the session object: the call fails and nothing changes.
    ASSERT_TRUE(bus.mock("logind"));
    SysfsBacklightTree t;
    t.device("intel_backlight", "raw", 1000, 250);
    LogindBacklight backlight(t.root);
    EXPECT_FALSE(backlight.setPercent(40));
    // Still 250 of 1000: a refused call leaves the level as it was.
    EXPECT_DOUBLE_EQ(*backlight.percent(), 25);
}

}  // namespace
