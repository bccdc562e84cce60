// Hostile files, stuck peers and signals, tried on the program from the outside: each row is
// something a user, a script or another process could do, and what the program must do.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/BlackBox.h"
#include "support/PrivateXServer.h"

namespace fs = std::filesystem;
using testing_support::runProgram;
using testing_support::RunningProgram;

namespace {
// Gives brackets that balance, so nested(2) is "[[]]" and nested(100000) is 200,000 characters of
// well-formed JSON. Depth is then the only thing a parser can object to, not a syntax error.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The first of `args` is the method, the rest are its arguments in dbus-send's "type:value" form.
// Output and error text come back joined, because dbus-send prints a reply on the first and a
// D-Bus error on the second, and callers look for either. The 5-second reply time-out lies well
// inside the 20 seconds given to the child, so an unanswered call ends with dbus-send's own
// message.
std::string dbusSend(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                                  "--dest=com.corvantis.larkspin", "/com/corvantis/larkspin"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = base::runChild(argv, {}, {}, std::chrono::seconds(20));
    return run.out + run.err;
}

// Which of the three quitting signals the process has a handler for, from /proc.
bool catchesQuitSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:")) {
            // The field is a hexadecimal mask in which signal s has bit s - 1. SIGHUP (1), SIGINT
            // (2) and SIGTERM (15) are bits 0, 1 and 14, so a mask of 4003 has all three.
            // substr(7) drops "SigCgt:", and stoull skips the tab after it.
            auto mask = std::stoull(line.substr(7), nullptr, 16);
            auto bit = [&](int s) { return (mask >> (s - 1)) & 1; };
            return bit(SIGHUP) && bit(SIGINT) && bit(SIGTERM);
        }
    // Also reached when the status file can't be opened, as for a process that has gone; a caller
    // that polls then sees "not yet".
    return false;
}
}  // namespace

// Each row plants its file in a scratch home of its own and lists the windows from it. A refused
// file must give exit code 1 and its reason; an accepted one must give exactly the expected
// output.
TEST(HostileInput, SimulatedStateFilesAreRefusedWithTheirReasonOrPrintedSafely) {
    struct Case {
        std::string name;
        std::function<std::string(const fs::path& dir)> plant;  // returns the state file's path
        int exitCode;
        std::string err;  // a part of standard error
        std::string out;  // standard output, when the state is accepted
    };
    // Makes a `plant` function that writes the given content. The content is captured by copy
    // because the function runs long after this call has returned. The unnamed stream closes at
    // the end of its statement, so the file is complete before its path is handed on.
    auto text = [](std::string content) {
        return [content](const fs::path& dir) {
            std::ofstream(dir / "state.json") << content;
            return (dir / "state.json").string();
        };
    };
    std::vector<Case> cases{
        {"deep nesting", text(R"({"apps": )" + nested(100000) + "}"), 1, "nested deeper than", ""},
        {"a pid no process has", text(R"({"apps": [{"pid": 1e300}]})"), 1, "apps[0].pid must be a whole number", ""},
        {"a link to an endless device",
         [](const fs::path& dir) {
             // A read of /dev/zero never reaches an end, so the program has to refuse it by its
             // file type rather than by what it contains.
             fs::create_symlink("/dev/zero", dir / "state.json");
             return (dir / "state.json").string();
         },
         1, "not a regular file", ""},
        {"a pipe nobody writes",
         [](const fs::path& dir) {
             ::mkfifo((dir / "state.json").c_str(), 0600);
             // With no writer, an ordinary blocking open for reading would wait here for good. The
             // time limit on the run below keeps such a hang from holding up the whole test.
             return (dir / "state.json").string();
         },
         1, "not a regular file", ""},
        {"titles that drive the terminal",
         text(R"({"apps": [{"pid": 7, "name": "Ed\titor"}], "front": 7, "windows": [
                 {"id": 1, "pid": 7, "frame": [0, 0, 100, 100], "title": "a\u001b[2Jb\u001b]0;owned\u0007c\nd\te\u009b"}]})"),
         0, "", "0\tEd itor\ta\uFFFD[2Jb\uFFFD]0;owned\uFFFDc d e\uFFFD\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchHome scratch;
        auto state = c.plant(scratch.path);
        auto run = runProgram({"--list"}, "", {{"LARKSPIN_SIM_STATE", state}}, std::chrono::seconds(20));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // An empty `err` is found at position 0 in any text, so the accepted row makes no demand
        // on standard error.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.exitCode == 0) {
            // Compared whole, since a stray control character anywhere would matter. Tabs and line
            // breaks inside a name or title become spaces, so "Ed\titor" can't add a column nor
            // "c\nd" a row; escape, bell and U+009B each become U+FFFD, which leaves the rest of a
            // terminal sequence as plain text.
            EXPECT_EQ(run.out, c.out);
        }
    }
}

