/*
 * Saves clipboard entries as JSON text and reads them back, with pins and history in separate
 * files. On the way out, entries become records, records become text, and the text replaces the
 * file; on the way in, each record is turned into an entry as soon as it is parsed. Loading also
 * decides whether a file may be written: one that cannot be read or set aside is marked protected,
 * and later writes and removals leave it alone, so load belongs before the first save. Pins are
 * written directly by the caller, while history work goes through the queue.
 */
#include "clipboard/ClipboardFiles.h"

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "clipboard/ClipRecordReading.h"
#include "clipboard/EarlyPins.h"

namespace clipboard {

namespace {

// 2001-01-01 00:00:00 UTC in Unix time: the epoch of the stored copy times.
constexpr double kReferenceEpoch = 978307200.0;

// These names must match those kindFrom accepts in the record reader; a record with any other name
// is skipped on load.
constexpr std::string_view kindName(PersistedPin::Kind kind) {
    switch (kind) {
    case PersistedPin::Kind::text: return "text";
    case PersistedPin::Kind::files: return "files";
    case PersistedPin::Kind::png: return "png";
    case PersistedPin::Kind::tiff: return "tiff";
    }
    return "text";
}

std::string timestamp() {
    return fmt::format("{}", std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

}  // namespace

// A stored 86400 becomes 978393600 in Unix time, one day after the reference date. Fractions finer
// than the clock's tick are cut off.
base::WallTime wallTimeFromReferenceSeconds(double seconds) {
    auto unix = std::chrono::duration<double>(seconds + kReferenceEpoch);
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(unix));
}

double referenceSecondsOf(base::WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceEpoch;
}

// The pinned flag is not stored: the file a record sits in implies it, and toEntry gets it back as
// an argument. Only the content member that fits the kind is set, so encodeRecords leaves the
// others out.
PersistedPin PersistedPin::fromEntry(const ClipStore::Entry& entry) {
    PersistedPin r;
    r.id = entry.id;
    r.sourceName = entry.sourceName;
    r.sourceBundleID = entry.sourceBundleID;
    r.copiedAt = referenceSecondsOf(entry.copiedAt);
    switch (entry.clip.kind) {
    case Clip::Kind::text:
        r.kind = Kind::text;
        r.text = entry.clip.text;
        break;
    case Clip::Kind::files:
        r.kind = Kind::files;
        r.paths = entry.clip.paths;
        break;
    case Clip::Kind::image:
        r.kind = entry.clip.png ? Kind::png : Kind::tiff;
        r.data = entry.clip.data;
        break;
    }
    return r;
}

std::optional<ClipStore::Entry> PersistedPin::toEntry(bool pinned) const& {
    PersistedPin copy = *this;
    // The move selects the overload below, which takes the record apart; a plain call on `copy`
    // would come back to this one without end.
    return std::move(copy).toEntry(pinned);
}

// Looks only at the content its kind names: a png record that has text but no data gives nothing,
// as does one whose content is empty.
std::optional<ClipStore::Entry> PersistedPin::toEntry(bool pinned) && {
    std::optional<Clip> clip;
    switch (kind) {
    case Kind::text:
        if (text && !text->empty()) clip = Clip::makeText(std::move(*text));
        break;
    case Kind::files:
        if (paths && !paths->empty()) clip = Clip::makeFiles(std::move(*paths));
        break;
    case Kind::png:
    case Kind::tiff:
        if (data && !data->empty()) clip = Clip::makeImage(std::move(*data), kind == Kind::png);
        break;
    }
    if (!clip) return std::nullopt;
    return ClipStore::Entry{std::move(id), std::move(*clip), pinned, std::move(sourceName), std::move(sourceBundleID),
                            wallTimeFromReferenceSeconds(copiedAt)};
}

std::string encodeRecords(const std::vector<PersistedPin>& records) {
    // Members in the order of the format.
    using Ordered = nlohmann::ordered_json;
    // Made an array explicitly, so that no records give "[]"; a default value would be written as
    // null, which the reader does not accept as a list.
    Ordered array = Ordered::array();
    for (const auto& r : records) {
        Ordered j = Ordered::object();
        j["id"] = r.id;
        j["kind"] = kindName(r.kind);
        if (r.text) j["text"] = *r.text;
        if (r.paths) j["paths"] = *r.paths;
        if (r.data) j["data"] = base::encodeBase64(*r.data);
        if (r.sourceName) j["sourceName"] = *r.sourceName;
        if (r.sourceBundleID) j["sourceBundleID"] = *r.sourceBundleID;
        // Has to be finite: the library writes NaN or infinity as null, and the reader skips a
        // record whose time is not a number.
        j["copiedAt"] = r.copiedAt;
        array.push_back(std::move(j));
    }
    // Texts were made valid UTF-8 when they were read; replace anything else rather than fail.
    std::string out = array.dump(-1, ' ', false, Ordered::error_handler_t::replace);
    // Slashes are written escaped, as the files have always had them. Outside strings JSON
    // has no slash, so every one is inside a string.
    std::string escaped;
    // A starting size only, as each slash adds a byte: /tmp/a is written as \/tmp\/a, which JSON
    // reads back as the same text.
    escaped.reserve(out.size());
    for (char c : out) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// An empty list gives an empty vector, while text that is not a list gives nothing. Single records
// that break a rule are left out without failing the whole.
std::optional<std::vector<PersistedPin>> decodeRecords(std::string_view textValue) {
    std::vector<PersistedPin> records;
    records.reserve(recordCapacityFor(textValue));
    if (!readRecords(textValue, [&](PersistedPin&& r) { records.push_back(std::move(r)); })) return std::nullopt;
    return records;
}

bool writeAtomic(const std::vector<PersistedPin>& records, const std::optional<std::filesystem::path>& path) {
    if (!path) return false;
    // No records are stored as no file, which readClipFile does not treat as a problem.
    if (records.empty()) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
        return true;
    }
    // Both helpers return something that tests true on failure, hence the negation on the second.
    if (base::ensureDirectory(path->parent_path(), 0700)) return false;
    return !base::writePrivateFileAtomically(*path, encodeRecords(records));
}

std::filesystem::path defaultPinsPath() { return base::applicationSupport("Brisklet") / "clipboard-pins.json"; }
std::filesystem::path defaultHistoryPath() { return base::applicationSupport("Brisklet") / "clipboard-history.json"; }

ClipFileRead readClipFile(const std::filesystem::path& path, bool pinned) {
    ClipFileRead result;
    base::FileError error;
    auto text = base::readFile(path, &error);
    if (!text) {
        // The comma keeps both assignments under the condition, so a missing file reports no
        // problem.
        if (!error.missing) result.problem = ClipFileRead::Problem::unreadable, result.message = error.message;
        return result;
    }
    // Each record becomes an entry as it is read: a file of 10,000 pins is never held twice.
    result.entries.reserve(recordCapacityFor(*text));
    bool read = readRecords(*text, [&](PersistedPin&& r) {
        if (auto e = std::move(r).toEntry(pinned)) result.entries.push_back(std::move(*e));
    });
    if (!read) {
        // Records may have been handed over before the text proved bad, as in a list cut off after
        // its first record; those are dropped.
        result.entries.clear();
        result.problem = ClipFileRead::Problem::notAList;
    }
    return result;
}

std::vector<ClipStore::Entry> ClipFile::load(bool pinned) {
    if (!path_) return {};
    // Pins may already have been read ahead of this call; that result then stands in for reading
    // the file here and goes through the same checks.
    auto early = pinned ? takeEarlyPins(*path_) : std::nullopt;
    auto read = early ? std::move(*early) : readClipFile(*path_, pinned);
    switch (read.problem) {
        case ClipFileRead::Problem::none:
            return std::move(read.entries);
        case ClipFileRead::Problem::unreadable:
            // Something is there that cannot be read (no access, a loop of links, a pipe): it
            // is the user's to mend, never written over.
            protected_ = true;
            base::log("clipboard: {}; the file is left as it is", read.message);
            return {};
        case ClipFileRead::Problem::notAList:
            break;
    }
    // The suffix follows the full file name, so the file stays in its folder. Once it is moved,
    // the path is free and later saves may write there.
    auto aside = *path_;
    aside += ".unreadable-" + timestamp();
    std::error_code ec;
    std::filesystem::rename(*path_, aside, ec);
    if (ec) {
        // The bad file still sits at the path, so the next save would replace it without this.
        protected_ = true;
        base::log("clipboard: cannot keep {} aside ({}); the file is left as it is", path_->string(), ec.message());
    } else {
        base::log("clipboard: {} is not a list of entries; kept as {}", path_->string(), aside.string());
    }
    return {};
}

bool ClipFile::write(const std::vector<PersistedPin>& records) {
    if (protected_) return false;
    return writeAtomic(records, path_);
}

void ClipFile::remove() {
    std::error_code ec;
    if (path_ && !protected_) std::filesystem::remove(*path_, ec);
}

ClipboardFiles::ClipboardFiles(std::optional<std::filesystem::path> pins, std::optional<std::filesystem::path> history,
                               base::SerialQueue& queue)
    : pins_(std::move(pins)), history_(std::move(history)), queue_(queue) {}

bool ClipboardFiles::savePins(const std::vector<ClipStore::Entry>& entries) {
    std::vector<PersistedPin> records;
    for (const auto& e : entries)
        if (e.pinned) records.push_back(PersistedPin::fromEntry(e));
    return pins_.write(records);
}

// The records are copied out before the job is queued, so later changes to `entries` do not reach
// it. The job uses `this`, so the object must outlive the queued work.
void ClipboardFiles::saveHistoryAsync(const std::vector<ClipStore::Entry>& entries) {
    std::vector<PersistedPin> records;
    for (const auto& e : entries)
        if (!e.pinned) records.push_back(PersistedPin::fromEntry(e));
    queue_.async([this, records = std::move(records)] { history_.write(records); });
}

// Goes through the queue that carries the saves, so that with jobs run in order an earlier save
// cannot bring the file back after the removal.
void ClipboardFiles::clearHistory() {
    queue_.sync([this] { history_.remove(); });
}

void ClipboardFiles::clearHistoryAsync() {
    queue_.async([this] { history_.remove(); });
}

}  // namespace clipboard
