#pragma once
// Installs a downloaded model archive: verify, list and check every entry, extract into a
// private staging folder beside the installed models, check what came out, and move the
// model folder into place in one step. Runs off the main thread; a cancel stops it between
// steps and inside the extraction.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "speech/Catalog.h"

namespace speech {

struct InstallOutcome {
    enum Kind { installed, failed, cancelled } kind = failed;
    std::string text;  // the destination folder, or the message of the failure
};

struct InstallJob {
    std::string archive;
    std::string modelsFolder;
    ModelSpec spec;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    // Runs after the listing was checked and before extraction (tests swap the file here).
    std::function<void()> afterListing;
    // The bytes free beside the models; empty: asked of the file system (tests set it).
    std::function<std::optional<std::uint64_t>()> freeBytes;
};

// What an archive may unpack to: this many times its own size, and never more than the
// total. Model weights hardly compress, so a larger ratio means a bomb, not a model.
inline constexpr std::uint64_t kMaxUnpackRatio = 20;
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{8} << 30;

// Deletes the staging folder and the archive whatever happens.
InstallOutcome installModelArchive(const InstallJob& job);

}  // namespace speech
