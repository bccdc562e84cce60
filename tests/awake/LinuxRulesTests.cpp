// The rules on the system D-Bus: NetworkManager, BlueZ and UPower mocks (python3-dbusmock)
// on a private system bus drive the rules engine through the Linux sources.
#include <gtest/gtest.h>

#include "app/DesktopNeeds.h"
#include "awake/RulesFixture.h"
#include "support/MockSystemBus.h"
#include "platform/linux/BlueZBluetooth.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/MountTableVolumes.h"
#include "platform/linux/NetworkManagerNetwork.h"
#include "platform/linux/RandrDisplayOutputs.h"

namespace awake_tests {

using testing_support::application;
using testing_support::MockSystemBus;
using testing_support::waitFor;

namespace {

// Python lines put in front of the network snippets. They leave `mock` bound to the template's
// control object, which sits at /org/freedesktop and not at NetworkManager's own path.
const char* kNetworkMock =
    "nm = bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop')\n"
    "mock = dbus.Interface(nm, 'org.freedesktop.DBus.Mock')\n";

}  // namespace

// One process, one private system bus: Qt keeps the first system bus it connects to.
TEST(LinuxRules, MockedNetworkBluetoothAndPowerStartAndEndSessions) {
    application();
    MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("networkmanager"));
    ASSERT_TRUE(bus.mock("bluez5"));
    // Starts on mains power, so the battery rule is not met until its own step changes that.
    ASSERT_TRUE(bus.mock("upower", {"--parameters", R"({"OnBattery": false})"}));

