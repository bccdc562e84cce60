/*
 * Tests the helpers beneath the rest of the program: whole-file writes, Base64, and starting,
 * feeding and ending child processes. The file tests look at content, mode, links and the number
 * of directory entries, since a leftover temporary shows up as one entry too many. The process
 * tests start real shell, Python and system programs and judge them by output, exit code or ending
 * signal. Where timing matters, a test waits for a sign from the child, such as a printed line,
 * before it sends a signal.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"

namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesWholeFilesWithTheAskedModeAndLeavesNoTemporaries) {
    auto dir = base::makePrivateTempDirectory("atomic-test");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto file = dir / "clips.json";
    // The writer returns an error or nothing, so false means success. The second write covers
    // replacing a file that already exists.
    ASSERT_FALSE(base::writeFileAtomically(file, "first", 0600));
    ASSERT_FALSE(base::writeFileAtomically(file, "second", 0600));
    EXPECT_EQ(base::readFile(file), "second");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // The parent folder is not created by the writer; the error must name the path so that a log
    // line is of use.
    auto error = base::writeFileAtomically(dir / "missing" / "x.json", "data");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("missing/x.json"), std::string::npos);
    fs::remove_all(dir);
}

TEST(AtomicFile, PrivateFilesEndOwnerOnlyAndWriteThroughALinkAsTheSettingsDo) {
    auto dir = base::makePrivateTempDirectory("private-test");
    auto file = dir / "history.json";
    auto target = dir / "elsewhere.txt";
    ASSERT_FALSE(base::writeFileAtomically(target, "theirs", 0644));
    fs::create_symlink(target, file);

    // The same rule as the settings file: the link stays and its target gets the bytes.
    for (auto write : {&base::writePrivateFileAtomically, +[](const fs::path& p, std::string_view b) {
                           // This leaves the mode at its default. The plus sign turns the lambda
                           // into a plain function pointer, so both entries of the list have the
                           // same type.
                           return base::writeFileAtomically(p, b);
                       }}) {
        ASSERT_FALSE(write(file, "ours"));
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(base::readFile(target), "ours");
        // Puts the old text back, so the second writer has to prove itself and cannot pass on the
        // first one's result.
        ASSERT_FALSE(base::writeFileAtomically(target, "theirs"));
    }
    // A loop of links is refused, not followed for ever nor replaced.
    auto loopA = dir / "a.json", loopB = dir / "b.json";
    // A link may point at a name that does not exist yet, which is how the two can be made to
    // refer to each other.
    fs::create_symlink(loopB, loopA);
    fs::create_symlink(loopA, loopB);
    EXPECT_TRUE(base::writePrivateFileAtomically(loopA, "x"));
    EXPECT_TRUE(fs::is_symlink(loopA));
    fs::remove(loopA);
    fs::remove(loopB);
    fs::remove(file);
    // The target takes the place of the removed link, which leaves one regular file in the folder
    // for the count below.
    fs::rename(target, file);

    ::chmod(file.c_str(), 0644);
    // The file was just opened to others with 0644; the private writer must narrow it to 0600 and
    // not carry the old mode over.
    ASSERT_FALSE(base::writePrivateFileAtomically(file, "again"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    auto missing = base::writePrivateFileAtomically(dir / "missing" / "x.json", "data");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->message.find("missing/x.json"), std::string::npos);
    base::FileError error;
    EXPECT_FALSE(base::readFile(dir / "missing" / "x.json", &error));
    // The flag lets a caller tell a file that is not there from one that exists but cannot be
    // read.
    EXPECT_TRUE(error.missing);
    fs::remove_all(dir);
}

TEST(Base64, RoundTripsAndRefusesGarbage) {
    // Lengths 0 to 4 cover the padding cases: one byte left over takes two "=", two bytes take
    // one, and a full group of three takes none. 255 and 128 test bytes with the high bit set.
    for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{}, {1}, {1, 2}, {1, 2, 3}, {0, 255, 128, 7}}) {
        EXPECT_EQ(base::decodeBase64(base::encodeBase64(bytes)), bytes);
    }
    EXPECT_EQ(base::encodeBase64({'M', 'a', 'n'}), "TWFu");
    EXPECT_FALSE(base::decodeBase64("TW*u"));
    // "TQ==" is already complete, so letters after the padding are refused and not read as a
    // second text.
    EXPECT_FALSE(base::decodeBase64("TQ==TQ"));
}

TEST(ChildProcess, FeedsInputAndGathersBothOutputsAndTheExitCode) {
    // cat ends when its input does, so this also shows that the child's input is closed once
    // "hello" has been written.
    auto run = base::runChild({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, "hello");
    EXPECT_EQ(run.out, "hello");
    EXPECT_EQ(run.err, "oops\n");
    EXPECT_EQ(run.exit.code, 3);
    EXPECT_FALSE(run.exit.timedOut);
}

TEST(ChildProcess, EnvironmentChangesReachTheChild) {
    base::ChildOptions options;
    options.environment["BRISKLET_TEST_VALUE"] = "42";
    // An empty optional removes the variable, and the shell then prints "unset" in its place.
    options.environment["HOME"] = std::nullopt;
    auto run = base::runChild({"/bin/sh", "-c", "echo \"$BRISKLET_TEST_VALUE-${HOME:-unset}\""}, {}, options);
    EXPECT_EQ(run.out, "42-unset\n");
}

TEST(ChildProcess, AMissingProgramSaysSoAndAHungOneIsEnded) {
    auto missing = base::runChild({"/nonexistent/program"});
    EXPECT_NE(missing.startError.find("/nonexistent/program"), std::string::npos);

    // exec replaces the shell with sleep, so the signal reaches the process that hangs and no
    // grandchild is left holding the output pipes open.
    auto hung = base::runChild({"/bin/sh", "-c", "exec sleep 30"}, {}, {}, std::chrono::milliseconds(200));
    EXPECT_TRUE(hung.exit.timedOut);
    EXPECT_EQ(hung.exit.signal, SIGTERM);
}

TEST(ChildProcess, TerminateThenKillEndsAChildThatIgnoresTerm) {
    // Starts a script and returns once it has printed a line. A failed start gives null, which the
    // loop condition tolerates and the caller asserts on.
    auto start = [](const char* script) {
        base::ChildOptions options;
        options.pipeStdin = false;
        std::shared_ptr<base::ChildProcess> child =
            base::ChildProcess::start({"python3", "-c", script}, options);
        char c = 0;
        // Wait until the child has set up its signal handling.
        while (child && ::read(child->stdoutFd(), &c, 1) == 1 && c != '\n') {
        }
        return child;
    };
    // The line is flushed because Python buffers output to a pipe; otherwise it would arrive only
    // after the sleep. Printing after SIGTERM is ignored keeps the test from signalling too early.
    auto stubborn = start("import signal,time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\nprint(flush=True)\ntime.sleep(60)");
    auto polite = start("import time\nprint(flush=True)\ntime.sleep(60)");
    ASSERT_TRUE(stubborn && polite);
    base::terminateThenKill(stubborn, std::chrono::milliseconds(200));
    base::terminateThenKill(polite, std::chrono::milliseconds(200));
    // The 20 seconds are a ceiling for slow machines; the children should end soon after the 200
    // ms of grace.
    auto stubbornExit = stubborn->wait(std::chrono::seconds(20));
    auto politeExit = polite->wait(std::chrono::seconds(20));
    ASSERT_TRUE(stubbornExit && politeExit);
    EXPECT_EQ(stubbornExit->signal, SIGKILL);
    EXPECT_EQ(politeExit->signal, SIGTERM);
    // A reaped child is never signalled again: its id may already belong to another process.
    stubborn->signal(SIGKILL);
    EXPECT_FALSE(stubborn->running());
}

TEST(ChildProcess, OnlyTheGivenEnvironmentAndAGroupThatOneSignalEnds) {
    base::ChildOptions options;
    options.inheritEnvironment = false;
    // With nothing inherited the output can be compared exactly. Removing a variable that was
    // never there must be harmless.
    options.environment = {{"ONLY", "this"}, {"DROPPED", std::nullopt}};
    auto env = base::runChild({"/usr/bin/env"}, {}, options);
    EXPECT_EQ(env.out, "ONLY=this\n");

    // The shell leaves a child in the background that holds the output open: the exchange
    // goes on until the whole group is signalled.
    options = {};
    options.ownProcessGroup = true;
    std::shared_ptr<base::ChildProcess> child =
        base::ChildProcess::start({"/bin/sh", "-c", "sleep 60 & echo started"}, options);
    ASSERT_TRUE(child);
    std::string out;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        EXPECT_EQ(child->exchange("", out, 1024, 4096, [&] { return stop.load(); }), base::ExchangeEnd::closed);
    });
    // Waits for the shell to end without collecting it. The background sleep still holds the pipe,
    // so the reader is not finished yet.
    EXPECT_TRUE(child->awaitEnd(std::chrono::seconds(20)));
    // Ended but not reaped: the group's number is still ours to signal.
    EXPECT_TRUE(child->ended());
    // Ends the sleep, which closes the last write end and lets the exchange finish as closed.
    // Joining the reader first would wait for the sleep to run out.
    child->signalGroup(SIGTERM);
    reader.join();
    EXPECT_EQ(out, "started\n");
    // The shell had already exited normally before the group was signalled, so its code is 0.
    EXPECT_EQ(child->wait(std::chrono::seconds(5))->code, 0);

    // Output past the limit, and a stop asked for, each end the exchange.
    auto chatty = base::ChildProcess::start({"/bin/sh", "-c", "yes"}, options);
    std::string some;
    // yes never stops printing, so the limit is what ends this exchange, and the text kept must
    // not exceed it.
    EXPECT_EQ(chatty->exchange("ignored", some, 100000, 4096, [] { return false; }), base::ExchangeEnd::overLimit);
    EXPECT_LE(some.size(), 100000u);
    some.clear();
    // The limit is now about a billion bytes, far out of reach, so the stop callback is what ends
    // the exchange.
    EXPECT_EQ(chatty->exchange("", some, 1 << 30, 4096, [] { return true; }), base::ExchangeEnd::stopped);
    chatty->signalGroup(SIGKILL);
    EXPECT_EQ(chatty->wait(std::chrono::seconds(5))->signal, SIGKILL);
}

TEST(ChildProcess, StartsInItsFolderWithDefaultSignalsAndReportsWhyItCouldNot) {
    auto folder = base::makePrivateTempDirectory("brisklet-child-start");
    {
        // The inner scope closes the script before it is run: Linux refuses to execute a file that
        // is still open for writing.
        std::ofstream tool(folder / "tool");
        tool << "#!/bin/sh\npwd\n";
        std::ofstream(folder / "plain") << "not a program\n";
    }
    fs::permissions(folder / "tool", fs::perms::owner_all);
    fs::permissions(folder / "plain", fs::perms::owner_read | fs::perms::owner_write);

    // A relative program is found from inside the working folder, which the child runs in.
    base::ChildOptions inFolder;
    inFolder.workingDirectory = folder.string();
    auto relative = base::runChild({"./tool"}, {}, inFolder);
    EXPECT_EQ(relative.startError, "");
    // canonical resolves any links in the temporary path, so that it compares equal to what pwd
    // prints.
    EXPECT_EQ(relative.out, fs::canonical(folder).string() + "\n");

    // A start can fail on entering the folder or on running the program, and both are reported
    // under the program's name with the system's reason. The first two rows differ only in the
    // folder: one is absent, the other is a file.
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> folder;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {{"./tool"}, (folder / "gone").string(), "cannot run ./tool: No such file or directory"},
             {{"./tool"}, (folder / "tool").string(), "cannot run ./tool: Not a directory"},
             {{(folder / "plain").string()}, {}, "cannot run " + (folder / "plain").string() + ": Permission denied"},
             {{"brisklet-no-such-program"}, {}, "cannot run brisklet-no-such-program: No such file or directory"},
         }) {
        base::ChildOptions options;
        options.workingDirectory = c.folder;
        auto run = base::runChild(c.argv, {}, options);
        EXPECT_EQ(run.startError, c.error) << c.argv[0];
    }

    // Signals this thread blocks or this process ignores reach the child blocked by none and
    // with their default handling (SIGPIPE is ignored here once a child has been started).
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &saved);
    auto previousInt = ::signal(SIGINT, SIG_IGN);
    // /proc/self is the process that reads it, so cat reports its own signal masks. The test's
    // signal settings are put back right after.
    auto status = base::runChild({"cat", "/proc/self/status"}, {}, {.pipeStdin = false});
    ::signal(SIGINT, previousInt);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // Reads one hexadecimal mask from the status text. The offset of 2 skips the line break before
    // the name and the colon after it, and stoull skips the tab. A missing line gives all bits
    // set, so the checks fail.
    auto mask = [&](const std::string& name) {
        auto at = status.out.find("\n" + name + ":");
        return at == std::string::npos ? ~0ull : std::stoull(status.out.substr(at + name.size() + 2), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u);
    // Signal s has bit s - 1 in the mask: SIGINT is 2 and has the value 0x2, SIGPIPE is 13 and has
    // 0x1000.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) EXPECT_EQ(mask("SigIgn") & (1ull << (s - 1)), 0u) << s;

    // Only the asked descriptors: standard output to the null device, standard error kept apart.
    base::ChildOptions quiet;
    quiet.pipeStdout = false;
    quiet.nullStdout = true;
    // The redirections apply from left to right: descriptor 3 becomes a copy of the original
    // standard output, then readlink's own output moves to standard error, the one stream that is
    // still gathered.
    auto fds = base::runChild({"/bin/sh", "-c", "readlink /proc/self/fd/3 3>&1 >&2"}, {}, quiet);
    EXPECT_EQ(fds.err, "/dev/null\n");
    std::error_code ec;
    fs::remove_all(folder, ec);
}
