#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/ManualScheduler.h"
#include "platform/sim/SimI2cPorts.h"
#include "tools/Edid.h"
#include "tools/MonitorDdc.h"

namespace tools {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimI2cPorts;
using platform::sim::SimMonitor;
using platform::sim::SimMonitorMood;
using Bytes = std::vector<std::uint8_t>;

// The engine's waits move the manual clock, and every bus transfer is stamped with it.
struct Bench {
    base::ManualScheduler scheduler;
    SimI2cPorts ports{&scheduler.clock()};
    DdcWait wait = [this](base::Duration d) {
        auto& c = scheduler.manualClock();
        c.set(c.now().time_since_epoch() + d);
    };
    DdcWorker worker{ports, wait};
    CancelFlag never;

    base::Duration elapsed() const { return scheduler.now().time_since_epoch(); }

    // A monitor at bus `bus` with brightness 50/100 and volume 20/100.
    MonitorId attach(int bus, SimMonitorMood mood = SimMonitorMood::answers, std::string connector = "DP-1",
                     test::EdidShape shape = {}) {
        SimMonitor m;
        m.edid = test::edid(shape);
        m.connector = connector;
        m.mood = mood;
        m.features = {{0x10, {50, 100}}, {0x62, {20, 100}}};
        ports.attach(bus, m);
        return *MonitorId::fromEdid(m.edid, std::nullopt, connector);
    }
    DdcPort port(int bus) { return worker.discoverPorts(never).at(0).second; }

    // Offsets of the writes from the start, and what each put on the bus.
    std::vector<std::pair<base::Duration, Bytes>> writes() const {
        std::vector<std::pair<base::Duration, Bytes>> w;
        for (auto& t : ports.transfers())
            if (t.write) w.emplace_back(t.at.time_since_epoch(), t.bytes);
        return w;
    }
};

Bytes onWire(const Bytes& request) {
    Bytes b{0x51};
    b.insert(b.end(), request.begin(), request.end());
    return b;
}

TEST(DdcSend, RetriesARefusedWriteWithItsPauses) {
    Bench b;
    b.attach(3, SimMonitorMood::silent);
    auto port = b.port(3);
    auto set = request(MonitorFeature::brightness, 40);
    EXPECT_FALSE(port.send(set, b.never, 2));
    auto w = b.writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first, 0ms);
    EXPECT_EQ(w[1].first, 80ms);   // 45 after the write, 35 before the retry
    EXPECT_EQ(w[2].first, 160ms);
    EXPECT_EQ(w[2].second, onWire(set));
    EXPECT_EQ(b.elapsed(), 205ms);  // 45 + 35 + 45 + 35 + 45

    // Given up between attempts: no further write.
    Bench c;
    c.attach(3, SimMonitorMood::silent);
    auto port2 = c.port(3);
    CancelFlag flag;
    c.wait = nullptr;
    DdcBus bus{c.ports, [&](base::Duration) { flag.cancel(); }, std::nullopt};
    DdcPort cancelled(bus, port2.info());
    EXPECT_FALSE(cancelled.send(set, flag, 2));
    EXPECT_EQ(c.ports.writeCount(), 1u);

    Bench d;
    d.attach(3);
    EXPECT_TRUE(d.port(3).send(set, d.never, 2));
    EXPECT_EQ(d.ports.writeCount(), 1u);
    EXPECT_EQ(d.elapsed(), 45ms);
    EXPECT_EQ(d.ports.monitor(3).features[0x10].first, 40);
}

