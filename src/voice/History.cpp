/*
 * Keeps transcripts as two parallel lists, the entries and their encoded JSON, and mirrors them to
 * disk as one index plus a WAV for each recording. The migration runs first, then load, then the
 * changes; load decides whether writing is allowed, and store, edit and remove do nothing while it
 * is paused. Each change updates both lists and then calls save, which joins the stored strings,
 * so unchanged entries are not encoded again. Expiry is a removal by age. History takes no lock
 * itself, so its callers must not use one object from two threads at once.
 */
#include "voice/History.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "base/AtomicFile.h"
#include "base/JsonReading.h"
#include "base/Log.h"
#include "speech/WaveData.h"

namespace voice {

namespace {

// An index of many hours of transcripts is a few MiB; far beyond that is not ours.
constexpr std::size_t kMaxIndexBytes = std::size_t{256} << 20;

}  // namespace

// Fills the 128 bits from two random words, then overwrites the few bits that mark the version and
// the variant. The generator belongs to the calling thread, so no lock is needed.
std::string newEntryId() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t hi = random(), lo = random();
    // Only bits 12 to 15 change, the first digit of the third group: a word ending in 9ABC ends in
    // 4ABC afterwards.
    hi = (hi & ~0xF000ULL) | 0x4000ULL;          // version 4
    // The top two bits become binary 10, so the fourth group starts with 8, 9, A or B.
    lo = (lo & ~(3ULL << 62)) | (2ULL << 62);    // variant 1
    char text[37];
    // The groups take 8, 4, 4, 4 and 12 digits, which with four dashes makes 36 characters; the
    // 37th byte holds the terminator. The zero padding matters, because isEntryId refuses a
    // shorter text.
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF), static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

// Checks the form only, not the version or variant digits. Lower-case hex is refused, so one id
// has one spelling and one file name. No slash or dot can pass, which keeps audioPath inside the
// root folder.
bool isEntryId(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

nlohmann::json Entry::toJson() const {
    nlohmann::json cueList = nlohmann::json::array();
    for (const auto& cue : cues) cueList.push_back(cue.toJson());
    return {{"id", id}, {"when", when}, {"title", title}, {"cues", std::move(cueList)}, {"audio", audio}};
}

std::optional<Entry> Entry::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto id = json.find("id"), when = json.find("when"), title = json.find("title"), cues = json.find("cues"),
         audio = json.find("audio");
    // Types are checked before any value is taken, since get throws on a mismatch. Extra keys are
    // ignored, and a whole number is accepted for the time.
    if (id == json.end() || !id->is_string() || when == json.end() || !when->is_number() || title == json.end() ||
        !title->is_string() || cues == json.end() || !cues->is_array() || audio == json.end() || !audio->is_boolean())
        return std::nullopt;
    Entry entry;
    entry.id = id->get<std::string>();
    // The id names a file: anything but a UUID in the form we write could point elsewhere.
    if (!isEntryId(entry.id)) return std::nullopt;
    entry.when = when->get<double>();
    entry.title = title->get<std::string>();
    entry.audio = audio->get<bool>();
    for (const auto& c : *cues) {
        auto cue = speech::Cue::fromJson(c);
        if (!cue) return std::nullopt;
        entry.cues.push_back(std::move(*cue));
    }
    return entry;
}

// Invalid UTF-8 in a title or cue is written as the replacement character; the library's default
// handler would throw in the middle of a change.
std::string encodeEntry(const Entry& entry) {
    return entry.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string joinEncodedEntries(std::span<const std::string> encoded) {
    // Two brackets, then each string plus a comma: strings of 10 and 20 bytes reserve 34, one more
    // than the 33 written, because the first has no comma. An empty list gives "[]".
    std::size_t size = 2;
    for (const auto& e : encoded) size += e.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (i) out += ',';
        out += encoded[i];
    }
    out += ']';
    return out;
}

std::string encodeHistory(std::span<const Entry> entries) {
    std::vector<std::string> encoded;
    encoded.reserve(entries.size());
    for (const auto& e : entries) encoded.push_back(encodeEntry(e));
    return joinEncodedEntries(encoded);
}

