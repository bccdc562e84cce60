#include "voice/History.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/JsonReading.h"
#include "base/Log.h"
#include "speech/WaveData.h"

namespace voice {

namespace {

// An index of many hours of transcripts is a few MiB; far beyond that is not ours.
constexpr std::size_t kMaxIndexBytes = std::size_t{256} << 20;

}  // namespace

std::string newEntryId() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t hi = random(), lo = random();
    hi = (hi & ~0xF000ULL) | 0x4000ULL;          // version 4
    lo = (lo & ~(3ULL << 62)) | (2ULL << 62);    // variant 1
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF), static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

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

std::string encodeHistory(std::span<const Entry> entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) list.push_back(e.toJson());
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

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

History::History(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path History::audioPath(const std::string& id) const { return root_ / (id + ".wav"); }

std::optional<std::string> History::load() {
    entries_.clear();
    writable_ = true;
    const auto index = indexPath();
    std::error_code ec;
    auto status = std::filesystem::symlink_status(index, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    // Something is there: unless it reads as our index, it is left alone and not overwritten.
    std::optional<std::string> bytes;
    base::FileError error;
    if (status.type() == std::filesystem::file_type::regular) bytes = base::readFile(index, &error, kMaxIndexBytes);
    std::optional<std::vector<Entry>> entries;
    if (bytes) entries = decodeHistory(*bytes);
    if (!entries) {
        base::log("voice: the history index {} is unreadable; saving is paused", index.string());
        writable_ = false;
        return std::string(kHistoryPaused);
    }
    entries_ = std::move(*entries);
    return std::nullopt;
}

bool History::save() {
    if (auto e = base::ensureDirectory(root_, 0700)) {
        base::log("voice: {}", e->message);
        return false;
    }
    if (auto e = base::writePrivateFileAtomically(indexPath(), encodeHistory(entries_))) {
        base::log("voice: {}", e->message);
        return false;
    }
    return true;
}

std::optional<std::string> History::store(Entry entry, std::optional<std::span<const float>> samples) {
    if (!writable_) return std::nullopt;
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
    entries_.insert(entries_.begin(), std::move(entry));
    // A failed index write keeps the entry in memory: the next change writes it.
    if (!save()) return std::string(kStoreFailed);
    return std::nullopt;
}

std::optional<std::string> History::edit(const Entry& edited) {
    if (!writable_) return std::nullopt;
    auto it = std::ranges::find(entries_, edited.id, &Entry::id);
    if (it == entries_.end()) return std::nullopt;
    Entry old = *it;
    *it = edited;
    it->audio = old.audio;  // the WAV is not the editor's to claim or drop
    if (!save()) {
        *it = std::move(old);
        return std::string(kEditFailed);
    }
    return std::nullopt;
}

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
    std::erase_if(entries_, [&](const Entry& e) { return ids.contains(e.id); });
    if (!save()) return std::string(kRemoveFailed);
    return std::nullopt;
}

std::optional<std::string> History::expire(std::int64_t days, ReferenceSeconds now) {
    // A count below one is a mistyped setting, not "expire everything".
    if (days < 1) return std::nullopt;
    const double cutoff = now - static_cast<double>(days) * 86400.0;
    std::set<std::string> old;
    for (const auto& e : entries_)
        if (e.when < cutoff) old.insert(e.id);
    return remove(old);
}

std::optional<std::string> History::exportEntry(const Entry& entry, std::string_view format,
                                                const std::filesystem::path& destination) {
    if (auto e = base::writeFileAtomically(destination, speech::Cue::render(entry.cues, format))) {
        base::log("voice: {}", e->message);
        return std::string(kExportFailed);
    }
    return std::nullopt;
}

}  // namespace voice