TEST(DdcGet, FollowsTheStandardThenLegacyAttemptsOverTwoPasses) {
    auto standard = onWire(request(MonitorFeature::brightness, std::nullopt, false));
    auto legacy = onWire(request(MonitorFeature::brightness, std::nullopt, true));
    struct Case {
        const char* name;
        SimMonitorMood mood;
        std::optional<MonitorValue> value;
        std::vector<std::pair<base::Duration, Bytes>> writes;
        base::Duration elapsed;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"answers", SimMonitorMood::answers, MonitorValue{50, 100}, {{0ms, standard}}, 45ms},
             {"tolerated checksum", SimMonitorMood::tolerantSum, MonitorValue{50, 100}, {{0ms, standard}}, 45ms},
             // The standard get is written and read back empty; the legacy one answers.
             {"legacy only", SimMonitorMood::legacyOnly, MonitorValue{50, 100}, {{0ms, standard}, {45ms, legacy}}, 90ms},
             // Each attempt is two writes 80 ms apart; 40 ms between the passes.
             {"silent",
              SimMonitorMood::silent,
              std::nullopt,
              {{0ms, standard}, {80ms, standard}, {125ms, legacy}, {205ms, legacy},
               {290ms, standard}, {370ms, standard}, {415ms, legacy}, {495ms, legacy}},
              540ms},
         }) {
        SCOPED_TRACE(c.name);
        Bench b;
        b.attach(2, c.mood);
        auto port = b.port(2);
        EXPECT_EQ(port.get(MonitorFeature::brightness, b.never), c.value);
        EXPECT_EQ(b.writes(), c.writes);
        EXPECT_EQ(b.elapsed(), c.elapsed);
    }
}

TEST(DdcGet, TakesATolerableReplyAndRefusesAnotherFeatures) {
    Bench b;
    b.attach(2);
    auto& m = b.ports.monitor(2);
    // A good checksum over a current above the maximum: strictly refused, tolerated capped.
    Bytes over{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x78};
    std::uint8_t x = 0x50;
    for (auto v : over) x ^= v;
    over.push_back(x);
    m.nextReply = over;
    EXPECT_EQ(b.port(2).get(MonitorFeature::brightness, b.never), (MonitorValue{100, 100}));
    // A reply about volume to a brightness get is no answer; the legacy attempt (which this
    // monitor ignores) and the second pass follow.
    Bench c;
    c.attach(2);
    c.ports.monitor(2).nextReply = {0x6E, 0x88, 0x02, 0x00, 0x62, 0x00, 0x00, 0x64, 0x00, 0x32, 0x80};
    EXPECT_EQ(c.port(2).get(MonitorFeature::brightness, c.never), (MonitorValue{50, 100}));
    EXPECT_EQ(c.ports.writeCount(), 3u);
}

TEST(DdcWorkerJobs, ProbeReadAndSetThroughTheMatchedPort) {
    Bench b;
    auto first = b.attach(1, SimMonitorMood::answers, "DP-1", {.serial = 0});
    auto second = b.attach(2, SimMonitorMood::answers, "HDMI-A-1", {.serial = 0});
    // Two identical monitors, told apart only by their connectors.
    std::vector<MonitorId> among{first, second};
    b.ports.monitor(2).features[0x10] = {70, 100};

    auto values = b.worker.check(second, among, b.never);
    EXPECT_EQ(values, (MonitorValues{{MonitorFeature::brightness, {70, 100}}, {MonitorFeature::volume, {20, 100}}}));
    EXPECT_EQ(b.worker.discoveries(), 1u);

    // The cached port serves the next job without discovery; a set with the known value
    // writes once and reads nothing.
    b.ports.clearTransfers();
    auto out = b.worker.set(MonitorFeature::brightness, 37.5, second, among, MonitorValue{70, 100}, false, b.never);
    EXPECT_EQ(out, (MonitorSetOutcome{{38, 100}, false}));
    EXPECT_EQ(b.worker.discoveries(), 1u);
    ASSERT_EQ(b.ports.transfers().size(), 1u);
    EXPECT_EQ(b.ports.transfers()[0].bus, 2);
    EXPECT_EQ(b.ports.monitor(2).features[0x10].first, 38);
    EXPECT_EQ(b.ports.monitor(1).features[0x10].first, 50);

    EXPECT_EQ(b.worker.read(MonitorFeature::brightness, second, among, b.never), (MonitorValue{38, 100}));

    // Without a location the two cannot be told apart: no port, no traffic.
    MonitorId bare = second;
    bare.location.reset();
    b.ports.clearTransfers();
    EXPECT_TRUE(b.worker.check(bare, {bare, bare}, b.never).empty());
    EXPECT_TRUE(b.ports.transfers().empty());
}

