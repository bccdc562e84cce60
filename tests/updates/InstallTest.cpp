// The verified install against a local HTTPS server: a good release lands as its own tree
// beside the others, and a bad one (wrong checksum, refused reply, links, "..", devices,
// another program, not newer) installs nothing and leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "UpdatesFixture.h"
#include "base/Crypto.h"
#include "updates/ReleaseInstall.h"

using namespace updates_test;

namespace {

// Writes a release archive: kind "good", "link", "dotdot", "device", "zeros" (64 MiB of
// zeros beside the rest, a few kilobytes packed); the metadata's
// identifier and version as given.
const char* kMakeRelease = R"(
import io, json, sys, tarfile
out, kind, identifier, version = sys.argv[1:5]
def add(tar, name, data=b'', mode=0o644, type=tarfile.REGTYPE, link=''):
    info = tarfile.TarInfo(name)
    info.size = len(data) if type == tarfile.REGTYPE else 0
    info.mode = mode
    info.type = type
    info.linkname = link
    tar.addfile(info, io.BytesIO(data) if type == tarfile.REGTYPE else None)
with tarfile.open(out, 'w:gz') as tar:
    add(tar, 'bin', type=tarfile.DIRTYPE, mode=0o755)
    add(tar, 'bin/larkspin', b'#!/bin/sh\necho new\n', 0o755)
    add(tar, 'lib', type=tarfile.DIRTYPE, mode=0o755)
    add(tar, 'lib/libbrisklet.so.1', b'\x7fELF' + b'\0' * 100)
    add(tar, 'brisklet-release.json', json.dumps({'identifier': identifier, 'version': version, 'build': 9}).encode())
    if kind == 'link': add(tar, 'lib/libbrisklet.so', type=tarfile.SYMTYPE, link='libbrisklet.so.1')
    if kind == 'dotdot': add(tar, '../escaped', b'x')
    if kind == 'device': add(tar, 'dev-null', type=tarfile.CHRTYPE)
    if kind == 'zeros': add(tar, 'lib/blank', bytes(64 << 20))
)";