TEST(HostileInput, BadFilesInTheUsersFoldersNeitherStopTheStartNorGetWrittenOver) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    struct Case {
        std::string name;
        std::string awakeRules;                              // the stored "awakeRules" value, as JSON
        std::function<void(const fs::path& data)> plant;     // in the data folder ("Brisklet")
        std::string logged;                                  // a part of the log, when something is said
    };
    // Two links that point at each other, so following either one never arrives at a file and the
    // system gives up with an error. The first link can be made before its target exists, because
    // creating a link doesn't look at the target.
    auto loop = [](std::string name) {
        return [name](const fs::path& data) {
            fs::create_symlink(data / (name + ".other"), data / name);
            fs::create_symlink(data / name, data / (name + ".other"));
        };
    };
    auto nothing = [](const fs::path&) {};
    // dump() turns the text into one quoted JSON string. The settings file itself therefore stays
    // shallow, and the depth shows only when the stored string is parsed in its turn.
    const std::string deepRules = nlohmann::json(R"({"rules":[)" + nested(100000) + "]}").dump();
    for (auto& c : std::vector<Case>{
             {"awake rules stored as a string nested 100,000 deep", deepRules, nothing, ""},
             {"a loop of links at the history file", "{}", loop("clipboard-history.json"), "clipboard: "},
             {"a loop of links at the pins file", "{}", loop("clipboard-pins.json"), "clipboard: "},
             {"a history nested 100,000 deep", "{}",
              [](const fs::path& data) { std::ofstream(data / "clipboard-history.json") << nested(100000); },
              "is not a list of entries"},
         }) {
        SCOPED_TRACE(c.name);
        testing_support::ScratchHome home;
        auto config = fs::path(home.path) / ".config" / "com.corvantis.larkspin";
        auto data = fs::path(home.path) / ".local" / "share" / "Brisklet";
        // Both folders must exist before anything is planted: neither an output stream nor
        // create_symlink makes missing parent folders.
        fs::create_directories(config);
        fs::create_directories(data);
        // The row's value is pasted in as it stands, so it must already be valid JSON: an object
        // such as {} or a quoted string.
        std::ofstream(config / "defaults.json")
            << R"({"onboardingCompleted": true, "tool.clipboard": true, "awakeRules": )" + c.awakeRules + "}";
        c.plant(data);
        RunningProgram program({}, home.environment());
        ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
        EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
        // The deep rules row names no log text; for it, starting and then quitting with exit code
        // 0 is the whole demand.
        if (!c.logged.empty()) {
            EXPECT_NE(program.err().find(c.logged), std::string::npos) << program.err();
        }
    }
}

TEST(HostileInput, LinksForAnInstanceThatDoesNotAnswerAreNotDroppedSilently) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    struct Case {
        std::string name;
        bool stopFirst;
        int exitCode;
        std::string err;
    };
    // The two rows differ only in whether the first instance is stopped, so the first shows that a
    // hand-over normally succeeds in silence.
    for (auto& c : std::vector<Case>{
             {"an instance that answers takes the link", false, 0, ""},
             {"a stopped instance", true, 1, "larkspin: the running Brisklet (process "},
         }) {
        SCOPED_TRACE(c.name);
        RunningProgram first({}, {});
        ASSERT_TRUE(first.waitForError("larkspin: started")) << first.err();
        // A stopped process stays alive and keeps its connections, but runs no code and so can't
        // answer.
        if (c.stopFirst) ::kill(first.pid(), SIGSTOP);
        auto second = runProgram({"larkspin://stop"}, "", first.home().environment(), std::chrono::seconds(20));
        // Must come after the second program has ended, or the first could still answer it, and
        // before the SIGTERM below, whose handler can't run while the process is stopped.
        if (c.stopFirst) ::kill(first.pid(), SIGCONT);
        EXPECT_EQ(second.exitCode, c.exitCode) << second.err;
        // With no expected text, standard error must be empty. Otherwise the text must stand at
        // its very start: rfind from position 0 matches nowhere else. The expected part breaks off
        // before the process number, which differs from run to run.
        if (c.err.empty())
            EXPECT_EQ(second.err, "");
        else
            EXPECT_EQ(second.err.rfind(c.err, 0), 0u) << second.err;
        EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
    }
}

// Whether `pid` holds a socket: the start has connected to the session bus.
bool holdsASocket(pid_t pid) {
    // The links in this folder read "socket:[number]" for sockets. With an error code passed, a
    // process that has already gone gives an empty loop instead of an exception.
    std::error_code ec;
    for (auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (fs::read_symlink(fd.path(), ec).string().rfind("socket:", 0) == 0) return true;
    }
    return false;
}

