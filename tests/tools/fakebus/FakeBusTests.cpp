// The Linux bus code, unchanged, against a monitor on a fake /dev/i2c-77 that the preloaded
// FakeI2cDevice library answers: the display tool's probe, a get and a set, a node this user
// may not open, and our request bytes next to ddcutil's on the same bus.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../Edid.h"
#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "platform/linux/DevI2cPorts.h"
#include "platform/sim/SimScreenDimmer.h"
#include "tools/DisplayControls.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr int kFakeBus = 77;
constexpr const char* kFakeDevice = "/dev/i2c-77";

// One line of the fake bus's transfer log: "w 37: 51 82 01 10 ac".
std::string logLine(char kind, std::uint8_t chip, const Bytes& bytes) {
    std::string line(1, kind);
    char hex[8];
    std::snprintf(hex, sizeof hex, " %02x:", chip);
    line += hex;
    for (auto b : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
    }
    return line;
}

Bytes onWire(const Bytes& request) {
    Bytes b{kDdcHostAddress};
    b.insert(b.end(), request.begin(), request.end());
    return b;
}

std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// A sysfs tree with one connected connector whose `ddc` link leads to the fake bus, a file of
// the monitor's EDID for the fake device to serve, and its transfer log.
struct FakeBusFiles {
    fs::path root;
    Bytes edid = test::edid({.serial = 0xC0FFEE, .serialText = {}});
    FakeBusFiles() {
        std::string t = (fs::temp_directory_path() / "brisklet-fakebus-XXXXXX").string();
        root = ::mkdtemp(t.data());
        fs::create_directories(root / "sys/class/drm/card0-DP-1");
        std::ofstream(root / "sys/class/drm/card0-DP-1/status") << "connected\n";
        std::ofstream(root / "sys/class/drm/card0-DP-1/edid");  // the kernel read none: ask the bus
        fs::create_directory_symlink("../../bus/i2c/devices/i2c-" + std::to_string(kFakeBus),
                                     root / "sys/class/drm/card0-DP-1/ddc");
        std::ofstream(root / "edid.bin", std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 128);
    }
    ~FakeBusFiles() { fs::remove_all(root); }
    fs::path log() const { return root / "transfers.log"; }
    // The kernel's copy of the EDID, which spares the bus read.
    void kernelEdid() const {
        std::ofstream(root / "sys/class/drm/card0-DP-1/edid", std::ios::binary)
            .write(reinterpret_cast<const char*>(edid.data()), 128);
    }
};

// The display tool over the Linux ports, on a screen showing the fake monitor. The engine's
// pauses are counted, not slept.
struct FakeBusDesk {
    explicit FakeBusDesk(const FakeBusFiles& files) : ports(files.root / "sys", "/dev") {
        dimmer.list.push_back({2, "DP-1", "Monitor", files.edid, false, {0, 0, 1920, 1080}});
        controls->reload();
    }
    base::ManualScheduler scheduler;
    platform::linux_desktop::DevI2cPorts ports;
    platform::sim::SimScreenDimmer dimmer;
    base::SerialQueue queue{kDdcQueueName, base::SerialQueue::Mode::Inline};
    base::Duration busPauses{};
    MonitorDdc ddc{ports, queue, scheduler, [this](base::Duration d) { busPauses += d; }};
    std::unique_ptr<DisplayControls> controls =
        std::make_unique<DisplayControls>(DisplayControlsNeeds{scheduler, dimmer, ddc, nullptr, nullptr, {}});

    void check() {
        controls->check();
        scheduler.runPending();
    }
};

class FakeBus : public testing::Test {
protected:
    void SetUp() override {
        resetBus = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "brisklet_fake_i2c_reset"));
        ASSERT_TRUE(resetBus) << "the fake bus is not loaded: run through ctest, or with LD_PRELOAD="
                           << BRISKLET_FAKE_I2C_LIBRARY;
        ::setenv("BRISKLET_FAKE_I2C_BUS", std::to_string(kFakeBus).c_str(), 1);
        ::setenv("BRISKLET_FAKE_I2C_EDID", (files.root / "edid.bin").c_str(), 1);
        ::setenv("BRISKLET_FAKE_I2C_LOG", files.log().c_str(), 1);
        ::unsetenv("BRISKLET_FAKE_I2C_OPEN_ERROR");
        ::unsetenv("BRISKLET_FAKE_I2C_FEATURES");
        ::unsetenv("BRISKLET_FAKE_I2C_STATE");
        resetBus();
    }
    void TearDown() override {
        ::unsetenv("BRISKLET_FAKE_I2C_OPEN_ERROR");
        ::unsetenv("BRISKLET_FAKE_I2C_LOG");
        ::unsetenv("BRISKLET_FAKE_I2C_STATE");
    }
    // The writes to the monitor's DDC channel.
    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        for (auto& l : lines(files.log()))
            if (l.starts_with("w 37:")) w.push_back(l);
        return w;
    }

    FakeBusFiles files;
    void (*resetBus)() = nullptr;  // the fake bus reads its environment again
};