    // The sources are declared before the runtime because needs keeps plain pointers to them: they
    // must outlive it. Everything else the engine needs comes from the test desktop.
    platform::linux_desktop::NetworkManagerNetwork network;
    platform::linux_desktop::BlueZBluetooth bluetooth;
    platform::linux_desktop::UPowerSources power;
    testing_support::TestDesktop desk;
    auto needs = app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop);
    needs.network = &network;
    needs.bluetooth = &bluetooth;
    needs.powerSources = &power;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{needs, settings};
    auto& rules = awake.rules;
    auto& engine = awake.keepAwake;
    // Replaces the whole list with one enabled rule, so a step cannot be started or kept alive by
    // the rule of the step before.
    auto setRule = [&](Kind kind, std::string value) {
        auto o = rules.awakeOptions();
        auto r = AwakeRule::fresh();
        r.kind = kind;
        r.value = std::move(value);
        r.enabled = true;
        o.rules = {r};
        o.cutoff = 0;
        rules.setOptions(o);
    };

    // Wi-Fi: joining the named network starts the session, leaving it ends the session.
    setRule(Kind::wifi, "HomeNet");
    EXPECT_FALSE(engine.active());
    // The snippet prints the new active connection's object path, which the removal below needs.
    // Printing with end='' keeps a newline out of that path.
    auto active = bus.python(std::string(kNetworkMock) +
                             "dev = mock.AddWiFiDevice('mock_wifi0', 'wlan0', 100)\n"
                             "ap = mock.AddAccessPoint(dev, 'ap0', 'HomeNet', '00:11:22:33:44:55', 2, 2425, 5400, 82, 0x100)\n"
                             "con = mock.AddWiFiConnection(dev, 'con0', 'HomeNet', 'wpa-psk')\n"
                             "print(mock.AddActiveConnection([dev], con, ap, 'wifi0', 2), end='')\n");
    ASSERT_TRUE(active);
    ASSERT_TRUE(waitFor([&] { return engine.active(); })) << "joining HomeNet starts no session";
    EXPECT_EQ(engine.source(), awake::kRuleSource);
    // The device path ends in mock_wifi0, the name given to AddWiFiDevice above, not in the
    // interface name wlan0.
    ASSERT_TRUE(bus.python(std::string(kNetworkMock) + "mock.RemoveActiveConnection('" +
                           "/org/freedesktop/NetworkManager/Devices/mock_wifi0', '" + *active + "')\n"));
    EXPECT_TRUE(waitFor([&] { return !engine.active(); })) << "leaving HomeNet does not end the session";

    // VPN: connecting starts the session, disconnecting ends it.
    setRule(Kind::vpn, "");
    EXPECT_FALSE(engine.active());
    // The connection is added with no device and '/' for the access point, so it can be known as a
    // VPN only by its type, not by hardware.
    auto vpn = bus.python(std::string(kNetworkMock) +
                          "settings = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager',"
                          " '/org/freedesktop/NetworkManager/Settings'), 'org.freedesktop.NetworkManager.Settings')\n"
                          "con = settings.AddConnection({'connection': {'id': 'Office VPN', 'type': 'vpn',"
                          " 'uuid': '5a3b0e4e-6c52-4c52-9d1a-0f4c1e1a7a11'},"
                          " 'vpn': {'service-type': dbus.String('org.freedesktop.NetworkManager.openvpn')}})\n"
                          "print(mock.AddActiveConnection([], con, '/', 'vpn0', 2), end='')\n");
    ASSERT_TRUE(vpn);
    ASSERT_TRUE(waitFor([&] { return engine.active(); })) << "connecting the VPN starts no session";
    // Disconnects by emptying the manager's list of active connections. The signature must be
    // given, since dbus-python cannot work out the element type of an empty array.
    ASSERT_TRUE(bus.python(
        "mock = dbus.Interface(bus.get_object('org.freedesktop.NetworkManager', '/org/freedesktop'), 'org.freedesktop.DBus.Mock')\n"
        "mock.SetProperty('/org/freedesktop/NetworkManager', 'org.freedesktop.NetworkManager', 'ActiveConnections',"
        " dbus.Array([], signature='o'))\n"));
    EXPECT_TRUE(waitFor([&] { return !engine.active(); })) << "disconnecting the VPN does not end the session";

    // Bluetooth: a paired device that connects and disconnects.
    setRule(Kind::bluetooth, "1000XM4");
    const std::string bluez =
        "mock = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')\n";
    // The device ends up paired but disconnected, and pairing alone must not start a session.
    ASSERT_TRUE(bus.python(bluez +
                           "mock.AddAdapter('hci0', 'my-computer')\n"
                           "mock.AddDevice('hci0', '11:22:33:44:55:66', 'WH-1000XM4')\n"
                           "mock.PairDevice('hci0', '11:22:33:44:55:66', 0x240404)\n"
                           "mock.DisconnectDevice('hci0', '11:22:33:44:55:66')\n"));
    // The condition is never true, so this just gives pending signals 100 ms to arrive. A session
    // that must not start cannot be waited for; the rules are then evaluated by hand to rule out a
    // late start.
    waitFor([&] { return false; }, std::chrono::milliseconds(100));
    rules.evaluate();
    EXPECT_FALSE(engine.active());
    ASSERT_TRUE(bus.python(bluez + "mock.ConnectDevice('hci0', '11:22:33:44:55:66')\n"));
    ASSERT_TRUE(waitFor([&] { return engine.active(); })) << "connecting the headphones starts no session";
    ASSERT_TRUE(bus.python(bluez + "mock.DisconnectDevice('hci0', '11:22:33:44:55:66')\n"));
    EXPECT_TRUE(waitFor([&] { return !engine.active(); }));

    // UPower: going on battery.
    setRule(Kind::battery, "");
    EXPECT_FALSE(engine.active());
    // The battery is added before OnBattery changes, so the source has one to report when the rule
    // is evaluated.
    ASSERT_TRUE(bus.python(
        "up = dbus.Interface(bus.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower'), 'org.freedesktop.DBus.Mock')\n"
        "up.AddDischargingBattery('mock_BAT', 'Mock battery', 50.0, dbus.Int64(1200))\n"
        "up.UpdateProperties('org.freedesktop.UPower', {'OnBattery': True})\n"));
    ASSERT_TRUE(waitFor([&] { return engine.active(); })) << "going on battery starts no session";
    // The discharging battery stays in place and only OnBattery changes back, so the rule must
    // follow the supply and not the presence of a battery.
    ASSERT_TRUE(bus.python(
        "up = dbus.Interface(bus.get_object('org.freedesktop.UPower', '/org/freedesktop/UPower'), 'org.freedesktop.DBus.Mock')\n"
        "up.UpdateProperties('org.freedesktop.UPower', {'OnBattery': False})\n"));
    EXPECT_TRUE(waitFor([&] { return !engine.active(); }));
}

