/*
 * Checks that a serial queue runs its jobs in order on a thread of its own, or at once on the
 * caller in inline mode. Tests hand over work with async and wait with drain, or use sync, before
 * reading plain variables the jobs wrote; without that wait the reads would race. Results meant
 * for the main thread go back by posting to a scheduler. The last test measures priority from
 * outside, through the niceness a started process inherits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"

TEST(SerialQueue, RunsJobsOneAfterAnotherInOrderOffTheCallingThread) {
    base::SerialQueue queue("test.serial");
    std::vector<int> order;
    std::atomic<bool> offThread{true};
    auto caller = std::this_thread::get_id();
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            if (std::this_thread::get_id() == caller) offThread = false;
            order.push_back(i);  // no lock: the queue is serial
        });
    queue.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offThread);
}

TEST(SerialQueue, ResultsReturnToTheMainThroughTheScheduler) {
    base::ManualScheduler main;
    base::SerialQueue queue("test.results");
    int result = 0;
    queue.async([&] {
        int computed = 6 * 7;
        // Copies the number, because the job's local is gone by the time the main scheduler runs
        // this.
        main.post([&, computed] { result = computed; });
    });
    // After this the post has surely been made, so a result still at 0 means it is waiting, not
    // late.
    queue.drain();
    EXPECT_EQ(result, 0);  // not before the main thread's turn
    main.runPending();
    EXPECT_EQ(result, 42);
}

TEST(SerialQueue, InlineQueuesRunAtOnceAndSyncWaits) {
    base::SerialQueue inlineQueue("test.inline", base::SerialQueue::Mode::Inline);
    bool ran = false;
    // No drain follows: the flag is set only if the job ran within async and the queue counted
    // itself as current there.
    inlineQueue.async([&] { ran = inlineQueue.isCurrent(); });
    EXPECT_TRUE(ran);

    base::SerialQueue threaded("test.sync");
    int value = 0;
    threaded.sync([&] { value = 5; });
    EXPECT_EQ(value, 5);
}

namespace {
// The niceness a process started from the calling thread runs at, as `nice` prints it.
int niceOfStartedProcess() {
    // Run without arguments, nice prints the niceness it inherited. On Linux that belongs to the
    // starting thread, which lets one process show different values per queue.
    auto child = base::ChildProcess::start({"nice"}, {.pipeStdin = false});
    // Niceness runs from -20 to 19, so -100 cannot be mistaken for a reading.
    if (!child) return -100;
    std::string out, err;
    child->collect(&out, &err, std::chrono::seconds(10));
    return out.empty() ? -100 : std::stoi(out);
}
}  // namespace

TEST(SerialQueue, BackgroundQueuesRunTheirJobsAndWhatTheyStartAtALowerPriority) {
    int own = niceOfStartedProcess();
    ASSERT_NE(own, -100) << "coreutils' nice is missing";
    base::SerialQueue background("test.background", base::SerialQueue::Mode::Thread,
                                 base::SerialQueue::Priority::background);
    base::SerialQueue normal("test.normal");
    int fromBackground = 0, fromNormal = 0;
    background.sync([&] { fromBackground = niceOfStartedProcess(); });
    normal.sync([&] { fromNormal = niceOfStartedProcess(); });
    // Both bounds matter when the tests themselves run niced: with an own value of 15, a
    // background value of 10 would pass the first check but mean a higher priority.
    EXPECT_GE(fromBackground, 10);
    EXPECT_GE(fromBackground, own);
    EXPECT_EQ(fromNormal, own);
    // The thread that made the queue keeps its own.
    EXPECT_EQ(niceOfStartedProcess(), own);
}
