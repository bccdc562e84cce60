#pragma once
// The verified install of a release: a signed .tar.gz of an install tree (bin/larkspin, its
// libraries, brisklet-release.json) downloaded into a private temporary folder, checked
// against the signed checksum, unpacked by the speech engine's archive rules into
// <root>/<version>-<build>.new, its metadata read and compared, and renamed into place
// beside the running copy. The switch of <root>/current and the relaunch happen after the
// program has quit (--finish-update).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "updates/UpdateChecker.h"

namespace updates {

inline constexpr const char* kReleaseIdentifier = "com.corvantis.larkspin";
inline constexpr const char* kReleaseMetadataFile = "brisklet-release.json";

// The download's private folder in the temporary folder: larkspin-update.XXXXXX.
inline constexpr const char* kDownloadFolderPrefix = "larkspin-update";
// Removes the download folders of jobs that are no longer running (killed with their process);
// how many.
int removeLeftoverDownloads();

// $XDG_DATA_HOME/Brisklet/Install: every installed copy, and `current`.
std::filesystem::path defaultInstallRoot();

// What a release may unpack to: no more than this many bytes, nor this many times the
// archive's size (a release compresses to about a third; a mistaken one of zeros to nothing).
inline constexpr std::uint64_t kMaxReleaseUnpackedBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kMaxReleaseUnpackRatio = 20;

struct UnpackLimits {
    std::uint64_t maxBytes = kMaxReleaseUnpackedBytes;
    std::uint64_t maxRatio = kMaxReleaseUnpackRatio;
    // The bytes free where the tree goes; unset: the file system's answer. For tests.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeBytes;
};

struct InstallResult {
    std::string message;          // empty on success
    std::filesystem::path tree;  // the new install tree, on success
};

// The job itself, on the calling thread. `cancelled` is honoured after the download and
// just before the tree is put in place. Leaves nothing behind on failure.
InstallResult performVerifiedInstall(const InstallRequest& request, const std::filesystem::path& installRoot,
                                     const std::string& caFile, const std::function<void(std::string)>& progress,
                                     const std::atomic<bool>& cancelled, const UnpackLimits& limits = {});

// The steps after the download, on an archive already here: checksum, checked unpacking,
// metadata, and the new tree renamed into place. Leaves no tree behind on failure; the
// archive stays the caller's.
InstallResult installDownloadedRelease(const std::filesystem::path& archive, const InstallRequest& request,
                                       const std::filesystem::path& installRoot,
                                       const std::function<void(std::string)>& progress,
                                       const std::atomic<bool>& cancelled, const UnpackLimits& limits = {});

// Points <root>/current at `tree` (a folder of root) atomically: a new link renamed over it.
bool switchCurrent(const std::filesystem::path& installRoot, const std::filesystem::path& tree);

class ReleaseInstaller final : public Installer {
public:
    ReleaseInstaller(std::filesystem::path installRoot, std::string caFile = {});
    ~ReleaseInstaller() override;  // cancels a running job and waits for it
    void start(const InstallRequest& request, std::function<void(std::string)> progress,
               std::function<void(std::string)> done) override;
    // The tree of the last job that succeeded (read after its `done`).
    std::filesystem::path installedTree() const;
    const std::filesystem::path& installRoot() const { return root_; }

private:
    std::filesystem::path root_;
    std::string caFile_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::filesystem::path installed_;
    std::thread thread_;
};

}  // namespace updates
