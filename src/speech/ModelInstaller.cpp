/*
 * Turns a downloaded archive into an installed model folder, and reports trouble as an outcome
 * with a message. Checks that need only the archive or its listing come first, then the unpacked
 * files are checked in a staging folder. The destination changes only in the last step, so an
 * earlier failure or cancel leaves an installed model as it was. A scope object owns the staging
 * path and the archive, which ties their removal to each way out.
 */
#include "speech/ModelInstaller.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/FileSwap.h"
#include "speech/ArchiveSafety.h"
#include "speech/LocalModel.h"

namespace speech {

namespace fs = std::filesystem;

namespace {
std::string uuidText() {
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::uint64_t a = random(), b = random();
    a = (a & 0xFFFFFFFFFFFF0FFFull) | 0x4000;                 // version 4
    b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // variant
    // 32 hexadecimal digits, four hyphens and the terminating zero make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return text;
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

std::string tooLarge(std::uint64_t cap) {
    return "The speech model archive would unpack to more than " + megabytes(cap) +
           ", far more than a model of its size; it was not installed.";
}

// The error_code overloads keep a file system error from being thrown out of the destructor. A
// staging path that was renamed away is simply not found.
struct Cleanup {
    fs::path staging, archive;
    ~Cleanup() {
        std::error_code ec;
        if (!staging.empty()) fs::remove_all(staging, ec);
        fs::remove(archive, ec);
    }
};

// Prefers the folder the catalogue names, then the first visible folder in whatever order the
// directory lists them, and last the staging folder itself, for an archive with its files at the
// top level.
fs::path modelRoot(const fs::path& staging, const std::string& folderName) {
    std::error_code ec;
    if (fs::exists(staging / folderName, ec)) return staging / folderName;
    for (fs::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with('.')) continue;
        // Kept apart from `ec`, which the loop condition reads: an entry whose type cannot be read
        // is passed over instead of ending the search.
        std::error_code typeError;
        if (it->is_directory(typeError) && !typeError) return it->path();
    }
    return staging;
}
}  // namespace

InstallOutcome installModelArchive(const InstallJob& job) {
    const fs::path models(job.modelsFolder);
    // Staging lies inside the models folder so that the later rename stays on one file system; a
    // rename across two would fail.
    const fs::path staging = models / (".staging-" + uuidText());
    const fs::path destination = models / job.spec.folderName;
    Cleanup cleanup{staging, job.archive};
    auto failed = [](std::string message) { return InstallOutcome{InstallOutcome::failed, std::move(message)}; };
    auto isCancelled = [&] { return job.cancelled && job.cancelled->load(); };
    try {
        if (job.spec.expectedSHA256 && !ArchiveSafety::verifySHA256(job.archive, job.spec.expectedSHA256))
            return failed("Speech model archive failed integrity verification.");
        if (isCancelled()) return {InstallOutcome::cancelled, {}};
        auto entries = ArchiveSafety::listEntries(job.archive);
        if (!entries || !ArchiveSafety::validateEntries(*entries))
            return failed("Speech model archive failed safety verification.");
        auto archiveBytes = fs::file_size(job.archive);
        // A 100 MB archive may unpack to 2000 MB; from about 410 MB on, the fixed total of 8 GB is
        // the smaller limit. Counting an empty archive as one byte keeps the cap above zero.
        auto cap = std::min(kMaxUnpackedBytes, std::max<std::uint64_t>(archiveBytes, 1) * kMaxUnpackRatio);
        auto declared = ArchiveSafety::declaredBytes(*entries);
        if (declared > cap) return failed(tooLarge(cap));
        if (job.afterListing) job.afterListing();
        // Creates the models folder too, which must exist before its free space can be asked for.
        fs::create_directories(staging);
        // When the callback returns nothing, the space check is skipped; a failing fs::space
        // throws and ends in the handler below.
        auto free = job.freeBytes ? job.freeBytes() : std::optional(fs::space(models).available);
        if (free && declared > *free)
            return failed("Not enough free space for the speech model: it needs " + megabytes(declared) + ", and " +
                          megabytes(*free) + " are free.");
        // The cap is passed on because the check above saw only the sizes the listing declared,
        // not what extraction really writes.
        switch (ArchiveSafety::extract(job.archive, staging.string(), job.cancelled.get(), cap)) {
            case ArchiveSafety::Extraction::done: break;
            case ArchiveSafety::Extraction::tooLarge: return failed(tooLarge(cap));
            case ArchiveSafety::Extraction::cancelled: return {InstallOutcome::cancelled, {}};
            case ArchiveSafety::Extraction::refused:
            case ArchiveSafety::Extraction::failed: return failed("Could not extract the speech model archive.");
        }
        if (!ArchiveSafety::verifyNoSymlinkEscapes(staging.string()))
            return failed("Extracted speech model contained unsafe links.");
        fs::path root = modelRoot(staging, job.spec.folderName);
        LocalModelCache::remove(root.string());
        if (!LocalModel{root.string(), "", false}.ready())
            return failed("Downloaded model archive was missing required ONNX files.");
        // The last look at the cancel flag: from here on the installation runs to its end.
        if (isCancelled()) return {InstallOutcome::cancelled, {}};
        fs::create_directories(models);
        if (fs::exists(destination)) {
            // One step: the new folder takes the old one's place, and the old one goes to
            // where the new one was, inside the staging area that the clean-up removes.
            if (root == staging) {
                fs::path incoming = models / (".incoming-" + uuidText());
                fs::rename(staging, incoming);
                // After the exchange this path holds the old model, and after a failed exchange
                // the new one; either way it is what has to be removed.
                cleanup.staging = incoming;
                root = incoming;
            }
            if (auto ec = base::exchangePaths(root.string(), destination.string()))
                throw fs::filesystem_error("replace", root, destination, ec);
        } else {
            // Moves only the model folder; when that is a subfolder, whatever else the archive
            // held stays in staging and is removed with it.
            fs::rename(root, destination);
        }
        LocalModelCache::clear();
        return {InstallOutcome::installed, destination.string()};
    } catch (const fs::filesystem_error& e) {
        return failed(std::string("Installation failed: ") + e.code().message());
    } catch (const std::system_error& e) {
        return failed(std::string("Installation failed: ") + e.code().message());
    }
}

}  // namespace speech
