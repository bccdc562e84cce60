// The user's scripts over dictated text: a real zsh, the queue on a thread of its own, and the
// watchdog and the kill on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "base/SerialQueue.h"
#include "dictation/ScriptFilter.h"

namespace dictation {
namespace {

using namespace std::chrono_literals;
using Kind = ScriptResult::Kind;

// Two kinds of time meet here: the shell runs in real time, started from the queue's thread, while
// the runner's timers wait on the manual scheduler until a test advances it. Results are delivered
// in the scheduler's turns on the test's own thread, so waiting for one without calling
// runPending() would never end; turnUntil() does both.
class ScriptFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists("/bin/zsh")) GTEST_SKIP() << "needs /bin/zsh (scripts/setup installs it)";
        folder = base::makePrivateTempDirectory("dictation-test");
    }
    void TearDown() override {
        // gtest calls TearDown() even when SetUp() skipped, and folder is then still empty.
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    // Ignores the terminate request, and says so once it does.
    std::filesystem::path marker() const { return folder / "ignoring"; }
    // An ignored signal stays ignored in the programs a shell starts, so the terminate request
    // ends neither the loop nor the sleep inside it.
    std::string stubbornScript() const {
        return "trap '' TERM; touch " + marker().string() + "; while :; do sleep 1; done";
    }

    // Results come back through the main thread's queue: run its turns until one arrives.
    // (Real time bounds only the wait for the shell; every timer of the runner is on the clock.)
    template <typename Done>
    bool turnUntil(Done done, std::chrono::seconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        // done() is asked before the first turn and again after each one, so a state that already
        // holds costs no wait. The 1 ms sleep leaves time to the queue's thread and the shell.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            scheduler.runPending();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // The result is shared with the callback, which may therefore still run after the test has
    // dropped its Started.
    struct Started {
        std::shared_ptr<ScriptRun> run;
        std::shared_ptr<std::optional<ScriptResult>> result;
    };
    Started start(ScriptRunner& runner, std::string script, std::string text) {
        auto result = std::make_shared<std::optional<ScriptResult>>();
        auto run = runner.run(std::move(script), std::move(text), [result](ScriptResult r) {
            EXPECT_FALSE(*result) << "answered twice";
            *result = std::move(r);
        });
        return {run, result};
    }
    ScriptResult runToEnd(std::string script, std::string text) {
        auto s = start(runner, std::move(script), std::move(text));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value. If no
        // answer came, the fallback below lets the caller go on to its own checks instead of
        // reading an empty optional.
        EXPECT_TRUE(turnUntil([&] { return s.result->has_value(); }));
        return s.result->value_or(ScriptResult{Kind::cancelled, "no answer"});
    }
    // The shell has started and its watchdog waits on the clock.
    bool armed() {
        // Any pending item satisfies this, not just the watchdog of the newest script. Where an
        // earlier timer may still be waiting, a test needs a second sign such as the marker.
        return turnUntil([&] { return scheduler.pendingCount() > 0; });
    }

    std::filesystem::path folder;
    base::ManualScheduler scheduler;
    base::SerialQueue queue{"test.dictation.scripts"};
    // Declared last because it uses the scheduler and the queue: it is destroyed first, while both
    // still exist.
    ScriptRunner runner{scheduler, queue};
};

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// The clock is not advanced in this test, so the watchdog cannot help. The row that writes 2 MB
// and then sleeps for 1000 s ends only because going over 1 MiB stops the script at once. An empty
// script returns the text untouched, with its trailing space, while a script of blanks does run
// and gives nothing.
TEST_F(ScriptFilterTest, ScriptTable) {
    std::string mebibyte = repeated('a', 1048576);
    struct Case {
        const char* name;
        std::string script, text;
        Kind kind;
        std::string out;
    };
    for (auto& c : std::initializer_list<Case>{
             {"tr", "tr a-z A-Z", "hello", Kind::text, "HELLO"},
             {"trailing line feed trimmed", "cat; echo", " dictated text \n", Kind::text, "dictated text"},
             {"exit 3", "cat; exit 3", "hello", Kind::failed, ""},
             {"exactly 1 MiB", "head -c 1048576 /dev/zero | tr '\\0' a", "x", Kind::text, mebibyte},
             {"1 MiB and one byte", "head -c 1048577 /dev/zero | tr '\\0' a", "x", Kind::failed, ""},
             {"2 MB", "head -c 2000000 /dev/zero | tr '\\0' a; sleep 1000", "x", Kind::failed, ""},
             {"not UTF-8", "printf 'ok\\xff\\xfe'", "x", Kind::failed, ""},
             {"UTF-8 passes", "cat", "Zoë — 漢字 😀", Kind::text, "Zoë — 漢字 😀"},
             {"blank output", "printf '  \\n'", "x", Kind::text, ""},
             {"no reader", "echo done", repeated('t', 3 << 20), Kind::text, "done"},
             {"stderr unseen", "echo oops >&2; echo fine", "x", Kind::text, "fine"},
             {"script of blanks runs", " ", "kept", Kind::text, ""},
             {"empty script", "", "kept as it is ", Kind::text, "kept as it is "},
             {"empty text", "echo never", "", Kind::text, ""},
             {"environment and folder",
              "tr '\\0' '\\n' < /proc/$$/environ; pwd -P", "x", Kind::text,
              std::string("LANG=C.UTF-8\nPATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin\n") +
                  std::filesystem::canonical(std::filesystem::temp_directory_path()).string()},
         }) {
        SCOPED_TRACE(c.name);
        auto r = runToEnd(c.script, c.text);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == Kind::text) {
            // Size first, and the text itself only when short: a failed EXPECT_EQ on the 1 MiB row
            // would print the whole string.
            EXPECT_EQ(r.text.size(), c.out.size());
            if (r.text.size() < 1000) {
                EXPECT_EQ(r.text, c.out);
            } else {
                EXPECT_TRUE(r.text == c.out);
            }
            EXPECT_FALSE(r.message());
        } else {
            EXPECT_EQ(r.message(), std::string(kEditingFailed));
        }
    }
}