TEST(HostileInput, CtrlCEndsAStartThatWaitsOnAnInstanceThatDoesNotAnswer) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    RunningProgram first({}, {});
    ASSERT_TRUE(first.waitForError("larkspin: started")) << first.err();
    ::kill(first.pid(), SIGSTOP);
    RunningProgram second({"larkspin://stop"}, first.home().environment());
    // Waits at most 400 times 5 ms, about 2 seconds, so that the signal arrives during the
    // hand-over and not while the program is still loading. If no socket shows up by then, the
    // signal is sent all the same.
    for (int i = 0; i < 400 && !holdsASocket(second.pid()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Ended by the signal, not by the hand-over's own time-out later on.
    EXPECT_EQ(second.stop(SIGINT), -1) << second.err();
    ::kill(first.pid(), SIGCONT);
    // The first instance was only paused, so once continued it must still quit normally.
    EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
}

TEST(HostileInput, RefusedScriptCommandsAreDBusErrors) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    RunningProgram program({}, {});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    struct Case {
        std::vector<std::string> call;
        std::string reply;  // a part of what dbus-send prints
    };
    const std::string method = "com.corvantis.larkspin.Instance.StartSession";
    const std::string minutes = "Error com.corvantis.larkspin.Error.CannotConvert: Provide 0 for indefinite or 1 to 10080 whole minutes.";
    // One program serves all rows, so their order counts: the last one finds a session active
    // because the accepted calls before it started one. -1 and 10081 lie just outside the allowed
    // 0 to 10080, and the next two are the ends of the int32 range. The type counts as well as the
    // value: 5 is taken as int32 or double, but refused as uint32, byte or variant.
    for (auto& c : std::vector<Case>{
             {{method, "int32:-1"}, minutes},
             {{method, "int32:10081"}, minutes},
             {{method, "int32:2147483647"}, minutes},
             {{method, "int32:-2147483648"}, minutes},
             {{method, "string:5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "double:1.5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "double:5", "double:5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "int32:5", "string:x"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "uint32:5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "byte:5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "variant:double:5"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "boolean:true"}, "Error com.corvantis.larkspin.Error.CannotConvert"},
             {{method, "int32:5"}, "boolean true"},
             {{method, "double:5"}, "boolean true"},
             {{"com.corvantis.larkspin.Instance.SessionActive"}, "boolean true"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.call));
        auto reply = dbusSend(c.call);
        EXPECT_NE(reply.find(c.reply), std::string::npos) << reply;
    }
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
}

TEST(HostileInput, QuittingSignalsQuitInOrderFromTheFirstMoment) {
    struct Case {
        int signal;
        bool early;  // as soon as the handlers are in place, long before the program is ready
    };
    for (auto c : {Case{SIGHUP, true}, Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGHUP, false}}) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.early ? " early" : " once started"));
        RunningProgram program({}, {});
        ASSERT_TRUE(program.started()) << program.err();
        if (c.early) {
            // Yields instead of sleeping, so the signal follows closely once the handlers show up.
            // The bound ends the wait if they never do; the signal's default action would then
            // kill the program and the exit code check below would fail.
            for (int i = 0; i < 1000000 && !catchesQuitSignals(program.pid()); ++i) std::this_thread::yield();
        } else {
            ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
        }
        EXPECT_EQ(program.stop(c.signal), 0) << program.err();
        auto quitting = program.err().find("larkspin: signal " + std::to_string(c.signal) + " received; quitting");
        auto stopped = program.err().find("larkspin: stopped");
        EXPECT_NE(quitting, std::string::npos) << program.err();
        EXPECT_NE(stopped, std::string::npos) << program.err();
        // A missing text gives npos, the largest value. If only "stopped" were missing this
        // comparison would still hold, which is why both are checked on their own first.
        EXPECT_LT(quitting, stopped);
    }
}


// Loading the libraries takes a good part of a second: the handlers must be in place before
// any library's constructor runs, not only by the time the program's own code starts.
TEST(HostileInput, QuittingSignalsAreCaughtBeforeAnyLibraryLoads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a preloaded library would come before the sanitizer's runtime";
#endif
    testing_support::ScratchHome scratch;
    auto note = scratch.path + "/quit-signal";
    // QUIT_SIGNAL_PROBE without quotes is a macro naming the library to preload; in quotes it is
    // the environment variable that carries the path of the note. The dynamic linker loads a
    // preloaded library ahead of the program's other libraries.
    RunningProgram program({}, {{"LD_PRELOAD", QUIT_SIGNAL_PROBE}, {"QUIT_SIGNAL_PROBE", note}});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
    std::ifstream in(note);
    // A note that was never written reads as an empty string, which fails the comparison just as a
    // wrong answer does.
    std::string seen((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(seen, "caught");
}

TEST(HostileInput, ADisplayThatDiesEndsTheProgramInOrderWithItsOwnLines) {
    testing_support::PrivateXServer x;
    if (x.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start (CI installs it)";
    RunningProgram program({}, {{"LARKSPIN_PLATFORM", std::nullopt}, {"DISPLAY", x.display}}, false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    // SIGKILL can't be handled, so the server has no chance to close down in order and its clients
    // just see the connection break. The server is this test's own, so no other display is
    // touched.
    x.server->signal(SIGKILL);
    EXPECT_EQ(program.stop(0), 1) << program.err();  // no signal: the lost display ends it
    std::istringstream lines(program.err());
    // Any line without the program's prefix fails the test, such as a message that a library
    // prints by itself when the connection breaks.
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("larkspin: ")) << line;
    auto lost = program.err().find("larkspin: lost the connection to the X display (the connection broke); quitting");
    auto stopped = program.err().find("larkspin: stopped");
    EXPECT_NE(lost, std::string::npos) << program.err();
    EXPECT_NE(stopped, std::string::npos) << program.err();
    EXPECT_LT(lost, stopped);
}
