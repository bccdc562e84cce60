// Finding the monitors' I2C buses in a sysfs tree, and what a node that cannot be opened gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/DevI2cPorts.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::DevI2cPorts;

struct SysfsI2cTree {
    fs::path root;
    SysfsI2cTree() {
        std::string t = (fs::temp_directory_path() / "brisklet-i2c-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so it needs the writable buffer of `t`; the
        // finished name is then copied into root.
        root = ::mkdtemp(t.data());
    }
    ~SysfsI2cTree() { fs::remove_all(root); }
    void file(const fs::path& p, const std::string& text) {
        fs::create_directories((root / p).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a test reads the tree.
        std::ofstream(root / p) << text;
    }
    void connector(const std::string& name, bool connected, const std::string& edid) {
        file("sys/class/drm/" + name + "/status", connected ? "connected\n" : "disconnected\n");
        file("sys/class/drm/" + name + "/edid", edid);
    }
};

TEST(DevI2cPorts, TakesTheBusesOfConnectedConnectors) {
    SysfsI2cTree t;
    t.file("sys/class/drm/card0/dev", "226:0");
    t.connector("card0-DP-1", true, "EDID-A");
    // The link's target does not exist in this tree, so bus 4 can come only from the link's own
    // text, not from following it.
    fs::create_directory_symlink("../../bus/i2c/devices/i2c-4", t.root / "sys/class/drm/card0-DP-1/ddc");
    // Two identical monitors: the connector tells them apart.
    t.connector("card0-DP-2", true, "EDID-A");
    // The other layout a connector may have: no ddc link, but a child directory named after the
    // bus.
    fs::create_directories(t.root / "sys/class/drm/card0-DP-2/i2c-7");
    t.connector("card0-HDMI-A-1", false, "");
    fs::create_directory_symlink("../../bus/i2c/devices/i2c-5", t.root / "sys/class/drm/card0-HDMI-A-1/ddc");
    // An adapter that no connector leads to. With buses 4 and 7 found through connectors, 9 must
    // stay out of the list, as must 5 of the disconnected HDMI port.
    t.file("sys/class/i2c-dev/i2c-9/name", "other");

    DevI2cPorts ports(t.root / "sys", "/dev");
    auto list = ports.ports();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bus, 4);
    EXPECT_EQ(list[0].connector, "DP-1");
    EXPECT_EQ(list[0].device, "/dev/i2c-4");
    EXPECT_EQ(list[0].edid, (std::vector<std::uint8_t>{'E', 'D', 'I', 'D', '-', 'A'}));
    EXPECT_EQ(list[1].bus, 7);
    EXPECT_EQ(list[1].connector, "DP-2");
}

TEST(DevI2cPorts, FallsBackToEveryAdapterWithoutConnectors) {
    SysfsI2cTree t;
    t.file("sys/class/i2c-dev/i2c-11/name", "x");
    t.file("sys/class/i2c-dev/i2c-3/name", "y");
    DevI2cPorts ports(t.root / "sys", t.root / "dev");
    auto list = ports.ports();
    ASSERT_EQ(list.size(), 2u);
    // Ordered by number: sorted as text, "i2c-11" would come before "i2c-3".
    EXPECT_EQ(list[0].bus, 3);
    EXPECT_EQ(list[1].bus, 11);
    EXPECT_TRUE(list[0].connector.empty());
    // No node there: the transfers fail rather than hang.
    std::uint8_t get[] = {0x82, 0x01, 0x10, 0xAC};
    EXPECT_EQ(ports.write(3, 0x37, 0x51, get), platform::I2cStatus::failed);
    EXPECT_EQ(ports.read(3, 0x37, 11).status, platform::I2cStatus::failed);
    EXPECT_EQ(ports.readEdid(3).status, platform::I2cStatus::failed);
}

}  // namespace
