#include "clipboard/ClipboardFiles.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/JsonReading.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "clipboard/EarlyPins.h"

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

// Reads the records straight from the parser's events, without building the document: a
// list of 10,000 pins would otherwise become some 60,000 map nodes and strings, allocated and
// freed again at every start. The rules are those of a record read from a parsed document:
// members that are present must have their type, absent ones are fine, unknown members are
// ignored, a repeated member counts by its last value, a record that breaks a rule is
// skipped, and a text that is not a list, or is nested deeper than the program's JSON limit,
// is not read at all.
class PinRecordReader {
public:
    using Json = nlohmann::json;

    // Each record read, in the order of the file.
    explicit PinRecordReader(std::function<void(PersistedPin&&)> take) : take_(std::move(take)) {}

    bool wasList = false;

    bool null() { return scalar(Value::Type::null); }
    bool boolean(bool) { return scalar(Value::Type::other); }
    bool number_integer(Json::number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return number(v); }
    bool binary(Json::binary_t&) { return scalar(Value::Type::other); }
    bool string(Json::string_t& text) {
        if (inPaths()) {
            // Copied, not moved: the parser's buffer keeps its room for the next string.
            paths_.push_back(text);
            return true;
        }
        if (auto* field = recordField()) {
            field->type = Value::Type::string;
            field->text = text;
            return true;
        }
        return depth_ > 0;
    }
    bool key(Json::string_t& name) {
        if (depth_ == 2 && inRecord_) {
            current_ = fieldNamed(name);
            // A repeated member replaces the earlier one.
            if (current_ != Field::none) fields_[index(current_)] = Value{};
            if (current_ == Field::paths) paths_.clear();
        }
        return true;
    }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() {
        --depth_;
        if (depth_ == 1 && inRecord_) finishRecord();
        return true;
    }
    bool end_array() {
        --depth_;
        if (depth_ == 2 && collectingPaths_) collectingPaths_ = false;
        return true;
    }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

private:
    enum class Field { none, id, kind, copiedAt, text, sourceName, sourceBundleID, paths, data, count };
    struct Value {
        enum class Type { absent, null, string, number, list, other } type = Type::absent;
        std::string text;
        double number = 0;
    };
    static constexpr std::size_t index(Field f) { return static_cast<std::size_t>(f); }
    static Field fieldNamed(std::string_view name) {
        static constexpr std::pair<std::string_view, Field> kNames[] = {
            {"id", Field::id},     {"kind", Field::kind},         {"copiedAt", Field::copiedAt},
            {"text", Field::text}, {"sourceName", Field::sourceName}, {"sourceBundleID", Field::sourceBundleID},
            {"paths", Field::paths}, {"data", Field::data}};
        for (const auto& [n, f] : kNames)
            if (n == name) return f;
        return Field::none;
    }

