// A whole update on the session bus: a local HTTPS server serves a signed feed and a signed
// release of a newer build made of this build's programs; the running copy checks, installs
// and quits; `larkspin --finish-update` switches `current`, starts the new copy and points the
// desktop entries at it. A release whose checksum fails installs nothing and the old copy
// goes on running; a new copy that exits at once brings the old program back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "UpdatesFixture.h"
#include "base/ChildProcess.h"
#include "base/Crypto.h"
#include "support/BlackBox.h"
#include "updates/ReleaseInstall.h"
#include "updates/UpdateHandover.h"

namespace whole_update {
namespace {

using namespace std::chrono_literals;
using namespace updates_test;

// Polls another process's state every 50 ms until `check` holds.
template <typename Check>
bool pollUntil(Check check, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

// The process that owns the instance name on the session bus; 0 when none does.
int instanceOwner() {
    auto run = base::runChild({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                               "string:com.corvantis.larkspin"},
                              {}, {}, 5s);
    auto at = run.out.find("uint32 ");
    if (!run.exit.succeeded() || at == std::string::npos) return 0;
    return std::stoi(run.out.substr(at + 7));
}

std::string executableOf(int pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// An install tree of version `version`: this build's programs (their debug sections left
// out, to keep the archive small), or `program` as bin/larkspin when given; packed as the
// release tooling packs it.
bool packRelease(const fs::path& folder, const std::string& version, const std::string& archive,
                 const std::string& program = {}) {
    fs::path tree = folder / ("tree-" + version);
    fs::create_directories(tree / "bin");
    auto built = fs::path(testing_support::programPath()).parent_path();
    if (!program.empty()) {
        writeFile((tree / "bin" / "larkspin").string(), program);
    } else {
        for (const char* name : {"larkspin", "larkspin-cli", "larkspin-tray", "larkspin-speech", "larkspin-media"}) {
            if (!fs::exists(built / name)) continue;
            auto to = (tree / "bin" / name).string();
            if (!base::runChild({"strip", "--strip-debug", "-o", to, (built / name).string()}, {}, {}, 60s).exit.succeeded())
                fs::copy_file(built / name, to, fs::copy_options::overwrite_existing);
        }
    }
    std::ofstream(tree / "brisklet-release.json")
        << R"({"identifier": "com.corvantis.larkspin", "version": ")" << version << R"(", "build": 2})";
    return base::runChild({"tar", "-czf", archive, "-C", tree.string(), "bin", "brisklet-release.json"}, {}, {}, 120s)
        .exit.succeeded();
}

class WholeUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (CI runs this under dbus-run-session)";
        if (instanceOwner() != 0) GTEST_SKIP() << "another Brisklet holds the instance name on this bus";
        ASSERT_FALSE(server_.base.empty()) << "the local HTTPS server did not start";
        root_ = fs::path(home_.path) / "data" / "Brisklet" / "Install";
    }
    void TearDown() override {
        // Everything this test started, whatever step it failed at: the running copy, the
        // hand-over and any copy it started, all of them with this test's HOME. A copy left
        // behind would hold the instance name for every later test on the bus.
        if (client_) client_->terminate();
        for (int round = 0; round < 2; ++round) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator("/proc", ec)) {
                const auto name = entry.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid()))
                    continue;
                std::ifstream environ(entry.path() / "environ", std::ios::binary);
                std::string variable;
                while (std::getline(environ, variable, '\0'))
                    if (variable == "HOME=" + home_.path) ::kill(std::stoi(name), SIGTERM);
            }
            pollUntil([] { return instanceOwner() == 0; }, 10s);
        }
    }

    // Serves a feed offering `version` with `sha256`, and `archive` as its release.
    void offer(const std::string& version, const std::string& archive, const std::string& sha256) {
        ReleaseManifest m;
        m.version = version;
        m.build = 2;
        m.downloadURL = server_.base + "/releases/b-" + version + ".tar.gz";
        m.sha256 = sha256;
        m.notes = std::vector<std::string>{"Faster checks"};
        ASSERT_TRUE(signWithTest1(m, scratch_));
        server_.serve("releases/latest.json", m.encode());
        fs::create_directories(server_.folder.path / "site" / "releases");
        fs::copy_file(archive, server_.folder.path / "site" / "releases" / ("b-" + version + ".tar.gz"),
                      fs::copy_options::overwrite_existing);
    }

    // Starts the running copy; its first line: "quitting" or "failed: ...".
    std::string runClient() {
        base::ChildOptions options;
        options.environment = home_.environment();
        options.environment["XDG_DATA_HOME"] = (fs::path(home_.path) / "data").string();
        options.environment["LARKSPIN_PLATFORM"] = "sim";
        options.environment["LARKSPIN_SKIP_ONBOARDING"] = "1";
        options.environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        options.nullStderr = true;
        options.pipeStderr = false;
        client_ = base::ChildProcess::start({BRISKLET_UPDATE_CLIENT, server_.base + "/releases/latest.json", server_.cert,
                                             testing_support::programPath(), root_.string()},
                                            options);
        if (!client_) return {};
        return testing_support::firstOutputLine(*client_, 120s).value_or("");
    }

    using ReleaseManifest = updates::ReleaseManifest;
    testing_support::ScratchHome home_;
    HttpsServer server_;
    Folder scratch_;
    fs::path root_;
    std::unique_ptr<base::ChildProcess> client_;
};