TEST_F(FakeBus, TheProbeReadsTheEdidAndFindsBrightnessAndVolume) {
    FakeBusDesk d(files);
    ASSERT_EQ(d.controls->selected(), 2u);
    d.check();
    EXPECT_EQ(d.controls->notice(), "Connected to hardware controls.");
    EXPECT_EQ(d.controls->values(), (MonitorValues{{MonitorFeature::brightness, {50, 100}},
                                                   {MonitorFeature::volume, {30, 100}}}));
    // The EDID from offset 0 at chip 0x50, then one get of each feature, each reply read whole.
    auto log = lines(files.log());
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], logLine('w', kEdidChip, {0x00}));
    EXPECT_EQ(log[1], logLine('r', kEdidChip, files.edid));
    EXPECT_EQ(log[2], logLine('w', kDdcChip, onWire(request(MonitorFeature::brightness, std::nullopt))));
    EXPECT_EQ(log[2], "w 37: 51 82 01 10 ac");
    EXPECT_TRUE(log[3].starts_with("r 37: 6e 88 02 00 10")) << log[3];
    EXPECT_EQ(log[4], logLine('w', kDdcChip, onWire(request(MonitorFeature::volume, std::nullopt))));
    EXPECT_EQ(log[5].size(), std::string("r 37:").size() + 3 * kReplySize) << log[5];
    EXPECT_EQ(d.busPauses, 2 * DdcPort::kAfterWrite);
}

TEST_F(FakeBus, ASetIsWrittenVerifiedAndKeptByTheMonitor) {
    {
        FakeBusDesk d(files);
        d.check();
        fs::remove(files.log());
        d.controls->adjust(MonitorFeature::brightness, 40);
        d.scheduler.runPending();
        EXPECT_EQ(d.controls->notice(), "Applied to monitor.");
        EXPECT_EQ(writes(), (std::vector<std::string>{"w 37: 51 84 03 10 00 28 80"}));
        d.scheduler.advance(kReadbackDelay);
        d.scheduler.runPending();
        EXPECT_EQ(d.controls->notice(), "Verified on monitor.");
        EXPECT_EQ(d.controls->values().at(MonitorFeature::brightness), (MonitorValue{40, 100}));

        // The engine's own set, volume to three quarters, read back.
        std::optional<MonitorSetOutcome> outcome;
        auto monitor = *d.controls->screen()->monitor;
        d.ddc.setWithStatus(MonitorFeature::volume, 75, monitor, {monitor}, std::nullopt, true,
                            [&](std::optional<MonitorSetOutcome> o) { outcome = o; });
        d.scheduler.runPending();
        EXPECT_EQ(outcome, (MonitorSetOutcome{{75, 100}, true}));
    }
    // A fresh program finds both on the monitor.
    FakeBusDesk again(files);
    again.check();
    EXPECT_EQ(again.controls->values(), (MonitorValues{{MonitorFeature::brightness, {40, 100}},
                                                       {MonitorFeature::volume, {75, 100}}}));
}