// Points TMPDIR at a folder of its own for one scope, so a test can list whatever the install
// leaves in the temporary directory. The variable belongs to the whole process, so scopes must
// nest and not overlap.
struct TempDirOverride {
    Folder folder;
    std::string previous;
    TempDirOverride() {
        // The folder member is built before this body runs, so it is created under the old TMPDIR,
        // not inside itself.
        if (const char* v = std::getenv("TMPDIR")) previous = v;
        ::setenv("TMPDIR", folder.path.c_str(), 1);
    }
    ~TempDirOverride() {
        // An empty previous means there is nothing to put back, so the variable is removed, not
        // set to an empty string.
        if (previous.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", previous.c_str(), 1);
    }
};

// Sorted, because directory order is unspecified and the tests compare whole lists. A folder that
// can't be read gives an empty list, not an exception.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ReleaseInstall, InstallsAGoodReleaseAndNothingOfABadOne) {
    HttpsServer server;
    ASSERT_FALSE(server.base.empty());
    struct Case {
        const char* name;
        const char* kind;
        const char* identifier;
        const char* version;
        std::string message;
    };
    // Shared by the three archives that hold a forbidden entry. The symlink is refused although
    // its target lies inside the archive.
    const std::string unpack = "Could not unpack update release.";
    const Case cases[] = {
        {"good", "good", "com.corvantis.larkspin", "1.5.0", ""},
        {"link", "link", "com.corvantis.larkspin", "1.5.0", unpack},
        {"dotdot", "dotdot", "com.corvantis.larkspin", "1.5.0", unpack},
        {"device", "device", "com.corvantis.larkspin", "1.5.0", unpack},
        {"other", "good", "com.example.other", "1.5.0", "Update release metadata did not match Brisklet."},
        {"older", "good", "com.corvantis.larkspin", "1.3.9",
         "Downloaded release (1.3.9) is not newer than installed version (1.4.0)."},
        {"badsum", "good", "com.corvantis.larkspin", "1.5.0", "Checksum mismatch. Update aborted for safety."},
        {"missing", "good", "com.corvantis.larkspin", "1.5.0", "Download returned an HTTP error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = server.folder / (std::string(c.name) + ".tar.gz");
        // After -c, Python sees the four values as sys.argv[1] to [4]: the output path, kind,
        // identifier and version.
        auto made = base::runChild({"python3", "-c", kMakeRelease, archive, c.kind, c.identifier, c.version});
        ASSERT_TRUE(made.exit.succeeded()) << made.err;
        std::string sum = base::sha256Hex(archive);
        // The "missing" archive is made but never served, so its download gets an HTTP error while
        // its checksum and metadata would have passed.
        if (std::string(c.name) != "missing") {
            std::ifstream in(archive, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            server.serve(std::string("releases/") + c.name + ".tar.gz", bytes);
        }
        // Changes one hex digit and keeps the length, so the sum is well formed and fails only in
        // the comparison.
        if (std::string(c.name) == "badsum") sum[0] = sum[0] == '0' ? '1' : '0';

        // Moved before the install runs, so its download folder is created where the check below
        // can see it.
        TempDirOverride temp;
        // Each case gets a new root; otherwise the tree installed by "good" would show up in the
        // lists of the later cases.
        Folder root;
        fs::create_directories(root.path / "1.4.0-3");  // the running copy
        std::vector<std::string> lines;
        std::atomic<bool> cancelled{false};
        auto result = updates::performVerifiedInstall(
            {.url = server.base + "/releases/" + c.name + ".tar.gz", .sha256 = sum, .version = "1.4.0", .build = 3},
            root.path, server.cert, [&](std::string line) { lines.push_back(line); }, cancelled);
        EXPECT_EQ(result.message, c.message);
        // Names with the updates-test. prefix are let through; anything else in the temporary
        // folder was left by the install and fails, for good and bad releases alike.
        for (const auto& name : namesIn(temp.folder.path))
            EXPECT_TRUE(name.starts_with("updates-test.")) << name << ": the download is gone";
        if (c.message.empty()) {
            // The tree's name is version and build from the archive's metadata: 1.5.0 and 9 give
            // 1.5.0-9. The version and build passed in are those of the running copy.
            EXPECT_EQ(result.tree, root.path / "1.5.0-9");
            // No `current` here: the install only adds the tree, and switching to it is a separate
            // step.
            EXPECT_EQ(namesIn(root.path), (std::vector<std::string>{"1.4.0-3", "1.5.0-9"}));
            auto mode = fs::status(result.tree / "bin" / "larkspin").permissions();
            EXPECT_NE(mode & fs::perms::owner_exec, fs::perms::none) << "the program runs";
            EXPECT_EQ(lines, (std::vector<std::string>{"Verifying SHA-256 checksum…", "Unpacking and verifying the release…",
                                                       "Installing and relaunching…"}));
            ASSERT_TRUE(updates::switchCurrent(root.path, result.tree));
            // The link holds just the tree's name, relative to the root, not a full path.
            EXPECT_EQ(fs::read_symlink(root.path / "current"), "1.5.0-9");
            // The second switch has to replace an existing link, where the first one created it.
            ASSERT_TRUE(updates::switchCurrent(root.path, root.path / "1.4.0-3"));
            EXPECT_EQ(fs::read_symlink(root.path / "current"), "1.4.0-3");
            // The whole list is compared, so a helper name left over from switching would show up
            // here.
            EXPECT_EQ(namesIn(root.path), (std::vector<std::string>{"1.4.0-3", "1.5.0-9", "current"}));
        } else {
            EXPECT_EQ(namesIn(root.path), std::vector<std::string>{"1.4.0-3"}) << "nothing installed, nothing left";
        }
    }
    // The "dotdot" archive carries an entry named ../escaped; it must not have been written beside
    // the archives.
    EXPECT_FALSE(fs::exists(server.folder.path / "escaped"));
}

TEST(ReleaseInstall, ACancelAfterTheDownloadInstallsNothing) {
    HttpsServer server;
    ASSERT_FALSE(server.base.empty());
    std::string archive = server.folder / "r.tar.gz";
    ASSERT_TRUE(base::runChild({"python3", "-c", kMakeRelease, archive, "good", "com.corvantis.larkspin", "2.0"}).exit.succeeded());
    std::ifstream in(archive, std::ios::binary);
    server.serve("r.tar.gz", std::string((std::istreambuf_iterator<char>(in)), {}));
    TempDirOverride temp;
    Folder root;
    // Set before the call. The archive, its checksum and its version (2.0 over 1.0) are all good,
    // so the flag alone stops the install.
    std::atomic<bool> cancelled{true};
    auto result = updates::performVerifiedInstall(
        {.url = server.base + "/r.tar.gz", .sha256 = base::sha256Hex(archive), .version = "1.0", .build = 1}, root.path,
        server.cert, [](std::string) {}, cancelled);
    EXPECT_EQ(result.message, "Update cancelled.");
    // The root started empty, so any name here would come from the cancelled install.
    EXPECT_TRUE(namesIn(root.path).empty());
    for (const auto& name : namesIn(temp.folder.path)) EXPECT_TRUE(name.starts_with("updates-test.")) << name;
}

// A signed release that would unpack to far more than its size, to more than the cap, or to
// more than there is room for, is refused before it fills the disk, and leaves nothing behind.
TEST(ReleaseInstall, AReleaseLargerThanItsBoundsIsRefused) {
    HttpsServer server;
    ASSERT_FALSE(server.base.empty());
    // The two archives are made and served once; the cases below share them and differ in their
    // limits.
    for (const char* kind : {"good", "zeros"}) {
        std::string archive = server.folder / (std::string(kind) + ".tar.gz");
        ASSERT_TRUE(base::runChild({"python3", "-c", kMakeRelease, archive, kind, "com.corvantis.larkspin", "2.0"}).exit.succeeded());
        std::ifstream in(archive, std::ios::binary);
        server.serve(std::string(kind) + ".tar.gz", std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    struct Case {
        const char* name;
        const char* kind;
        updates::UnpackLimits limits;
        std::string message;  // how it starts
    };
    // Each changes a single limit and keeps the other defaults, so a refusal can be traced to that
    // limit.
    updates::UnpackLimits small, full;
    // The good archive's library alone is 4 + 100 = 104 bytes, already past this cap. The message
    // shows the cap as 0.0 MB because 100 bytes round to that.
    small.maxBytes = 100;
    // Reports 64 free bytes whatever the folder, so the case does not depend on the real disk.
    full.freeBytes = [](const fs::path&) { return std::optional<std::uint64_t>(64); };
    // The zeros case runs with default limits: 64 << 20 is 67,108,864 bytes from a very small
    // download, so it is refused for its growth. The last case shows that the same defaults let a
    // normal release through.
    const Case cases[] = {
        {"zeros: far more than its size", "zeros", {}, "The update would unpack to more than "},
        {"past the cap", "good", small, "The update would unpack to more than 0.0 MB, far more than"},
        {"no room", "good", full, "Not enough free space for the update: it needs 0.0 MB, and 0.0 MB are free."},
        {"within bounds", "good", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirOverride temp;
        Folder root;
        fs::create_directories(root.path / "1.4.0-3");
        std::atomic<bool> cancelled{false};
        // Found by kind, not by case name, since several cases use the same archive.
        std::string archive = server.folder / (std::string(c.kind) + ".tar.gz");
        auto result = updates::performVerifiedInstall(
            {.url = server.base + "/" + c.kind + ".tar.gz", .sha256 = base::sha256Hex(archive), .version = "1.4.0", .build = 3},
            root.path, server.cert, [](std::string) {}, cancelled, c.limits);
        // Every string starts with an empty one, so the prefix check alone would accept any error
        // in the last case. The second half requires the message to be empty exactly when none is
        // expected.
        EXPECT_TRUE(result.message.starts_with(c.message) && (c.message.empty() == result.message.empty())) << result.message;
        const std::vector<std::string> installed{"1.4.0-3", "2.0-9"}, untouched{"1.4.0-3"};
        // A refusal must leave the root as it was, with no partly unpacked tree beside the running
        // copy.
        EXPECT_EQ(namesIn(root.path), c.message.empty() ? installed : untouched);
        for (const auto& name : namesIn(temp.folder.path)) EXPECT_TRUE(name.starts_with("updates-test.")) << name;
    }
}
