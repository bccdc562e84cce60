#include "updates/ReleaseInstall.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <optional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/JsonReading.h"
#include "base/Paths.h"
#include "speech/ArchiveDownload.h"
#include "speech/ArchiveSafety.h"
#include "updates/AppVersion.h"

namespace updates {

namespace fs = std::filesystem;
namespace safety = speech::ArchiveSafety;

namespace {

struct InstallFailure {
    std::string message;
};

// Downloads `url` into `file`, waiting on this thread; nothing or the HTTP status on failure.
std::optional<long> downloadRelease(const std::string& url, const fs::path& file, const std::string& caFile,
                                    const std::atomic<bool>& cancelled, std::string& why) {
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    std::optional<long> outcome;
    speech::DownloadSettings settings;
    settings.url = url;
    settings.destination = file.string();
    settings.caFile = caFile;
    speech::ArchiveDownload download(settings, {.progress = {},
                                                .finished =
                                                    [&](const speech::DownloadFinish& f) {
                                                        std::lock_guard lock(mutex);
                                                        outcome = f.status;
                                                        over = true;
                                                        ended.notify_all();
                                                    },
                                                .failed =
                                                    [&](const speech::DownloadError& e) {
                                                        std::lock_guard lock(mutex);
                                                        if (e.code >= 100 && e.code <= 599) outcome = e.code;
                                                        why = e.description;
                                                        over = true;
                                                        ended.notify_all();
                                                    }});
    std::unique_lock lock(mutex);
    // The job's cancel reaches the transfer within a fraction of a second.
    while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return over; }))
        if (cancelled) download.cancel();
    return outcome;
}

struct ReleaseMetadata {
    std::string version;
    std::optional<std::int64_t> build;
};

