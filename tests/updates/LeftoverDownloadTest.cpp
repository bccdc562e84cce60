// A download killed with its process (SIGKILL while the release arrives) leaves its private
// folder in the temporary folder; the next start removes it, and only it: another running
// download's folder, other users' names, files and links of that name all stay.
#include <gtest/gtest.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "support/HttpPeer.h"
#include "updates/ReleaseInstall.h"

namespace leftover_downloads {

namespace fs = std::filesystem;

// Started again with BRISKLET_LEFTOVER_DOWNLOAD set, this test program is a copy of the
// program downloading a release from a server that sends a few bytes and then stalls.
const bool downloadingMode = [] {
    const char* url = std::getenv("BRISKLET_LEFTOVER_DOWNLOAD");
    if (!url) return false;
    std::atomic<bool> cancelled{false};
    updates::performVerifiedInstall({.url = url, .sha256 = std::string(64, '0'), .version = "1.0", .build = 1},
                                    std::getenv("BRISKLET_LEFTOVER_ROOT"), std::getenv("BRISKLET_LEFTOVER_CA"),
                                    [](std::string) {}, cancelled);
    std::_Exit(0);
}();

std::vector<fs::path> downloadFolders(const fs::path& in) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(in, ec))
        if (e.path().filename().string().starts_with("larkspin-update.")) found.push_back(e.path());
    return found;
}

TEST(LeftoverDownloads, AKilledDownloadsFolderGoesAtTheNextStartAndNothingElse) {
    testing_support::HttpPeer peer(true);
    ASSERT_TRUE(peer.started());
    const fs::path temp = base::makePrivateTempDirectory("leftover-test");
    const std::string previous = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    const fs::path root = temp / "Install";

    base::ChildOptions options;
    options.environment = {{"BRISKLET_LEFTOVER_DOWNLOAD", peer.base() + "/slow/release.tar.gz"},
                           {"BRISKLET_LEFTOVER_ROOT", root.string()},
                           {"BRISKLET_LEFTOVER_CA", peer.caFile()},
                           {"TMPDIR", temp.string()}};
    options.pipeStdin = options.pipeStdout = options.pipeStderr = false;
    options.nullStderr = true;
    auto child = base::ChildProcess::start({program_invocation_name}, options);
    ASSERT_TRUE(child);
    // The request reaching the server: the download runs, its folder made.
    auto asked = peer.nextRequest(std::chrono::seconds(30));
    ASSERT_TRUE(asked) << "the download never started";
    EXPECT_EQ(asked->path, "/slow/release.tar.gz");
    child->signal(SIGKILL);
    auto ended = child->wait(std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal, SIGKILL);
    auto killed = downloadFolders(temp);
    ASSERT_EQ(killed.size(), 1u) << "the killed download left no folder";

    // What must stay: a download still running (this process's own), a file and a link by the
    // name, the link's target, and a folder of another name.
    auto running = std::make_unique<base::HeldTempDirectory>("larkspin-update");
    std::ofstream(running->path() / "release.tar.gz") << "partial";
    fs::create_directories(temp / "elsewhere");
    std::ofstream(temp / "elsewhere" / "kept") << "x";
    std::ofstream(temp / "larkspin-update.file01") << "x";
    fs::create_directory_symlink(temp / "elsewhere", temp / "larkspin-update.link01");
    fs::create_directories(temp / "larkspin-update.toolongname");

    { updates::ReleaseInstaller nextStart(root); }  // its first work is the sweep; the end waits for it

    EXPECT_FALSE(fs::exists(killed[0])) << "the killed download's folder is still there";
    EXPECT_TRUE(fs::exists(running->path() / "release.tar.gz"));
    EXPECT_TRUE(fs::exists(temp / "larkspin-update.file01"));
    EXPECT_TRUE(fs::is_symlink(temp / "larkspin-update.link01"));
    EXPECT_TRUE(fs::exists(temp / "elsewhere" / "kept"));
    EXPECT_TRUE(fs::exists(temp / "larkspin-update.toolongname"));

    // Once that download ends too, its folder is a leftover like any other.
    auto runningPath = running->path();
    running.reset();
    EXPECT_EQ(updates::removeLeftoverDownloads(), 1);
    EXPECT_FALSE(fs::exists(runningPath));

    if (previous.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", previous.c_str(), 1);
    std::error_code ec;
    fs::remove_all(temp, ec);
}

}  // namespace leftover_downloads
