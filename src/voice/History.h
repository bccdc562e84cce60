#pragma once
// The transcript history: an index "entries.json" (a compact JSON array, newest first) and
// one 16 kHz mono WAV per entry with audio, in a folder only the user may read. Every change
// rewrites the index whole and atomically. An index that exists but cannot be read or
// decoded pauses saving for the whole launch, so the file is never replaced by a shorter
// history; the next launch tries again.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/Cue.h"

namespace voice {

// Seconds since 2001-01-01 00:00:00 UTC: the index's time scale.
using ReferenceSeconds = double;
inline constexpr double kReferenceEpochUnix = 978307200;

struct Entry {
    std::string id;  // upper-case UUID; also names the WAV
    ReferenceSeconds when = 0;
    std::string title;
    std::vector<speech::Cue> cues;
    bool audio = false;
    bool operator==(const Entry&) const = default;

    nlohmann::json toJson() const;
    // Nothing unless all five keys are there with their types and the id is an upper-case UUID.
    static std::optional<Entry> fromJson(const nlohmann::json& json);
};

// A fresh upper-case version 4 UUID.
std::string newEntryId();
bool isEntryId(std::string_view text);

inline constexpr const char* kHistoryPaused = "History could not be opened. Saving is paused.";
inline constexpr const char* kStoreFailed = "Could not save this transcript to disk.";
inline constexpr const char* kEditFailed = "Could not save edits to history.";
inline constexpr const char* kRemoveFailed = "Could not remove all selected history. Check folder permissions.";
inline constexpr const char* kExportFailed = "Could not write the export.";

// The index's bytes for `entries`, in their order: each entry's compact JSON, joined into an array.
std::string encodeHistory(std::span<const Entry> entries);
std::string encodeEntry(const Entry& entry);
std::string joinEncodedEntries(std::span<const std::string> encoded);
// Nothing when the text is not an array of valid entries (one bad element spoils all).
std::optional<std::vector<Entry>> decodeHistory(std::string_view text);

class History {
public:
    // `legacyRoot`: the folder an earlier release kept its history in, read when `root` has
    // no index yet (none for a history in a folder of its own).
    explicit History(std::filesystem::path root, std::optional<std::filesystem::path> legacyRoot = std::nullopt);

    // Once, before the first load: when `root` has no index and the legacy folder has one,
    // copies each item of the legacy folder (hidden ones and folders included) that `root`
    // does not hold under the same name. Nothing in `root` is overwritten and the legacy
    // folder is never changed. The first failure ends the copying with a log line; the
    // legacy index is then read in its place until the next save writes one into `root`.
    void migrateLegacyIfNeeded();
    // The index load reads: root's when anything is there, else the legacy one, else none.
    std::optional<std::filesystem::path> indexToRead() const;

    // Reads the index. Returns the sentence to show when saving had to be paused.
    std::optional<std::string> load();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path indexPath() const { return root_ / "entries.json"; }
    // The WAV of an entry (built only from a checked id).
    std::filesystem::path audioPath(const std::string& id) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool writable() const { return writable_; }

    // Each returns the sentence to show when it failed, nothing when it succeeded or did
    // nothing. `store` puts the entry first, with its WAV when `samples` are given.
    std::optional<std::string> store(Entry entry, std::optional<std::span<const float>> samples);
    std::optional<std::string> edit(const Entry& edited);
    std::optional<std::string> remove(const std::set<std::string>& ids);
    // Drops entries older than `days` days before `now`; fewer than one day keeps everything.
    std::optional<std::string> expire(std::int64_t days, ReferenceSeconds now);
    // Writes the entry's cues as "txt", "srt" or "vtt" to `destination`.
    static std::optional<std::string> exportEntry(const Entry& entry, std::string_view format,
                                                  const std::filesystem::path& destination);

private:
    bool save();

    std::filesystem::path root_;
    std::optional<std::filesystem::path> legacyRoot_;
    std::vector<Entry> entries_;
    // Each entry's encoded bytes, in step with `entries_`: a change re-encodes only what changed.
    std::vector<std::string> encoded_;
    bool writable_ = true;
};

}  // namespace voice
