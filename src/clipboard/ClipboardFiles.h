#pragma once
// The clipboard history on disk: "clipboard-pins.json" (pinned entries, written at once) and
// "clipboard-history.json" (unpinned entries, written on the history I/O queue), both compact
// JSON arrays of records in store order, owner-only, replaced atomically.
//
// A record that does not decode is skipped on its own. A file that is not a JSON array is
// moved aside as "<name>.unreadable-<time>" and the history starts without it; a file that
// cannot be read at all is never written over while the program runs.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/SerialQueue.h"
#include "clipboard/ClipStore.h"

namespace clipboard {

inline constexpr const char* kHistoryQueueName = "com.brisklet.clipboard.history-io";

// One stored entry (whether it is pinned follows from its file).
struct PersistedPin {
    enum class Kind { text, files, png, tiff };
    std::string id;
    Kind kind = Kind::text;
    std::optional<std::string> text;
    std::optional<std::vector<std::string>> paths;
    std::optional<Bytes> data;
    std::optional<std::string> sourceName;
    std::optional<std::string> sourceBundleID;
    double copiedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC

    static PersistedPin fromEntry(const ClipStore::Entry& entry);
    // Nothing when the kind's payload is absent or empty.
    std::optional<ClipStore::Entry> toEntry(bool pinned) const&;
    // The same, taking the record's texts and bytes instead of copying them.
    std::optional<ClipStore::Entry> toEntry(bool pinned) &&;
};

base::WallTime wallTimeFromReferenceSeconds(double seconds);
double referenceSecondsOf(base::WallTime time);

// The compact file text of a list of records.
std::string encodeRecords(const std::vector<PersistedPin>& records);
// The records of a file; nothing when the text is not a JSON array (bad records are skipped).
std::optional<std::vector<PersistedPin>> decodeRecords(std::string_view text);

// Writes the records to `path` atomically with mode 0600 in a 0700 folder, or deletes the
// file when there are none. False when anything fails; the old file then stays.
bool writeAtomic(const std::vector<PersistedPin>& records, const std::optional<std::filesystem::path>& path);

// "$XDG_DATA_HOME/Brisklet/clipboard-pins.json" and ".../clipboard-history.json".
std::filesystem::path defaultPinsPath();
std::filesystem::path defaultHistoryPath();

// What reading one of the files found: its entries (each with `pinned`; none when there is
// no file), or why there are none.
struct ClipFileRead {
    enum class Problem { none, unreadable, notAList };
    std::vector<ClipStore::Entry> entries;
    Problem problem = Problem::none;
    std::string message;  // unreadable: why
};
// Reads the file without acting on what it finds: nothing is logged, moved or marked.
ClipFileRead readClipFile(const std::filesystem::path& path, bool pinned);

// One of the two files: its location and whether it may be written.
class ClipFile {
public:
    explicit ClipFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    const std::optional<std::filesystem::path>& path() const { return path_; }
    // The entries of the file, each with `pinned`.
    std::vector<ClipStore::Entry> load(bool pinned);
    bool write(const std::vector<PersistedPin>& records);
    void remove();
    // True once the file could not be read: it is then left alone.
    bool protectedFromWrites() const { return protected_; }

private:
    std::optional<std::filesystem::path> path_;
    std::atomic<bool> protected_{false};
};

class ClipboardFiles {
public:
    ClipboardFiles(std::optional<std::filesystem::path> pins, std::optional<std::filesystem::path> history,
                   base::SerialQueue& queue);

    std::vector<ClipStore::Entry> loadPins() { return pins_.load(true); }
    std::vector<ClipStore::Entry> loadHistory() { return history_.load(false); }
    // The pinned entries of the list, written at once on the caller's thread.
    bool savePins(const std::vector<ClipStore::Entry>& entries);
    // The unpinned entries of the list, copied now and written on the queue.
    void saveHistoryAsync(const std::vector<ClipStore::Entry>& entries);
    // Deletes the history file after every write queued before it (the caller waits).
    void clearHistory();
    // The same, without waiting.
    void clearHistoryAsync();

    const std::optional<std::filesystem::path>& pinsPath() const { return pins_.path(); }
    const std::optional<std::filesystem::path>& historyPath() const { return history_.path(); }
    base::SerialQueue& queue() { return queue_; }

private:
    ClipFile pins_;
    ClipFile history_;
    base::SerialQueue& queue_;
};

}  // namespace clipboard