// An empty array gives an empty list, which is a good index; only a missing result makes load
// pause saving.
std::optional<std::vector<Entry>> decodeHistory(std::string_view text) {
    auto doc = base::parseJson(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(doc->size());
    for (const auto& element : *doc) {
        auto entry = Entry::fromJson(element);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

History::History(std::filesystem::path root, std::optional<std::filesystem::path> legacyRoot)
    : root_(std::move(root)), legacyRoot_(std::move(legacyRoot)) {}

namespace {

// Looks at the item itself and not at a link's target, so a dangling link counts as present. An
// error while looking counts as absent.
bool historyItemExists(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

// Whatever sits at the root's index path wins, even a folder or a link: load then refuses it
// instead of falling back to the legacy index.
std::optional<std::filesystem::path> History::indexToRead() const {
    if (historyItemExists(indexPath())) return indexPath();
    if (legacyRoot_ && historyItemExists(*legacyRoot_ / "entries.json")) return *legacyRoot_ / "entries.json";
    return std::nullopt;
}

void History::migrateLegacyIfNeeded() {
    namespace fs = std::filesystem;
    if (!legacyRoot_ || historyItemExists(indexPath()) || !historyItemExists(*legacyRoot_ / "entries.json")) return;
    auto fellBack = [](const std::string& why) {
        base::log("voice: legacy history migration fell back to read-only source: {}", why);
    };
    if (auto e = base::ensureDirectory(root_, 0700)) return fellBack(e->message);
    std::error_code ec;
    fs::directory_iterator items(*legacyRoot_, ec);
    if (ec) return fellBack(legacyRoot_->string() + ": " + ec.message());
    for (auto end = fs::directory_iterator(); items != end; items.increment(ec)) {
        if (ec) return fellBack(legacyRoot_->string() + ": " + ec.message());
        const auto target = root_ / items->path().filename();
        if (historyItemExists(target)) continue;
        // Links are copied as links: the index loader refuses one, so nothing is read through it.
        fs::copy(items->path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) return fellBack(items->path().string() + ": " + ec.message());
    }
    // A failed increment makes the iterator equal to the end, so the loop stops as if it were
    // done; only the error code tells the two cases apart.
    if (ec) fellBack(legacyRoot_->string() + ": " + ec.message());
}

std::filesystem::path History::audioPath(const std::string& id) const { return root_ / (id + ".wav"); }

// Starts from empty lists and lifts an earlier pause. With no index at all the history is simply
// empty and may be written.
std::optional<std::string> History::load() {
    entries_.clear();
    encoded_.clear();
    writable_ = true;
    const auto found = indexToRead();
    if (!found) return std::nullopt;
    const auto& index = *found;
    std::error_code ec;
    auto status = std::filesystem::symlink_status(index, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    // Something is there: unless it reads as our index, it is left alone and not overwritten.
    std::optional<std::string> bytes;
    base::FileError error;
    // A link, folder or pipe is not read; the missing bytes lead to the same pause as a damaged
    // index.
    if (status.type() == std::filesystem::file_type::regular) bytes = base::readFile(index, &error, kMaxIndexBytes);
    std::optional<std::vector<Entry>> entries;
    if (bytes) entries = decodeHistory(*bytes);
    if (!entries) {
        base::log("voice: the history index {} is unreadable; saving is paused", index.string());
        writable_ = false;
        return std::string(kHistoryPaused);
    }
    entries_ = std::move(*entries);
    encoded_.reserve(entries_.size());
    for (const auto& e : entries_) encoded_.push_back(encodeEntry(e));
    return std::nullopt;
}

// Writes encoded_ without looking at entries_, so a change must be in both lists before this call.
// The target is the root's index, even when the entries were loaded from the legacy folder.
bool History::save() {
    if (auto e = base::ensureDirectory(root_, 0700)) {
        base::log("voice: {}", e->message);
        return false;
    }
    if (auto e = base::writePrivateFileAtomically(indexPath(), joinEncodedEntries(encoded_))) {
        base::log("voice: {}", e->message);
        return false;
    }
    return true;
}

// The WAV goes to disk before the index, so the index never names a recording whose write failed;
// such a failure returns with both lists untouched.
std::optional<std::string> History::store(Entry entry, std::optional<std::span<const float>> samples) {
    if (!writable_) return std::nullopt;
    // The id is about to become part of a path, so one that fails the check is replaced by a fresh
    // one.
    if (!isEntryId(entry.id)) entry.id = newEntryId();
    entry.audio = false;
    if (auto e = base::ensureDirectory(root_, 0700)) {
        base::log("voice: {}", e->message);
        return std::string(kStoreFailed);
    }
    if (samples) {
        auto wav = speech::WaveData::pcm(*samples);
        std::string_view bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
        if (auto e = base::writePrivateFileAtomically(audioPath(entry.id), bytes)) {
            base::log("voice: {}", e->message);
            return std::string(kStoreFailed);
        }
        entry.audio = true;
    }
    // Encoding comes first, because the next line moves the entry away.
    encoded_.insert(encoded_.begin(), encodeEntry(entry));
    entries_.insert(entries_.begin(), std::move(entry));
    // A failed index write keeps the entry in memory: the next change writes it.
    if (!save()) return std::string(kStoreFailed);
    return std::nullopt;
}

// Replaces the first entry with this id where it stands, so the order stays. An unknown id changes
// nothing and is reported like a success.
std::optional<std::string> History::edit(const Entry& edited) {
    if (!writable_) return std::nullopt;
    auto it = std::ranges::find(entries_, edited.id, &Entry::id);
    if (it == entries_.end()) return std::nullopt;
    Entry old = *it;
    *it = edited;
    it->audio = old.audio;  // the WAV is not the editor's to claim or drop
    auto& encoded = encoded_[static_cast<std::size_t>(it - entries_.begin())];
    // Encoded only after the audio flag is restored, so both lists agree. The old bytes are kept
    // because, unlike store, a failed save here puts the earlier state back.
    std::string oldEncoded = std::exchange(encoded, encodeEntry(*it));
    if (!save()) {
        *it = std::move(old);
        encoded = std::move(oldEncoded);
        return std::string(kEditFailed);
    }
    return std::nullopt;
}

// Deletes the WAVs first and the entries afterwards. If a deletion fails, the entries stay listed
// and the call can be repeated: WAVs already deleted no longer count as failures. Every entry with
// a listed id goes, not just the first.
std::optional<std::string> History::remove(const std::set<std::string>& ids) {
    if (ids.empty() || !writable_) return std::nullopt;
    for (const auto& e : entries_) {
        if (!e.audio || !ids.contains(e.id)) continue;
        std::error_code ec;
        std::filesystem::remove(audioPath(e.id), ec);  // a file already gone is no failure
        if (ec) {
            base::log("voice: could not delete {}: {}", audioPath(e.id).string(), ec.message());
            return std::string(kRemoveFailed);
        }
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (ids.contains(entries_[i].id)) continue;
        // Closes the gaps in both lists in one pass: removing the second of four moves index 2 to
        // 1 and 3 to 2, and the resize leaves three. The test avoids moving an element onto
        // itself, which could empty it.
        if (kept != i) {
            entries_[kept] = std::move(entries_[i]);
            encoded_[kept] = std::move(encoded_[i]);
        }
        ++kept;
    }
    entries_.resize(kept);
    encoded_.resize(kept);
    // A failed save is not rolled back, since the WAVs are already gone; the next successful save
    // writes the shorter list.
    if (!save()) return std::string(kRemoveFailed);
    return std::nullopt;
}

std::optional<std::string> History::expire(std::int64_t days, ReferenceSeconds now) {
    // A count below one is a mistyped setting, not "expire everything".
    if (days < 1) return std::nullopt;
    // With now at 1000000 and 7 days the cutoff is 1000000 - 604800 = 395200; an entry exactly at
    // the cutoff stays. When nothing is older, remove gets an empty set and the index is not
    // rewritten.
    const double cutoff = now - static_cast<double>(days) * 86400.0;
    std::set<std::string> old;
    for (const auto& e : entries_)
        if (e.when < cutoff) old.insert(e.id);
    return remove(old);
}

// Uses only the entry handed in, so an export works even while saving is paused.
std::optional<std::string> History::exportEntry(const Entry& entry, std::string_view format,
                                                const std::filesystem::path& destination) {
    if (auto e = base::writeFileAtomically(destination, speech::Cue::render(entry.cues, format))) {
        base::log("voice: {}", e->message);
        return std::string(kExportFailed);
    }
    return std::nullopt;
}

}  // namespace voice
