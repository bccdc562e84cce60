// The display tool on simulated screens and monitors: darkening, the debounced write loop with
// its read-back, probing notices, and the backlight.
#include <gtest/gtest.h>

#include <cmath>

#include "Edid.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimBacklight.h"
#include "platform/sim/SimI2cPorts.h"
#include "platform/sim/SimScreenDimmer.h"
#include "tools/DisplayControls.h"

namespace tools {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimMonitor;
using platform::sim::SimMonitorMood;
using Bytes = std::vector<std::uint8_t>;

struct Desk {
    base::ManualScheduler scheduler;
    platform::sim::SimI2cPorts ports{&scheduler.clock()};
    platform::sim::SimScreenDimmer dimmer;
    platform::sim::SimBacklight backlight;
    base::SerialQueue queue{kDdcQueueName, base::SerialQueue::Mode::Inline};
    // The engine's own pauses are counted, not slept: its tests time them. With `pausesTakeTime`
    // they pass on the manual clock, as the bus's time would.
    base::Duration busPauses{};
    bool pausesTakeTime = false;
    MonitorDdc ddc{ports, queue, scheduler, [this](base::Duration d) {
                       busPauses += d;
                       if (pausesTakeTime) scheduler.manualClock().set(scheduler.now().time_since_epoch() + d);
                   }};
    std::unique_ptr<DisplayControls> controls =
        std::make_unique<DisplayControls>(DisplayControlsNeeds{scheduler, dimmer, ddc, &backlight});

