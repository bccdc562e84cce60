// Links reach the running program the ways the desktop hands them over: through xdg-open
// (which finds the program's desktop file) and as the arguments of a second start.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "InstanceQueries.h"
#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "platform/linux/XdgDesktopEntries.h"
#include "support/BlackBox.h"

using testing_support::RunningProgram;

namespace {

bool haveCommand(const std::string& name) {
    return base::runChild({"sh", "-c", "command -v " + name}).exit.code == 0;
}

// Runs `argv` in the program's environment (its private home, the simulated desktop).
base::ChildRun runIn(const RunningProgram& program, std::vector<std::string> argv) {
    base::ChildOptions options;
    for (auto& [k, v] : program.home().environment()) options.environment[k] = v;
    options.environment["LARKSPIN_PLATFORM"] = "sim";
    return base::runChild(argv, {}, options, std::chrono::seconds(30));
}

using app_test::sessionActive;

// Polls the running program (another process) until `want` holds or a few seconds pass.
bool becomes(bool want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sessionActive() != want) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

TEST(LinkDelivery, XdgOpenAndASecondStartHandTheLinkToTheRunningProgram) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    if (!haveCommand("xdg-open")) GTEST_SKIP() << "xdg-open is missing (scripts/setup installs xdg-utils)";
    RunningProgram program({}, {{"LARKSPIN_LOG_STDERR", "1"}});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    // The start registered the program as the handler of its links.
    auto mime = runIn(program, {"xdg-mime", "query", "default", "x-scheme-handler/brisklet"});
    EXPECT_EQ(mime.out, "com.corvantis.larkspin.desktop\n");

    // A malformed link changes nothing, whichever way it comes.
    EXPECT_EQ(runIn(program, {"xdg-open", "brisklet://awake/start?minutes=10081"}).exit.code, 0);
    EXPECT_EQ(runIn(program, {testing_support::programPath(), "brisklet://awake/start?minutes=-5"}).exit.code, 0);
    EXPECT_EQ(sessionActive(), false);

    auto opened = runIn(program, {"xdg-open", "brisklet://awake/start?minutes=5"});
    EXPECT_EQ(opened.exit.code, 0) << opened.err;
    EXPECT_TRUE(becomes(true)) << program.err();

    EXPECT_EQ(runIn(program, {testing_support::programPath(), "larkspin://awake/stop"}).exit.code, 0);
    EXPECT_TRUE(becomes(false));
    auto second = runIn(program, {testing_support::programPath(), "brisklet://awake/start?minutes=5"});
    EXPECT_EQ(second.exit.code, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(becomes(true)) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(LinkDelivery, AStartWithoutARunningInstanceOpensTheLinkItself) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    RunningProgram program({"mossgrid://awake/start?minutes=5"}, {{"LARKSPIN_LOG_STDERR", "1"}});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_TRUE(becomes(true)) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(LinkDelivery, TheSchemeDefaultsJoinTheUsersListWithoutTakingASchemeAway) {
    using platform::linux_desktop::XdgDesktopEntries;
    struct Case {
        std::string list, expected;
    };
    const std::string ours =
        "x-scheme-handler/brisklet=com.corvantis.larkspin.desktop\n"
        "x-scheme-handler/mossgrid=com.corvantis.larkspin.desktop\n"
        "x-scheme-handler/larkspin=com.corvantis.larkspin.desktop\n";
    for (auto& c : std::vector<Case>{
             {"", "[Default Applications]\n" + ours},
             {"[Added Associations]\ntext/plain=a.desktop\n",
              "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n" + ours},
             {"[Default Applications]\ntext/html=b.desktop\n\n[Added Associations]\n",
              "[Default Applications]\ntext/html=b.desktop\n" + ours + "\n[Added Associations]\n"},
             {"[Default Applications]\nx-scheme-handler/mossgrid=other.desktop\n",
              "[Default Applications]\nx-scheme-handler/mossgrid=other.desktop\n"
              "x-scheme-handler/brisklet=com.corvantis.larkspin.desktop\n"
              "x-scheme-handler/larkspin=com.corvantis.larkspin.desktop\n"},
             {"[Default Applications]\n" + ours, "[Default Applications]\n" + ours},
         }) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(XdgDesktopEntries::withSchemeDefaults(c.list), c.expected);
    }
    // A path with spaces and quotes still names the one executable: the entry starts the
    // launcher, whose own path is one word, and the launcher quotes the executable for the shell.
    XdgDesktopEntries entries("/opt/my apps/\"lark's\"$");
    EXPECT_NE(entries.linkHandlerEntry().find("Exec=" + XdgDesktopEntries::linkLauncherFile().string() + " %u\n"),
              std::string::npos)
        << entries.linkHandlerEntry();
    EXPECT_NE(entries.linkLauncherScript().find("\n'/opt/my apps/\"lark'\\''s\"$' \"$@\" "), std::string::npos)
        << entries.linkLauncherScript();
}

namespace {
// The process that holds the program's bus name, if any.
std::optional<pid_t> instancePid() {
    auto run = base::runChild({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:com.corvantis.larkspin"});
    auto at = run.out.find("uint32 ");
    if (run.exit.code != 0 || at == std::string::npos) return std::nullopt;
    return static_cast<pid_t>(std::stol(run.out.substr(at + 7)));
}
}  // namespace

// Installed in a folder whose path has a space, the program still gets xdg-open's links, and a
// link that starts it hands control back to its caller at once.
TEST(LinkDelivery, XdgOpenReachesAProgramInAFolderWithASpaceAndDoesNotWaitForIt) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    if (!haveCommand("xdg-open")) GTEST_SKIP() << "xdg-open is missing (scripts/setup installs xdg-utils)";
    ASSERT_FALSE(instancePid());
    testing_support::ScratchHome place;
    auto folder = std::filesystem::path(place.path) / "My Apps";
    std::filesystem::create_directories(folder);
    // The entry starts the other programs from beside itself.
    auto built = std::filesystem::path(testing_support::programPath()).parent_path();
    for (auto name : {"larkspin", "larkspin-cli", "larkspin-tray", "larkspin-speech"}) {
        std::error_code ec;
        std::filesystem::create_hard_link(built / name, folder / name, ec);
        if (ec) std::filesystem::copy_file(built / name, folder / name);
    }
    auto copy = folder / "larkspin";

    RunningProgram program({}, {{"LARKSPIN_LOG_STDERR", "1"}}, true, copy.string());
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    auto opened = runIn(program, {"xdg-open", "brisklet://awake/start?minutes=5"});
    EXPECT_EQ(opened.exit.code, 0) << opened.err;
    EXPECT_TRUE(becomes(true)) << program.err();
    EXPECT_EQ(runIn(program, {copy.string(), "larkspin://awake/stop"}).exit.code, 0);
    EXPECT_TRUE(becomes(false));
    EXPECT_EQ(program.stop(SIGTERM), 0);

    // No instance runs now: the link starts one, and xdg-open returns while it runs on.
    auto before = std::chrono::steady_clock::now();
    opened = runIn(program, {"xdg-open", "brisklet://awake/start?minutes=5"});
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(opened.exit.code, 0) << opened.err;
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(becomes(true));
    auto started = instancePid();
    ASSERT_TRUE(started);
    ::kill(*started, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (instancePid() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(instancePid());
}
