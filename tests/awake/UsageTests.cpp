/*
 * Checks how two readings of a process's running counters become one summary line, and which pairs
 * are refused. Each test builds its samples with one helper, changes single fields and passes the
 * earlier sample first. A reading that is merely absent leaves its part of the line unavailable,
 * while a pair that cannot describe one stretch of one process gives no delta.
 */
#include <gtest/gtest.h>

#include "awake/ProcessUsage.h"

namespace awake_tests {

using awake::UsageDelta;
using awake::UsageSample;

namespace {
// Times and CPU use are counted in nanoseconds.
constexpr std::uint64_t kSecond = 1'000'000'000;
// All samples share one start value, so a pair counts as the same process unless a test changes
// it.
UsageSample sample(std::uint64_t at, std::uint64_t cpu, std::uint64_t energy, std::uint64_t read = 0,
                   std::uint64_t written = 0, std::uint64_t package = 0, std::uint64_t interrupts = 0) {
    UsageSample s;
    s.start = 42;
    s.at = at;
    s.cpu = cpu;
    s.energy = energy;
    s.read = read;
    s.written = written;
    s.package = package;
    s.interrupts = interrupts;
    return s;
}
}  // namespace

TEST(UsageDelta, SummaryLine) {
    auto a = sample(5 * kSecond, 1'000'000, 1000, 100, 200, 10, 20);
    // Over 60 s, 12.3 ms of CPU is 12.3 / 60000 = 0.0205% of a core. The 600,000,000 nJ are 0.6 J,
    // and 0.6 J / 60 s is 10 mW.
    auto b = sample(65 * kSecond, 1'000'000 + 12'300'000, 1000 + 600'000'000, 100 + 4096, 200 + 8192, 130, 360);
    auto d = UsageDelta::between(a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->summary(),
              "60.00 s, 12.300 ms CPU, 0.0205% of one core, 120 package wakeups, 340 interrupt wakeups, 4096 B read, "
              "8192 B written, estimated process power 10.0000 mW");

    // An energy of zero means no reading, so the rest of the line stays.
    b.energy = 0;
    d = UsageDelta::between(a, b);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->energyNJ);
    EXPECT_TRUE(d->summary().ends_with(" 8192 B written, estimated process power unavailable")) << d->summary();
}

TEST(UsageDelta, MissingReadingsReadAsUnavailable) {
    // 3 s of CPU in 2 s of time gives the 150%.
    auto a = sample(0, 0, 0), b = sample(2 * kSecond, 3 * kSecond, 0);
    a.package = a.interrupts = b.package = b.interrupts = std::nullopt;
    auto d = UsageDelta::between(a, b);
    ASSERT_TRUE(d);
    // More than one core shows as more than 100 %.
    EXPECT_EQ(d->summary(),
              "2.00 s, 3000.000 ms CPU, 150.0000% of one core, unavailable package wakeups, unavailable interrupt "
              "wakeups, 0 B read, 0 B written, estimated process power unavailable");
}

TEST(UsageDelta, RefusesSamplesThatDoNotBelongTogether) {
    auto a = sample(kSecond, 10, 10, 10, 10, 10, 10);
    auto later = sample(2 * kSecond, 20, 20, 20, 20, 20, 20);
    auto restarted = later;
    // A different start value means another process, even though every counter has grown.
    restarted.start = 43;
    EXPECT_FALSE(UsageDelta::between(a, restarted));
    EXPECT_FALSE(UsageDelta::between(a, a));      // no time passed
    EXPECT_FALSE(UsageDelta::between(later, a));  // reversed
    // Each counter in turn falls from 10 to 5 while the others grow; one is enough to refuse the
    // pair.
    for (auto field : {&UsageSample::cpu, &UsageSample::read, &UsageSample::written}) {
        auto back = later;
        back.*field = 5;
        EXPECT_FALSE(UsageDelta::between(a, back));
    }
    auto fewerWakeups = later;
    fewerWakeups.package = 5;
    EXPECT_FALSE(UsageDelta::between(a, fewerWakeups));
    // Energy that went back only makes the power unavailable.
    auto lessEnergy = later;
    lessEnergy.energy = 5;
    auto d = UsageDelta::between(a, lessEnergy);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->energyNJ);
}

}  // namespace awake_tests