TEST_F(FakeBus, ANodeThisUserMayNotOpenIsNamedWithThePermission) {
    const std::string denied = std::string("Cannot open ") + kFakeDevice +
                               ": this user needs read and write access to it (the i2c group or a udev rule).";
    const std::string noAnswer =
        "This monitor did not report hardware brightness or volume. Check the cable and monitor menu.";
    struct Case {
        const char* error;
        bool kernelEdid;  // with it the gets are refused, without it already the EDID read
        std::string notice;
    };
    for (const auto& [error, kernelEdid, notice] : std::initializer_list<Case>{
             {"EACCES", false, denied},
             {"EACCES", true, denied},
             {"EPERM", true, denied},
             {"ENOENT", true, noAnswer},
             {"EBUSY", false, noAnswer},
         }) {
        SCOPED_TRACE(std::string(error) + (kernelEdid ? " with the kernel's EDID" : ""));
        FakeBusFiles own;
        if (kernelEdid) own.kernelEdid();
        ::setenv("BRISKLET_FAKE_I2C_OPEN_ERROR", error, 1);
        ::setenv("BRISKLET_FAKE_I2C_LOG", own.log().c_str(), 1);
        resetBus();
        FakeBusDesk d(own);
        d.check();
        EXPECT_EQ(d.controls->notice(), notice);
        EXPECT_TRUE(d.controls->values().empty());
        EXPECT_TRUE(lines(own.log()).empty());  // nothing reached the bus

        // Access granted (the user joined the i2c group): the next check connects.
        ::unsetenv("BRISKLET_FAKE_I2C_OPEN_ERROR");
        d.ddc.invalidateCache();
        d.check();
        EXPECT_EQ(d.controls->notice(), "Connected to hardware controls.");
        // A later failure of another kind is not blamed on the permission any more.
        ::setenv("BRISKLET_FAKE_I2C_OPEN_ERROR", "ENOENT", 1);
        d.ddc.invalidateCache();
        d.check();
        EXPECT_EQ(d.controls->notice(), noAnswer);
    }
}

// ddcutil on the same fake bus, as a user would run it: its requests for `getvcp 10` and
// `setvcp 10 40` are ours byte for byte, and each reads what the other set.
TEST_F(FakeBus, DdcutilSendsTheSameRequestsAsTheEngine) {
    auto which = base::runChild({"sh", "-c", "command -v ddcutil"});
    if (!which.exit.succeeded()) GTEST_SKIP() << "ddcutil is not installed (scripts/setup installs it)";
    // One monitor for both programs: its values live in a file.
    ::setenv("BRISKLET_FAKE_I2C_STATE", (files.root / "monitor.state").c_str(), 1);
    resetBus();
    base::ChildOptions options;
    // Its caches go to the test's folder, not the user's.
    options.environment["HOME"] = files.root.string();
    options.environment["XDG_CACHE_HOME"] = (files.root / "cache").string();
    auto ddcutil = [&](std::vector<std::string> args, std::string* out = nullptr) {
        fs::remove(files.log());
        args.insert(args.begin(), {"ddcutil", "--bus", std::to_string(kFakeBus)});
        auto run = base::runChild(args, {}, options, 60s);
        EXPECT_TRUE(run.exit.succeeded()) << run.err;
        if (out) *out = run.out;
        return writes();
    };
    auto has = [](const std::vector<std::string>& all, const std::string& line) {
        return std::ranges::find(all, line) != all.end();
    };

    std::string shown;
    auto theirGet = ddcutil({"getvcp", "10"}, &shown);
    EXPECT_NE(shown.find("current value =    50, max value =   100"), std::string::npos) << shown;

    fs::remove(files.log());
    FakeBusDesk d(files);
    d.check();
    auto ourGet = writes();
    ASSERT_FALSE(ourGet.empty());
    EXPECT_EQ(ourGet[0], "w 37: 51 82 01 10 ac");
    EXPECT_TRUE(has(theirGet, ourGet[0])) << testing::PrintToString(theirGet);

    fs::remove(files.log());
    d.controls->adjust(MonitorFeature::brightness, 40);
    d.scheduler.runPending();
    auto ourSet = writes();
    ASSERT_EQ(ourSet.size(), 1u);
    EXPECT_EQ(ourSet[0], "w 37: 51 84 03 10 00 28 80");
    ddcutil({"getvcp", "10"}, &shown);
    EXPECT_NE(shown.find("current value =    40, max value =   100"), std::string::npos) << shown;

    auto theirSet = ddcutil({"setvcp", "10", "40"});
    EXPECT_TRUE(has(theirSet, ourSet[0])) << testing::PrintToString(theirSet);
    ddcutil({"setvcp", "62", "75"});
    d.ddc.invalidateCache();
    d.check();
    EXPECT_EQ(d.controls->values(), (MonitorValues{{MonitorFeature::brightness, {40, 100}},
                                                   {MonitorFeature::volume, {75, 100}}}));

    // Every DDC/CI request ddcutil made carries the checksum of our packets.
    for (auto& line : theirGet) {
        if (!line.starts_with("w 37: 51")) continue;
        std::istringstream in(line.substr(6));
        Bytes bytes;
        for (unsigned v; in >> std::hex >> v;) bytes.push_back(std::uint8_t(v));
        std::uint8_t sum = 0x6E;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum ^= bytes[i];
        EXPECT_EQ(sum, bytes.back()) << line;
    }
}

}  // namespace
}  // namespace tools
