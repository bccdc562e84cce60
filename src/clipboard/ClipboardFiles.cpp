#include "clipboard/ClipboardFiles.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/JsonReading.h"
#include "base/Log.h"
#include "base/Paths.h"

namespace clipboard {

namespace {

using Json = nlohmann::json;

// 2001-01-01 00:00:00 UTC in Unix time: the epoch of the stored copy times.
constexpr double kReferenceEpoch = 978307200.0;

constexpr std::string_view kindName(PersistedPin::Kind kind) {
    switch (kind) {
    case PersistedPin::Kind::text: return "text";
    case PersistedPin::Kind::files: return "files";
    case PersistedPin::Kind::png: return "png";
    case PersistedPin::Kind::tiff: return "tiff";
    }
    return "text";
}

std::optional<PersistedPin::Kind> kindFrom(std::string_view name) {
    for (auto k : {PersistedPin::Kind::text, PersistedPin::Kind::files, PersistedPin::Kind::png, PersistedPin::Kind::tiff})
        if (kindName(k) == name) return k;
    return std::nullopt;
}

// Members that are present must have their type; absent ones are fine.
std::optional<PersistedPin> decodeRecord(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id");
    auto kind = j.find("kind");
    auto copiedAt = j.find("copiedAt");
    if (id == j.end() || !id->is_string() || kind == j.end() || !kind->is_string() || copiedAt == j.end() ||
        !copiedAt->is_number())
        return std::nullopt;
    PersistedPin r;
    auto canonical = canonicalEntryId(id->get<std::string>());
    auto k = kindFrom(kind->get<std::string>());
    if (!canonical || !k || !std::isfinite(copiedAt->get<double>())) return std::nullopt;
    r.id = *canonical;
    r.kind = *k;
    r.copiedAt = copiedAt->get<double>();
    auto optionalString = [&](const char* key, std::optional<std::string>& out) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!optionalString("text", r.text) || !optionalString("sourceName", r.sourceName) ||
        !optionalString("sourceBundleID", r.sourceBundleID))
        return std::nullopt;
    if (auto it = j.find("paths"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        std::vector<std::string> paths;
        for (const auto& p : *it) {
            if (!p.is_string()) return std::nullopt;
            paths.push_back(p.get<std::string>());
        }
        r.paths = std::move(paths);
    }
    if (auto it = j.find("data"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        auto bytes = base::decodeBase64(it->get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        r.data = std::move(*bytes);
    }
    return r;
}

std::string timestamp() {
    return fmt::format("{}", std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

}  // namespace

base::WallTime wallTimeFromReferenceSeconds(double seconds) {
    auto unix = std::chrono::duration<double>(seconds + kReferenceEpoch);
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(unix));
}

double referenceSecondsOf(base::WallTime time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceEpoch;
}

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

std::optional<ClipStore::Entry> PersistedPin::toEntry(bool pinned) const {
    std::optional<Clip> clip;
    switch (kind) {
    case Kind::text:
        if (text && !text->empty()) clip = Clip::makeText(*text);
        break;
    case Kind::files:
        if (paths && !paths->empty()) clip = Clip::makeFiles(*paths);
        break;
    case Kind::png:
    case Kind::tiff:
        if (data && !data->empty()) clip = Clip::makeImage(*data, kind == Kind::png);
        break;
    }
    if (!clip) return std::nullopt;
    return ClipStore::Entry{id, std::move(*clip), pinned, sourceName, sourceBundleID,
                            wallTimeFromReferenceSeconds(copiedAt)};
}

std::string encodeRecords(const std::vector<PersistedPin>& records) {
    // Members in the order of the format.
    using Ordered = nlohmann::ordered_json;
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
        j["copiedAt"] = r.copiedAt;
        array.push_back(std::move(j));
    }
    // Texts were made valid UTF-8 when they were read; replace anything else rather than fail.
    std::string out = array.dump(-1, ' ', false, Ordered::error_handler_t::replace);
    // Slashes are written escaped, as the files have always had them. Outside strings JSON
    // has no slash, so every one is inside a string.
    std::string escaped;
    escaped.reserve(out.size());
    for (char c : out) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::vector<PersistedPin>> decodeRecords(std::string_view textValue) {
    auto j = base::parseJson(textValue);
    if (!j || !j->is_array()) return std::nullopt;
    std::vector<PersistedPin> out;
    out.reserve(j->size());
    for (const auto& element : *j)
        if (auto r = decodeRecord(element)) out.push_back(std::move(*r));
    return out;
}

bool writeAtomic(const std::vector<PersistedPin>& records, const std::optional<std::filesystem::path>& path) {
    if (!path) return false;
    if (records.empty()) {
        std::error_code ec;
        std::filesystem::remove(*path, ec);
        return true;
    }
    if (base::ensureDirectory(path->parent_path(), 0700)) return false;
    return !base::writePrivateFileAtomically(*path, encodeRecords(records));
}

std::filesystem::path defaultPinsPath() { return base::applicationSupport("Brisklet") / "clipboard-pins.json"; }
std::filesystem::path defaultHistoryPath() { return base::applicationSupport("Brisklet") / "clipboard-history.json"; }

std::vector<ClipStore::Entry> ClipFile::load(bool pinned) {
    if (!path_) return {};
    base::FileError error;
    auto text = base::readFile(*path_, &error);
    if (!text) {
        // Something is there that cannot be read (no access, a loop of links, a pipe): it
        // is the user's to mend, never written over.
        if (!error.missing) {
            protected_ = true;
            base::log("clipboard: {}; the file is left as it is", error.message);
        }
        return {};
    }
    auto records = decodeRecords(*text);
    if (!records) {
        auto aside = *path_;
        aside += ".unreadable-" + timestamp();
        std::error_code ec;
        std::filesystem::rename(*path_, aside, ec);
        if (ec) {
            protected_ = true;
            base::log("clipboard: cannot keep {} aside ({}); the file is left as it is", path_->string(), ec.message());
        } else {
            base::log("clipboard: {} is not a list of entries; kept as {}", path_->string(), aside.string());
        }
        return {};
    }
    std::vector<ClipStore::Entry> out;
    out.reserve(records->size());
    for (const auto& r : *records)
        if (auto e = r.toEntry(pinned)) out.push_back(std::move(*e));
    return out;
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

void ClipboardFiles::saveHistoryAsync(const std::vector<ClipStore::Entry>& entries) {
    std::vector<PersistedPin> records;
    for (const auto& e : entries)
        if (!e.pinned) records.push_back(PersistedPin::fromEntry(e));
    queue_.async([this, records = std::move(records)] { history_.write(records); });
}

void ClipboardFiles::clearHistory() {
    queue_.sync([this] { history_.remove(); });
}

void ClipboardFiles::clearHistoryAsync() {
    queue_.async([this] { history_.remove(); });
}

}  // namespace clipboard