TEST(DdcWorkerJobs, VerifiesASetByReadingItBack) {
    struct Case {
        const char* name;
        int drift;  // how far from the written value the monitor settles
        MonitorSetOutcome outcome;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"exact", 0, {{40, 100}, true}},
             {"two over", 2, {{42, 100}, true}},
             {"two under", -2, {{38, 100}, true}},
             {"three over", 3, {{40, 100}, false}},
         }) {
        SCOPED_TRACE(c.name);
        Bench b;
        auto id = b.attach(1);
        b.ports.monitor(1).setDrift = c.drift;
        EXPECT_EQ(b.worker.set(MonitorFeature::brightness, 40, id, {id}, MonitorValue{50, 100}, true, b.never), c.outcome);
    }
    // Without a known value the set reads first; a monitor that answers nothing gets no write
    // and its cached port goes.
    Bench b;
    auto id = b.attach(1);
    EXPECT_EQ(b.worker.set(MonitorFeature::volume, 50, id, {id}, std::nullopt, false, b.never),
              (MonitorSetOutcome{{50, 100}, false}));
    EXPECT_EQ(b.writes().size(), 2u);  // the get, the set
    b.ports.monitor(1).mood = SimMonitorMood::silent;
    EXPECT_EQ(b.worker.set(MonitorFeature::volume, 50, id, {id}, MonitorValue{20, 100}, false, b.never), std::nullopt);
    b.ports.monitor(1).mood = SimMonitorMood::answers;
    EXPECT_TRUE(b.worker.read(MonitorFeature::volume, id, {id}, b.never));
    EXPECT_EQ(b.worker.discoveries(), 2u);
}

TEST(MonitorDdcOperations, ReportOnTheMainThreadAndRefuseBadPercentagesUnsent) {
    Bench b;
    auto id = b.attach(4);
    base::SerialQueue queue(kDdcQueueName, base::SerialQueue::Mode::Inline);
    MonitorDdc ddc(b.ports, queue, b.scheduler, b.wait);

    std::optional<MonitorValues> probed;
    ddc.check(id, {id}, [&](MonitorValues v) { probed = v; });
    EXPECT_FALSE(probed);  // until the main thread's turn
    b.scheduler.runPending();
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->size(), 2u);

    b.ports.clearTransfers();
    for (double p : {100.0001, -0.5, std::nan(""), std::numeric_limits<double>::infinity()}) {
        bool called = false;
        ddc.setWithStatus(MonitorFeature::brightness, p, id, {id}, MonitorValue{50, 100}, false,
                          [&](std::optional<MonitorSetOutcome> o) { called = !o; });
        b.scheduler.runPending();
        EXPECT_TRUE(called) << p;
    }
    EXPECT_TRUE(b.ports.transfers().empty());

    for (double p : {0.0, 100.0}) {
        std::optional<MonitorSetOutcome> out;
        ddc.setWithStatus(MonitorFeature::brightness, p, id, {id}, MonitorValue{50, 100}, false,
                          [&](std::optional<MonitorSetOutcome> o) { out = o; });
        b.scheduler.runPending();
        EXPECT_EQ(out, (MonitorSetOutcome{{std::uint16_t(p), 100}, false}));
    }
}

TEST(MonitorDdcOperations, NameTheDeviceThatRefusesThisUser) {
    Bench b;
    auto id = b.attach(6);
    b.ports.monitor(6).denied = true;
    base::SerialQueue queue(kDdcQueueName, base::SerialQueue::Mode::Inline);
    MonitorDdc ddc(b.ports, queue, b.scheduler, b.wait);
    bool empty = false;
    ddc.check(id, {id}, [&](MonitorValues v) { empty = v.empty(); });
    b.scheduler.runPending();
    EXPECT_TRUE(empty);
    EXPECT_EQ(ddc.deniedDevice(), "/dev/i2c-6");
}

TEST(MonitorDdcOperations, ACancelledProbeStopsAtItsNextCheckpoint) {
    Bench b;
    auto id = b.attach(1);
    CancelFlag flag;
    // Given up after the first write: brightness still answers, volume is never asked.
    DdcWorker worker(b.ports, [&](base::Duration) { flag.cancel(); });
    auto values = worker.check(id, {id}, flag);
    EXPECT_EQ(values, (MonitorValues{{MonitorFeature::brightness, {50, 100}}}));
    EXPECT_EQ(b.ports.writeCount(), 1u);
}

}  // namespace
}  // namespace tools
