/*
 * Drives a scheduler whose clock moves only when told to, so timing is checked exactly and without
 * sleeping. Posted work runs on runPending, while timers run inside advance, which stops the clock
 * at each due time on its way to the target. ScheduledTask wraps one timer and ties it to the life
 * of its holder.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/ManualScheduler.h"

using namespace std::chrono_literals;

TEST(ManualScheduler, RunsTimersInTimeOrderAsTheClockMoves) {
    base::ManualScheduler s;
    std::vector<std::string> ran;
    s.after(300ms, [&] { ran.push_back("300"); });
    s.after(100ms, [&] { ran.push_back("100"); });
    s.post([&] { ran.push_back("posted"); });
    // Runs what is posted without moving the clock, so neither timer is due yet.
    s.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted"}));
    s.advance(99ms);
    EXPECT_EQ(ran.size(), 1u);
    s.advance(1ms);
    EXPECT_EQ(ran.back(), "100");
    s.advance(1s);
    EXPECT_EQ(ran.back(), "300");
    EXPECT_EQ(s.pendingCount(), 0u);
}

TEST(ManualScheduler, ATaskSeesTheClockAtItsOwnTime) {
    base::ManualScheduler s;
    base::Instant seen{};
    s.after(250ms, [&] { seen = s.now(); });
    s.advance(2s);
    EXPECT_EQ(seen.time_since_epoch(), 250ms);
    EXPECT_EQ(s.now().time_since_epoch(), 2s);
}

TEST(ManualScheduler, TimeATaskTakesIsNotTakenBack) {
    base::ManualScheduler s;
    // The task starts at 10 ms and sets the clock to 55 ms, past the 20 ms that advance was
    // heading for. The clock must stay there, and the next 5 ms count from 55, giving 60.
    s.after(10ms, [&] { s.manualClock().set(s.now().time_since_epoch() + 45ms); });
    s.advance(20ms);
    EXPECT_EQ(s.now().time_since_epoch(), 55ms);
    s.advance(5ms);
    EXPECT_EQ(s.now().time_since_epoch(), 60ms);
}

TEST(ManualScheduler, RepeatingTimersRunUntilCancelledEvenFromInside) {
    base::ManualScheduler s;
    int count = 0;
    // Declared before the lambda, which captures it by reference; it has its value by the first
    // run, since that needs an advance.
    base::TaskId id = 0;
    id = s.every(100ms, [&] {
        // One second has room for ten runs, so a count of 3 shows that the cancel at 300 ms took
        // effect.
        if (++count == 3) s.cancel(id);
    });
    s.advance(1s);
    EXPECT_EQ(count, 3);
}

TEST(ManualScheduler, CancelledAndReplacedTasksDoNothing) {
    base::ManualScheduler s;
    int fired = 0;
    base::ScheduledTask task;
    task.after(s, 100ms, [&] { fired += 1; });
    task.after(s, 200ms, [&] { fired += 10; });  // replaces the first
    // Passes the first timer's 100 ms but not the second's 200 ms; had both survived, the final
    // count would be 11.
    s.advance(150ms);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(task.pending());
    s.advance(100ms);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(task.pending());

    {
        base::ScheduledTask scoped;
        scoped.after(s, 10ms, [&] { fired += 100; });
    }  // the holder's end cancels it
    s.advance(1s);
    EXPECT_EQ(fired, 10);
}

TEST(ManualScheduler, WorkPostedByWorkRunsInTheSameDrain) {
    base::ManualScheduler s;
    std::vector<int> order;
    s.post([&] {
        order.push_back(1);
        // Queued while job 1 runs, so it lands behind job 2, which was already waiting.
        s.post([&] { order.push_back(3); });
    });
    s.post([&] { order.push_back(2); });
    s.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}