    bool inPaths() const { return collectingPaths_ && depth_ == 3; }
    // The member a value at this point belongs to, when it is one the records know.
    Value* recordField() {
        if (depth_ != 2 || !inRecord_ || current_ == Field::none) return nullptr;
        return &fields_[index(current_)];
    }
    bool scalar(Value::Type type) {
        if (inPaths()) {
            pathsBad_ = true;
            return true;
        }
        if (auto* field = recordField()) field->type = type;
        // A document that is a single value is not a list.
        return depth_ > 0;
    }
    bool number(double value) {
        if (auto* field = recordField(); field && !inPaths()) {
            field->type = Value::Type::number;
            field->number = value;
            return true;
        }
        return scalar(Value::Type::other);
    }
    bool open(bool array) {
        if (depth_ >= base::kMaxJsonDepth) return false;
        if (depth_ == 0) {
            if (!array) return false;
            wasList = true;
        } else if (depth_ == 1 && !array) {
            inRecord_ = true;
            current_ = Field::none;
            fields_ = {};
            paths_.clear();
            pathsBad_ = false;
        } else if (inPaths()) {
            pathsBad_ = true;
        } else if (auto* field = recordField()) {
            if (array && current_ == Field::paths) {
                field->type = Value::Type::list;  // checked element by element
                collectingPaths_ = true;
                pathsBad_ = false;
            } else {
                field->type = Value::Type::other;
            }
        }
        ++depth_;
        return true;
    }
    void finishRecord() {
        inRecord_ = false;
        auto& id = fields_[index(Field::id)];
        auto& kind = fields_[index(Field::kind)];
        auto& copiedAt = fields_[index(Field::copiedAt)];
        if (id.type != Value::Type::string || kind.type != Value::Type::string || copiedAt.type != Value::Type::number)
            return;
        auto canonical = canonicalEntryId(id.text);
        auto k = kindFrom(kind.text);
        if (!canonical || !k || !std::isfinite(copiedAt.number)) return;
        PersistedPin r;
        r.id = std::move(*canonical);
        r.kind = *k;
        r.copiedAt = copiedAt.number;
        auto optionalString = [&](Field f, std::optional<std::string>& out) {
            auto& v = fields_[index(f)];
            if (v.type == Value::Type::absent || v.type == Value::Type::null) return true;
            if (v.type != Value::Type::string) return false;
            out = std::move(v.text);
            return true;
        };
        if (!optionalString(Field::text, r.text) || !optionalString(Field::sourceName, r.sourceName) ||
            !optionalString(Field::sourceBundleID, r.sourceBundleID))
            return;
        auto& paths = fields_[index(Field::paths)];
        if (paths.type == Value::Type::list) {
            if (pathsBad_) return;
            r.paths = std::move(paths_);
        } else if (paths.type != Value::Type::absent && paths.type != Value::Type::null) {
            return;
        }
        auto& data = fields_[index(Field::data)];
        if (data.type == Value::Type::string) {
            auto bytes = base::decodeBase64(data.text);
            if (!bytes) return;
            r.data = std::move(*bytes);
        } else if (data.type != Value::Type::absent && data.type != Value::Type::null) {
            return;
        }
        take_(std::move(r));
    }

    int depth_ = 0;
    bool inRecord_ = false;
    bool collectingPaths_ = false;
    bool pathsBad_ = false;
    Field current_ = Field::none;
    std::array<Value, static_cast<std::size_t>(Field::count)> fields_{};
    std::vector<std::string> paths_;
    std::function<void(PersistedPin&&)> take_;
};

// Hands each record of `text` to `take`; false when the text is not a list (or not JSON).
bool readRecords(std::string_view text, std::function<void(PersistedPin&&)> take) {
    PinRecordReader reader(std::move(take));
    try {
        return nlohmann::json::sax_parse(text.begin(), text.end(), &reader) && reader.wasList;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// Room for the records of a file: one a record object at most, and no record is shorter
// than 60 bytes, so a text full of braces in strings reserves no more than its own size
// several times over.
std::size_t recordCapacityFor(std::string_view text) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')), text.size() / 60);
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

std::optional<ClipStore::Entry> PersistedPin::toEntry(bool pinned) const& {
    PersistedPin copy = *this;
    return std::move(copy).toEntry(pinned);
}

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
    std::vector<PersistedPin> records;
    records.reserve(recordCapacityFor(textValue));
    if (!readRecords(textValue, [&](PersistedPin&& r) { records.push_back(std::move(r)); })) return std::nullopt;
    return records;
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

ClipFileRead readClipFile(const std::filesystem::path& path, bool pinned) {
    ClipFileRead result;
    base::FileError error;
    auto text = base::readFile(path, &error);
    if (!text) {
        if (!error.missing) result.problem = ClipFileRead::Problem::unreadable, result.message = error.message;
        return result;
    }
    // Each record becomes an entry as it is read: a file of 10,000 pins is never held twice.
    result.entries.reserve(recordCapacityFor(*text));
    bool read = readRecords(*text, [&](PersistedPin&& r) {
        if (auto e = std::move(r).toEntry(pinned)) result.entries.push_back(std::move(*e));
    });
    if (!read) {
        result.entries.clear();
        result.problem = ClipFileRead::Problem::notAList;
    }
    return result;
}

std::vector<ClipStore::Entry> ClipFile::load(bool pinned) {
    if (!path_) return {};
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