TEST_F(ScriptFilterTest, WatchdogStopsScriptsThatNeverEnd) {
    // Never reads its input and never exits; the input is more than a pipe holds.
    auto s = start(runner, "sleep 1000", repeated('t', 1 << 20));
    ASSERT_TRUE(armed());
    scheduler.advance(29s);
    // Real time for a wrong early answer to arrive. Without it the check below could pass just
    // because the other thread had not got that far.
    std::this_thread::sleep_for(50ms);
    scheduler.runPending();
    EXPECT_FALSE(*s.result);
    // 29 + 1 = 30 s, the watchdog's limit. It has to fire although the input is still not fully
    // written.
    scheduler.advance(1s);
    ASSERT_TRUE(turnUntil([&] { return s.result->has_value(); }));
    EXPECT_EQ((*s.result)->kind, Kind::failed);
    EXPECT_EQ((*s.result)->message(), std::string(kEditingFailed));
}

TEST_F(ScriptFilterTest, KillFollowsTheIgnoredTerminateRequest) {
    auto s = start(runner, stubbornScript(), "x");
    ASSERT_TRUE(armed());
    // The marker shows that the trap is in place. armed() alone does not: a request sent before
    // the trap would end the shell, and the kill would go untested.
    ASSERT_TRUE(turnUntil([&] { return std::filesystem::exists(marker()); }));
    scheduler.advance(30s);
    std::this_thread::sleep_for(200ms);
    scheduler.runPending();
    EXPECT_FALSE(*s.result) << "a script that ignores the request goes on until the kill";
    // The grace after the request is 2 s, so the kill comes 32 s after the start.
    scheduler.advance(2s);
    ASSERT_TRUE(turnUntil([&] { return s.result->has_value(); }));
    EXPECT_EQ((*s.result)->kind, Kind::failed);
}

// The shell creates the file empty before echo writes to it. Even a pid of one digit takes 2 bytes
// with its line feed, so more than 1 byte means that it is there. On an error file_size() returns
// the largest value, hence the check of error too.
bool holdsText(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(path, error) > 1 && !error;
}