TEST_F(WholeUpdate, InstallsQuitsAndTheNewCopyRunsFromCurrent) {
    auto archive = scratch_ / "release.tar.gz";
    ASSERT_TRUE(packRelease(scratch_.path, "99.0.0", archive));
    offer("99.0.0", archive, base::sha256Hex(archive));

    ASSERT_EQ(runClient(), "quitting");
    auto exit = client_->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);

    // The hand-over switched `current` and the new copy took the name.
    ASSERT_TRUE(pollUntil([&] { return instanceOwner() != 0; })) << "no instance after the hand-over";
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root_ / "current", ec), "99.0.0-2");
    int pid = instanceOwner();
    EXPECT_EQ(executableOf(pid), (root_ / "99.0.0-2" / "bin" / "larkspin-tray").string())
        << "the program running is the installed copy";
    // The link handler's entry starts the program through `current` (by its launcher script),
    // written once the new copy took the name.
    auto expected = (root_ / "current" / "bin" / "larkspin").string();
    auto pointed = [&] {
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(fs::path(home_.path) / "data", ec)) {
            if (!e.is_regular_file() || e.file_size() > 65536) continue;
            std::stringstream text;
            text << std::ifstream(e.path()).rdbuf();
            if (text.str().find(expected) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(pollUntil(pointed, 10s)) << "no desktop entry starts " << expected;
    EXPECT_FALSE(updates::takeFailedUpdate(root_));
}

TEST_F(WholeUpdate, AReleaseThatFailsItsChecksumLeavesTheOldCopyRunning) {
    auto archive = scratch_ / "release.tar.gz";
    ASSERT_TRUE(packRelease(scratch_.path, "99.0.0", archive));
    // The feed's checksum is another file's.
    offer("99.0.0", archive, std::string(64, 'e'));

    EXPECT_EQ(runClient(), "failed: Checksum mismatch. Update aborted for safety.");
    EXPECT_TRUE(client_->running()) << "the old copy goes on running";
    EXPECT_FALSE(fs::exists(root_ / "current"));
    std::error_code ec;
    for (auto& e : fs::directory_iterator(root_, ec)) ADD_FAILURE() << "left behind: " << e.path();
    EXPECT_EQ(instanceOwner(), 0);
    client_->closeStdin();
    auto exit = client_->wait(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 1);
}

TEST_F(WholeUpdate, ANewCopyThatExitsAtOnceBringsTheOldProgramBack) {
    auto archive = scratch_ / "release.tar.gz";
    ASSERT_TRUE(packRelease(scratch_.path, "99.0.0", archive, "#!/bin/sh\nexit 1\n"));
    offer("99.0.0", archive, base::sha256Hex(archive));

    ASSERT_EQ(runClient(), "quitting");
    // Ten seconds without the name: `current` goes back and the old program is started.
    ASSERT_TRUE(pollUntil([&] { return instanceOwner() != 0; }, 40s)) << "the old program never came back";
    int pid = instanceOwner();
    EXPECT_EQ(fs::path(executableOf(pid)).parent_path(), fs::path(testing_support::programPath()).parent_path())
        << "the program running is the old copy";
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(root_ / "current", ec), "99.0.0-2");
    // The failure was recorded before the old program started, which took the record to show it.
    EXPECT_TRUE(pollUntil([&] { return !fs::exists(root_ / "last-update.json"); }, 10s));
}

}  // namespace
}  // namespace whole_update
