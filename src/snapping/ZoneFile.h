#pragma once
// The shared layouts file "Larkspin Layouts.json": its content, the rule a list of custom
// layouts must pass before it is written and after it is read, reading and writing it whole,
// and merging its layouts with the local ones. Nothing here keeps state.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFile.h"
#include "snapping/Layouts.h"

namespace snapping {

using Sha256 = std::array<std::uint8_t, 32>;
Sha256 sha256(std::string_view bytes);

struct ZoneFile {
    static constexpr const char* fileName = "Larkspin Layouts.json";
    // Beside the file, so that two programs on one folder take turns to check and write it.
    // A hidden, empty file that is made once and never rewritten or removed: sync tools copy
    // it once and then leave it alone, and the lock itself (flock) stays on this computer.
    static constexpr const char* lockName = ".Larkspin Layouts.lock";

    std::vector<Zone> zones;

    // Ids pairwise different and UUID text; both regions of every zone within the display
    // (0 <= x, y <= 99, 1 <= width, height <= 100, x + width and y + height at most 100);
    // display 0 to 32. One bad zone makes the whole list invalid.
    static bool valid(const std::vector<Zone>& zones);
    bool valid() const { return valid(zones); }

    // {"zones":[...]}, compact UTF-8. None when a text is not valid UTF-8.
    std::optional<std::string> encode() const;
    // None unless the bytes are JSON with a "zones" array whose every element decodes as a
    // zone. Other top-level keys are ignored.
    static std::optional<ZoneFile> decode(std::string_view bytes);

    friend bool operator==(const ZoneFile&, const ZoneFile&) = default;
};

// True when `id` is UUID text: 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12.
bool isUuidText(std::string_view id);

struct SharedFileContent {
    std::string data;
    Sha256 hash;  // of exactly `data`
};

// The whole file, or the reason it cannot be read.
std::optional<SharedFileContent> readSharedFile(const std::filesystem::path& file, base::FileError* error = nullptr);
// Writes the file whole, so a reader sees the old content or the new, never a part. With
// `createOnly` it fails with `exists` set when a file is already there, leaving that file alone.
std::optional<base::FileError> writeSharedFile(std::string_view bytes, const std::filesystem::path& file,
                                               bool createOnly);

// The file's layouts merged into the local ones. Later merges take the file as it is; the first
// merge after a folder is linked also keeps the local layouts the file does not have, after
// the file's own. A layout on both sides is always the file's, whole.
std::vector<Zone> mergeZones(const std::vector<Zone>& local, const std::vector<Zone>& remote, bool firstMerge);

// A merge that loses no local edit the file has not seen: `base` is what the file held when
// the two sides last agreed. A layout edited or added locally since then is kept as it is;
// one removed locally stays removed; everything else follows the file (its order, its edits,
// its additions and removals). Without a base every local layout counts as edited, and
// nothing counts as removed. A layout edited on both sides stays local unless
// `remoteIsLater` says the file's edit of it came later.
std::vector<Zone> mergeKeepingLocalEdits(const std::vector<Zone>& local, const std::vector<Zone>& remote,
                                         const std::optional<std::vector<Zone>>& base,
                                         const std::function<bool(const Zone& local)>& remoteIsLater = {});

// `current` with its custom layouts replaced by `merged`: a layout of `previous` that the merge
// dropped loses its shortcut too; the shortcuts of the others stay.
Layouts withMergedZones(Layouts current, std::vector<Zone> merged, const std::vector<Zone>& previous);

}  // namespace snapping