TEST(LinuxRules, MountTableAndEdidNames) {
    // The kernel writes a space in a mount path as \040, octal for 32, so BACKUP\040DISK must be
    // decoded. The rows mix volumes a user would know with system mounts, and pair like with like:
    // tmpfs at /mnt/scratch is kept but at /tmp dropped, and a loop device is kept under /media
    // but dropped under /snap. Location decides there, not device or type.
    const std::string table =
        "/dev/nvme0n1p2 / ext4 rw 0 0\n"
        "proc /proc proc rw 0 0\n"
        "/dev/nvme0n1p1 /boot/efi vfat rw 0 0\n"
        "/dev/sdb1 /media/me/BACKUP\\040DISK exfat rw 0 0\n"
        "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
        "server:/export /mnt/share nfs4 rw 0 0\n"
        "/dev/sdc1 /media/me/.hidden ext4 rw 0 0\n"
        "tmpfs /run/user/1000 tmpfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "tmpfs /run/lock tmpfs rw 0 0\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/loop7 /media/me/Debian\\040ISO iso9660 ro 0 0\n"
        "tmpfs /mnt/scratch tmpfs rw 0 0\n"
        "/dev/loop8 /run/media/me/IMAGE ext4 rw 0 0\n";
    // The label lookup is passed in, so the test needs no real devices; an empty answer means no
    // label.
    auto volumes = platform::linux_desktop::volumesFromMountTable(table, [](const std::string& device) {
        return device == "/dev/sdb1" ? "BACKUP DISK" : device == "/dev/loop7" ? "Debian ISO" : "";
    });
    // Volumes keep the table's order, and those without a label stay in the list with an empty
    // name. The hidden folder is left out although it lies under /media.
    EXPECT_EQ(volumes, (std::vector<platform::MountedVolume>{{"BACKUP DISK", "/media/me/BACKUP DISK"},
                                                              {"", "/mnt/share"},
                                                              {"Debian ISO", "/media/me/Debian ISO"},
                                                              {"", "/mnt/scratch"},
                                                              {"", "/run/media/me/IMAGE"}}));

    // An EDID block is 128 bytes with 18-byte descriptors from offset 54, so 72 is the second one.
    // The first stays zero, which makes the parser look past it.
    std::vector<std::uint8_t> edid(128, 0);
    const char name[] = "DELL U2720Q\n ";
    edid[72 + 3] = 0xFC;
    // Byte 3 of the descriptor marks it as the monitor name and the text fills 13 bytes from byte
    // 5. "DELL U2720Q" takes 11 of them; the newline ends it, so neither it nor the padding space
    // may show in the result.
    std::copy(name, name + 13, edid.begin() + 72 + 5);
    EXPECT_EQ(platform::linux_desktop::edidMonitorName(edid.data(), edid.size()), "DELL U2720Q");
    // 60 bytes end before the name descriptor at 72, so the answer must be empty and not come from
    // beyond the given size.
    EXPECT_EQ(platform::linux_desktop::edidMonitorName(edid.data(), 60), "");
    // eDP connects a laptop's own panel, whereas HDMI leads to an external screen.
    EXPECT_TRUE(platform::linux_desktop::builtInConnector("eDP-1"));
    EXPECT_FALSE(platform::linux_desktop::builtInConnector("HDMI-1"));
}

}  // namespace awake_tests