    // Screen 1 is the laptop's panel, 2 and 3 monitors on buses 4 and 5.
    Desk(int monitors = 2) {
        dimmer.list.push_back({1, "eDP-1", "Built-in", {}, true, {0, 0, 1920, 1080}});
        for (int i = 0; i < monitors; ++i) {
            SimMonitor m;
            m.edid = test::edid({.serial = std::uint32_t(100 + i)});
            m.connector = "DP-" + std::to_string(i + 1);
            m.features = {{0x10, {50, 100}}, {0x62, {20, 100}}};
            ports.attach(4 + i, m);
            dimmer.list.push_back({std::uint32_t(2 + i), m.connector, "Monitor", m.edid, false,
                                   {1920.0 * (i + 1), 0, 1920, 1080}});
        }
    }
    std::vector<Bytes> writes() const {
        std::vector<Bytes> w;
        for (auto& t : ports.transfers())
            if (t.write) w.push_back(t.bytes);
        return w;
    }
};

Bytes requestOnWire(const Bytes& request) {
    Bytes b{0x51};
    b.insert(b.end(), request.begin(), request.end());
    return b;
}

TEST(DisplayDimming, AFreshToolLoadsItsScreensAndSaysWhetherItDimmed) {
    Desk d;
    // The palette switches the tool on and dims at once: no screens were loaded yet.
    EXPECT_TRUE(d.controls->dim(40));
    EXPECT_EQ(d.dimmer.dimmed, (std::map<std::uint32_t, double>{{2, 40}}));  // a monitor is chosen first
    EXPECT_EQ(d.controls->dimming(), (std::map<std::uint32_t, double>{{2, 40}}));

    struct Case {
        double percent;
        std::optional<double> level;
    };
    for (auto [percent, level] : std::initializer_list<Case>{
             {80, 70}, {0.02, 0.02}, {-5, std::nullopt}, {30, 30}, {0.01, std::nullopt}}) {
        SCOPED_TRACE(percent);
        EXPECT_TRUE(d.controls->dim(percent));
        auto it = d.dimmer.dimmed.find(2);
        EXPECT_EQ(it == d.dimmer.dimmed.end() ? std::nullopt : std::optional(it->second), level);
        EXPECT_EQ(d.controls->dimming().contains(2), level.has_value());
    }
    EXPECT_FALSE(d.controls->dim(std::nan("")));

    // A screen whose ramp cannot be set is not reported as dimmed.
    d.dimmer.refused = {2};
    EXPECT_FALSE(d.controls->dim(40));
    EXPECT_TRUE(d.controls->dimming().empty());

    Desk none(0);
    none.dimmer.list.clear();
    EXPECT_FALSE(none.controls->dim(40));
    EXPECT_EQ(none.dimmer.screenReads, 1);
}

TEST(DisplayDimming, SyncResetReconnectionAndStop) {
    Desk d;
    d.controls->reload();
    d.controls->toggleSyncDimming();
    EXPECT_TRUE(d.controls->dim(40));
    EXPECT_EQ(d.dimmer.dimmed.size(), 3u);
    d.controls->toggleSyncDimming();
    EXPECT_EQ(d.dimmer.dimmed.size(), 3u);  // turning sync off changes nothing
    d.controls->dim(20);
    d.controls->toggleSyncDimming();  // spreads the chosen screen's level again
    EXPECT_EQ(d.dimmer.dimmed, (std::map<std::uint32_t, double>{{1, 20}, {2, 20}, {3, 20}}));

    // The second monitor goes and comes back with a new number: its level follows it.
    auto gone = d.dimmer.list.back();
    d.dimmer.list.pop_back();
    d.dimmer.dimmed.erase(3);
    d.controls->reload();
    EXPECT_FALSE(d.controls->dimming().contains(3));
    gone.id = 9;
    d.dimmer.list.push_back(gone);
    d.controls->reload();
    EXPECT_EQ(d.dimmer.dimmed[9], 20);

    d.controls->reset();
    EXPECT_TRUE(d.controls->dimming().empty());
    EXPECT_EQ(d.dimmer.restoreAllCalls, 1);

    d.controls->dim(30);
    d.controls->stop();
    EXPECT_TRUE(d.dimmer.dimmed.empty());
    EXPECT_FALSE(d.controls->dim(30));
    d.controls->check();
    d.controls->adjust(MonitorFeature::brightness, 40);
    EXPECT_TRUE(d.ports.transfers().empty());
}

TEST(DisplayMonitor, ProbesAndNamesWhatFailed) {
    Desk d;
    d.controls->reload();
    ASSERT_EQ(d.controls->selected(), 2u);
    d.controls->check();
    EXPECT_TRUE(d.controls->busy());
    EXPECT_EQ(d.controls->notice(), "Checking monitor…");
    d.scheduler.runPending();
    EXPECT_FALSE(d.controls->busy());
    EXPECT_EQ(d.controls->notice(), "Connected to hardware controls.");
    EXPECT_EQ(d.controls->values().size(), 2u);

    d.controls->select(3);
    EXPECT_TRUE(d.controls->values().empty());
    EXPECT_EQ(d.controls->notice(), "");
    d.ports.monitor(5).mood = SimMonitorMood::silent;
    d.controls->check();
    d.scheduler.runPending();
    EXPECT_EQ(d.controls->notice(),
              "This monitor did not report hardware brightness or volume. Check the cable and monitor menu.");

    // A node this user may not open is named with the permission it lacks, not blamed on the cable.
    d.ports.monitor(5).mood = SimMonitorMood::answers;
    d.ports.monitor(5).denied = true;
    d.ddc.invalidateCache();
    d.controls->check();
    d.scheduler.runPending();
    EXPECT_EQ(d.controls->notice(), "Cannot open /dev/i2c-5: this user needs read and write access to it (the i2c "
                                    "group or a udev rule).");
}

TEST(DisplayMonitor, ASliderDragWritesTheNewestValueAndVerifiesIt) {
    Desk d;
    d.controls->reload();
    d.controls->check();
    d.scheduler.runPending();
    d.ports.clearTransfers();

    d.controls->adjust(MonitorFeature::brightness, 30);  // written at once, its answer in flight
    EXPECT_EQ(d.controls->values().at(MonitorFeature::brightness), (MonitorValue{30, 100}));
    EXPECT_EQ(d.controls->notice(), "Applying brightness…");
    d.controls->adjust(MonitorFeature::brightness, 33);
    d.controls->adjust(MonitorFeature::brightness, 35);  // replaces 33, never sent
    d.scheduler.runPending();
    EXPECT_EQ(d.controls->values().at(MonitorFeature::brightness), (MonitorValue{35, 100}));  // not the outcome of 30
    EXPECT_EQ(d.writes(), (std::vector<Bytes>{requestOnWire(request(MonitorFeature::brightness, 30))}));
    d.scheduler.advance(59ms);
    EXPECT_EQ(d.writes().size(), 1u);
    d.scheduler.advance(1ms);
    EXPECT_EQ(d.writes().back(), requestOnWire(request(MonitorFeature::brightness, 35)));
    d.scheduler.runPending();
    EXPECT_EQ(d.controls->notice(), "Applied to monitor.");

    // The read-back is timed from the slider's last move, not from the write that followed it.
    d.ports.clearTransfers();
    d.scheduler.advance(289ms);
    EXPECT_TRUE(d.ports.transfers().empty());
    d.scheduler.advance(1ms);
    EXPECT_EQ(d.writes(), (std::vector<Bytes>{requestOnWire(request(MonitorFeature::brightness, std::nullopt))}));
    d.scheduler.runPending();
    EXPECT_EQ(d.controls->notice(), "Verified on monitor.");
    EXPECT_EQ(d.controls->values().at(MonitorFeature::brightness), (MonitorValue{35, 100}));

    // Bad percentages never reach the bus or the shown value.
    d.ports.clearTransfers();
    for (double bad : {std::nan(""), double(INFINITY), -1.0, 100.5}) d.controls->adjust(MonitorFeature::volume, bad);
    d.scheduler.advance(1s);
    EXPECT_TRUE(d.ports.transfers().empty());
    EXPECT_EQ(d.controls->values().at(MonitorFeature::volume), (MonitorValue{20, 100}));
}

// A drag of about 2 s, a move every 33 ms, with the bus's pauses taking their time: wherever the
// last move lands in a write's cycle (the number of moves shifts it), writes stay 105 ms apart,
// the last value goes out, and the read that verifies it goes out 350 ms after the last move, so
// the monitor has confirmed it within half a second of the release.
TEST(DisplayMonitor, ADragIsVerifiedWithinHalfASecondOfItsLastMove) {
    for (int moves = 56; moves <= 65; ++moves) {
        SCOPED_TRACE(moves);
        Desk d(1);
        d.pausesTakeTime = true;
        d.controls->reload();
        d.controls->check();
        d.scheduler.runPending();
        d.ports.clearTransfers();
        auto start = d.scheduler.now();
        base::Instant lastMove{};
        for (int i = 1; i <= moves; ++i) {
            auto due = start + std::chrono::milliseconds(i * 33);
            if (d.scheduler.now() < due) d.scheduler.advance(due - d.scheduler.now());
            lastMove = d.scheduler.now();
            d.controls->adjust(MonitorFeature::brightness, 50 + 30.0 * i / moves);
        }
        d.scheduler.advance(1s);

        auto verify = requestOnWire(request(MonitorFeature::brightness, std::nullopt));
        std::vector<base::Instant> sets;
        std::optional<base::Instant> verifyAt, replyAt;
        Bytes lastSet;
        for (auto& t : d.ports.transfers()) {
            if (t.write && t.bytes != verify) {
                sets.push_back(t.at);
                lastSet = t.bytes;
            } else if (t.write && !verifyAt) {
                verifyAt = t.at;
            } else if (!t.write && verifyAt && !replyAt) {
                replyAt = t.at;
            }
        }
        for (std::size_t i = 1; i < sets.size(); ++i) EXPECT_GE(sets[i] - sets[i - 1], 105ms) << i;
        EXPECT_EQ(lastSet, requestOnWire(request(MonitorFeature::brightness, 80)));
        ASSERT_TRUE(verifyAt && replyAt);
        EXPECT_GT(*verifyAt, sets.back());
        EXPECT_EQ(*verifyAt - lastMove, 350ms);
        EXPECT_LE(*replyAt - lastMove, 400ms);
        EXPECT_EQ(d.controls->notice(), "Verified on monitor.");
        EXPECT_EQ(d.ports.monitor(4).features[0x10].first, 80);
    }
}

TEST(DisplayMonitor, AnotherScreenChosenMidWriteDropsTheOutcome) {
    Desk d;
    d.controls->reload();
    d.controls->check();
    d.scheduler.runPending();
    d.controls->adjust(MonitorFeature::volume, 60);
    d.controls->adjust(MonitorFeature::volume, 70);
    d.controls->select(3);
    d.scheduler.advance(1s);
    EXPECT_TRUE(d.controls->values().empty());
    EXPECT_EQ(d.controls->notice(), "");
    EXPECT_EQ(d.ports.monitor(4).features[0x62].first, 60);  // 70 was never written
}

TEST(DisplayBacklight, SetsThePanelOnlyWhenTheSystemAccepts) {
    Desk d;
    d.backlight.level = 50;
    d.controls->reload();
    d.controls->select(1);
    EXPECT_EQ(d.controls->builtInBrightness(), 50);
    d.controls->setBuiltInBrightness(70);
    EXPECT_EQ(d.controls->builtInBrightness(), 70);
    d.backlight.refuses = true;
    d.controls->setBuiltInBrightness(20);
    EXPECT_EQ(d.controls->builtInBrightness(), 70);
    d.backlight.refuses = false;
    for (double bad : {std::nan(""), 101.0}) d.controls->setBuiltInBrightness(bad);
    EXPECT_EQ(d.backlight.sets, 1);
    // A monitor has no backlight of the system's.
    d.controls->select(2);
    EXPECT_FALSE(d.controls->builtInBrightness());
}

}  // namespace
}  // namespace tools