bool gone(const std::string& pid) {
    // Gone, or a zombie waiting for its new parent to reap it.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The name in parentheses may itself contain a parenthesis or a space, so the last one counts.
    // In "812 (sleep) Z 1" it is at 10, and the state letter follows at 12.
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST_F(ScriptFilterTest, BackgroundChildHoldingTheOutputIsStoppedWithTheScript) {
    auto pidFile = (folder / "pid").string();
    // The shell ends at once; the child it leaves keeps the output open.
    auto s = start(runner, "sleep 1000 & echo $! > " + pidFile + "; echo hi", "x");
    ASSERT_TRUE(armed());
    ASSERT_TRUE(turnUntil([&] { return holdsText(pidFile); }));
    std::string pid;
    std::ifstream(pidFile) >> pid;
    ASSERT_FALSE(pid.empty());
    // The child has to be seen alive first, or its absence at the end would prove nothing.
    EXPECT_FALSE(gone(pid));
    scheduler.advance(30s);
    // The shell ended with "hi" written, yet the run is not over while the output is open, and so
    // it counts as failed. Stopping the shell alone would not do: the child has to go as well.
    ASSERT_TRUE(turnUntil([&] { return s.result->has_value(); }));
    EXPECT_EQ((*s.result)->kind, Kind::failed);
    EXPECT_TRUE(turnUntil([&] { return gone(pid); }, 5s));
}

TEST_F(ScriptFilterTest, CancelStopsTheScript) {
    auto s = start(runner, "sleep 1000", "x");
    ASSERT_TRUE(armed());
    s.run->cancel();
    ASSERT_TRUE(turnUntil([&] { return s.result->has_value(); }));
    EXPECT_EQ((*s.result)->kind, Kind::cancelled);
    EXPECT_FALSE((*s.result)->message());

    // One that ignores the request is killed after the grace.
    auto stubborn = start(runner, stubbornScript(), "x");
    ASSERT_TRUE(armed());
    ASSERT_TRUE(turnUntil([&] { return std::filesystem::exists(marker()); }));
    stubborn.run->cancel();
    // The clock has not moved since cancel() and the script ignores the request, so this answer
    // comes while the shell is still alive. The caller does not wait for the kill.
    ASSERT_TRUE(turnUntil([&] { return stubborn.result->has_value(); }));
    EXPECT_EQ((*stubborn.result)->kind, Kind::cancelled);
    // Lets the grace run out. Until the kill the stubborn shell still holds the queue, and the
    // next script could not start.
    scheduler.advance(2s);
    // The queue is free again once the shell is gone.
    auto after = runToEnd("tr a-z A-Z", "next");
    EXPECT_EQ(after.text, "NEXT");

    // Cancelled before the shell started (the queue is still busy): it never runs.
    std::promise<void> release;
    // Blocks the queue's thread, so the run started next is certain to be cancelled before its
    // turn. The gate must be opened before anything waits for the queue.
    queue.async([gate = release.get_future().share()] { gate.wait(); });
    auto early = start(runner, "touch " + (folder / "ran").string(), "x");
    early.run->cancel();
    release.set_value();
    ASSERT_TRUE(turnUntil([&] { return early.result->has_value(); }));
    EXPECT_EQ((*early.result)->kind, Kind::cancelled);
    // The cancelled run's turn has passed once the queue is drained; only then does the missing
    // file prove that the script did not run.
    queue.drain();
    EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST_F(ScriptFilterTest, ShellThatCannotStart) {
    ScriptLimits limits;
    limits.shell = "/nonexistent/zsh";
    ScriptRunner broken(scheduler, queue, limits);
    auto s = start(broken, "cat", "x");
    ASSERT_TRUE(turnUntil([&] { return s.result->has_value(); }));
    // A kind of its own, though the user sees the same message as for a script that failed.
    EXPECT_EQ((*s.result)->kind, Kind::notStarted);
    EXPECT_EQ((*s.result)->message(), std::string(kEditingFailed));
}

TEST_F(ScriptFilterTest, RunnerGoneKillsItsScripts) {
    auto pidFile = (folder / "pid").string();
    auto result = std::make_shared<std::optional<ScriptResult>>();
    {
        // The inner block ends this runner while its script is still running. The clock is not
        // advanced afterwards, so the end of the script cannot depend on the 2 s grace.
        ScriptRunner shortLived(scheduler, queue);
        shortLived.run("echo $$ > " + pidFile + "; trap '' TERM; while :; do sleep 1; done", "x",
                       [result](ScriptResult r) { *result = r; });
        ASSERT_TRUE(turnUntil([&] { return holdsText(pidFile); }));
    }
    queue.drain();
    scheduler.runPending();
    // Drained and turned first, so that an answer still on its way would have arrived: once its
    // runner is gone, a script reports nothing.
    EXPECT_FALSE(*result);
    std::string pid;
    std::ifstream(pidFile) >> pid;
    EXPECT_TRUE(turnUntil([&] { return gone(pid); }, 5s));
}

TEST(ScriptFile, AcceptsOnlyUtf8UnderTheLimit) {
    auto folder = base::makePrivateTempDirectory("dictation-test");
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    std::string bigUtf8;
    while (bigUtf8.size() + 3 <= 65536) bigUtf8 += "漢";
    // The character takes 3 bytes: 21845 of them make 65535, and a single 'a' fills up to exactly
    // 65536. The limit counts bytes, not characters.
    bigUtf8 += std::string(65536 - bigUtf8.size(), 'a');
    for (auto& c : std::initializer_list<Case>{
             {"65,536 bytes", std::string(65536, 'a'), true},
             {"65,536 bytes of several-byte characters", bigUtf8, true},
             {"65,537 bytes", std::string(65537, 'a'), false},
             {"empty", "", false},
             {"a NUL", std::string("tr a-z A-Z\0x", 12), false},
             {"Latin-1", "echo caf\xe9", false},
             {"a cut character", "echo \xe6\xbc", false},
             {"an encoded surrogate", "echo \xed\xa0\x80", false},
             {"UTF-8", "sed 's/é/e/g'\n", true},
         }) {
        SCOPED_TRACE(c.name);
        auto path = folder / "script.sh";
        // Each row writes the same path again, and the temporary stream is closed before the file
        // is read. Binary mode keeps the bytes as they are.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        auto read = readScriptFile(path);
        EXPECT_EQ(read.has_value(), c.accepted);
        if (read) {
            EXPECT_TRUE(*read == c.bytes);
        }
    }
    // None of these is an ordinary file: a missing path, a directory, and a device whose data
    // never ends, which a reader that waits for the end of the file would never finish.
    EXPECT_FALSE(readScriptFile(folder / "missing.sh"));
    EXPECT_FALSE(readScriptFile(folder));
    EXPECT_FALSE(readScriptFile("/dev/zero"));
    EXPECT_EQ(kScriptFileRefused, "Choose a UTF-8 script under 64 KB.");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dictation