std::optional<ReleaseMetadata> readReleaseMetadata(const fs::path& tree) {
    std::ifstream in(tree / kReleaseMetadataFile, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    auto doc = base::parseJson(text.str());
    if (!doc || !doc->is_object()) return std::nullopt;
    auto id = doc->find("identifier");
    auto version = doc->find("version");
    if (id == doc->end() || !id->is_string() || id->get<std::string>() != kReleaseIdentifier) return std::nullopt;
    if (version == doc->end() || !version->is_string()) return std::nullopt;
    ReleaseMetadata m{version->get<std::string>(), std::nullopt};
    if (auto build = doc->find("build"); build != doc->end() && build->is_number_integer()) {
        if (!build->is_number_unsigned() || build->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
            m.build = build->get<std::int64_t>();
    }
    return m;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

std::string tooLarge(std::uint64_t cap) {
    return "The update would unpack to more than " + megabytes(cap) +
           ", far more than a release of its size; it was not installed.";
}

// `needed`: what the entries declare; unknown when the extraction found more than that.
std::string noSpace(std::optional<std::uint64_t> needed, std::uint64_t free) {
    if (!needed) return "Not enough free space for the update: only " + megabytes(free) + " are free.";
    return "Not enough free space for the update: it needs " + megabytes(*needed) + ", and " + megabytes(free) +
           " are free.";
}

void removeQuietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

fs::path defaultInstallRoot() { return base::dataHome() / "Brisklet" / "Install"; }

InstallResult performVerifiedInstall(const InstallRequest& request, const fs::path& installRoot, const std::string& caFile,
                                     const std::function<void(std::string)>& progress,
                                     const std::atomic<bool>& cancelled, const UnpackLimits& limits) {
    fs::path temporary;
    try {
        // Held while the job runs: a later start sweeps the folder only once nothing holds it.
        base::HeldTempDirectory held(kDownloadFolderPrefix);
        temporary = held.path();
        fs::path archive = temporary / "release.tar.gz";
        std::string why;
        auto status = downloadRelease(request.url, archive, caFile, cancelled, why);
        if (cancelled) throw InstallFailure{"Update cancelled."};
        if (!status && !why.empty() && why != "cancelled") throw InstallFailure{"Update failed: " + why};
        if (!status || *status < 200 || *status > 299) throw InstallFailure{"Download returned an HTTP error."};
        auto result = installDownloadedRelease(archive, request, installRoot, progress, cancelled, limits);
        removeQuietly(temporary);
        return result;
    } catch (const InstallFailure& f) {
        if (!temporary.empty()) removeQuietly(temporary);
        return {f.message, {}};
    } catch (const std::exception& e) {
        if (!temporary.empty()) removeQuietly(temporary);
        return {std::string("Update failed: ") + e.what(), {}};
    }
}

InstallResult installDownloadedRelease(const fs::path& archive, const InstallRequest& request, const fs::path& installRoot,
                                       const std::function<void(std::string)>& progress,
                                       const std::atomic<bool>& cancelled, const UnpackLimits& limits) {
    fs::path staging;
    try {
        progress("Verifying SHA-256 checksum…");
        if (safety::sha256Hex(archive.string()) != request.sha256)
            throw InstallFailure{"Checksum mismatch. Update aborted for safety."};

        progress("Unpacking and verifying the release…");
        std::error_code ec;
        fs::create_directories(installRoot, ec);
        if (ec) throw InstallFailure{"Could not create " + installRoot.string() +
                                     ". Download the release and unpack Brisklet into that folder manually."};
        // Named after the archive's own metadata only once it is read: a neutral name first.
        staging = installRoot / (".incoming-" + archive.parent_path().filename().string() + ".new");
        removeQuietly(staging);
        if (!fs::create_directory(staging, ec) || ec)
            throw InstallFailure{"No write permission for " + installRoot.string() +
                                 ". Download the release and unpack Brisklet into that folder manually."};
        // A signed release can still be a mistaken one: what it may unpack to is bounded by its
        // size and by the space there is. The entries' declared sizes refuse it before anything
        // is written; the extraction counts what it really writes against the same bound.
        const std::uint64_t archiveBytes = fs::file_size(archive);
        const std::uint64_t cap = std::min(limits.maxBytes, std::max<std::uint64_t>(archiveBytes, 1) * limits.maxRatio);
        std::uint64_t declared = 0;
        if (auto entries = safety::listEntries(archive.string())) declared = safety::declaredBytes(*entries);
        if (declared > cap) throw InstallFailure{tooLarge(cap)};
        std::optional<std::uint64_t> free;
        if (limits.freeBytes) {
            free = limits.freeBytes(installRoot);
        } else if (auto space = fs::space(installRoot, ec); !ec) {
            free = space.available;
        }
        if (free && declared > *free) throw InstallFailure{noSpace(declared, *free)};
        const std::uint64_t bound = free ? std::min(cap, *free) : cap;
        // The checksum is the maker's signed word on the archive, and the extraction checks each
        // entry as it reads it. Only a failure asks whether the archive itself was at fault, to
        // say which went wrong.
        switch (safety::extract(archive.string(), staging.string(), &cancelled, bound)) {
            case safety::Extraction::done: break;
            case safety::Extraction::cancelled: throw InstallFailure{"Update cancelled."};
            case safety::Extraction::refused: throw InstallFailure{"Could not unpack update release."};
            case safety::Extraction::failed:
                if (auto entries = safety::listEntries(archive.string());
                    !entries || !safety::validateEntries(*entries))
                    throw InstallFailure{"Could not unpack update release."};
                throw InstallFailure{"Could not copy update into " + installRoot.string() + "."};
            case safety::Extraction::tooLarge:
                throw InstallFailure{bound < cap ? noSpace(std::nullopt, bound) : tooLarge(cap)};
        }
        if (!safety::verifyNoSymlinkEscapes(staging.string())) throw InstallFailure{"Could not unpack update release."};
        auto metadata = readReleaseMetadata(staging);
        fs::path program = staging / "bin" / "larkspin";
        if (!metadata || !fs::is_regular_file(program)) throw InstallFailure{"Update release metadata did not match Brisklet."};
        if (!isNewer(metadata->version, metadata->build, request.version, request.build))
            throw InstallFailure{"Downloaded release (" + metadata->version + ") is not newer than installed version (" +
                                 request.version + ")."};
        // The archive carries no permissions: the programs in bin/ are made runnable here.
        for (const auto& entry : fs::directory_iterator(staging / "bin"))
            if (entry.is_regular_file())
                fs::permissions(entry.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                  fs::perms::others_read | fs::perms::others_exec);

        progress("Installing and relaunching…");
        fs::path tree = installRoot / (metadata->version + "-" + std::to_string(metadata->build.value_or(0)));
        // A version text is the maker's, but it names a folder here: one plain name only.
        if (tree.parent_path() != installRoot || tree.filename().string().find('/') != std::string::npos ||
            metadata->version.empty() || metadata->version.front() == '.')
            throw InstallFailure{"Update release metadata did not match Brisklet."};
        if (cancelled) throw InstallFailure{"Update cancelled before swap."};
        // A tree of that name is what an earlier attempt left, never the running one (it is older).
        removeQuietly(tree);
        fs::rename(staging, tree);
        return {{}, tree};
    } catch (const InstallFailure& f) {
        if (!staging.empty()) removeQuietly(staging);
        return {f.message, {}};
    } catch (const std::exception& e) {
        if (!staging.empty()) removeQuietly(staging);
        return {std::string("Update failed: ") + e.what(), {}};
    }
}

bool switchCurrent(const fs::path& installRoot, const fs::path& tree) {
    std::error_code ec;
    fs::path next = installRoot / ".current.next";
    fs::remove(next, ec);
    fs::create_directory_symlink(tree.filename(), next, ec);
    if (ec) return false;
    fs::rename(next, installRoot / "current", ec);
    if (ec) fs::remove(next, ec);
    return !ec;
}

int removeLeftoverDownloads() { return base::removeUnheldTempDirectories(kDownloadFolderPrefix); }

ReleaseInstaller::ReleaseInstaller(fs::path installRoot, std::string caFile)
    : root_(std::move(installRoot)), caFile_(std::move(caFile)) {
    // A download killed with its process leaves its folder behind. The first job waits for this.
    thread_ = std::thread([] { removeLeftoverDownloads(); });
}

ReleaseInstaller::~ReleaseInstaller() {
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
}

void ReleaseInstaller::start(const InstallRequest& request, std::function<void(std::string)> progress,
                             std::function<void(std::string)> done) {
    // The checker starts one install at a time; a new one waits for the last thread to end.
    if (thread_.joinable()) thread_.join();
    cancelled_ = false;
    thread_ = std::thread([this, request, progress = std::move(progress), done = std::move(done)] {
        auto result = performVerifiedInstall(request, root_, caFile_, progress, cancelled_);
        if (result.message.empty()) {
            std::lock_guard lock(mutex_);
            installed_ = result.tree;
        }
        done(result.message);
    });
}

fs::path ReleaseInstaller::installedTree() const {
    std::lock_guard lock(mutex_);
    return installed_;
}

}  // namespace updates
