#include "clipboard/ClipRecordReading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/JsonReading.h"

namespace clipboard {

namespace {

enum class Field { none, id, kind, copiedAt, text, sourceName, sourceBundleID, paths, data, count };

Field fieldNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Field> kNames[] = {
        {"id", Field::id},     {"kind", Field::kind},             {"copiedAt", Field::copiedAt},
        {"text", Field::text}, {"sourceName", Field::sourceName}, {"sourceBundleID", Field::sourceBundleID},
        {"paths", Field::paths}, {"data", Field::data}};
    for (const auto& [n, f] : kNames)
        if (n == name) return f;
    return Field::none;
}

std::optional<PersistedPin::Kind> kindFrom(std::string_view name) {
    using Kind = PersistedPin::Kind;
    if (name == "text") return Kind::text;
    if (name == "files") return Kind::files;
    if (name == "png") return Kind::png;
    if (name == "tiff") return Kind::tiff;
    return std::nullopt;
}

// What one record's known members held, by the types the rules tell apart.
struct RecordMembers {
    struct Value {
        enum class Type { absent, null, string, number, list, other } type = Type::absent;
        std::string text;
        double number = 0;
    };
    std::array<Value, static_cast<std::size_t>(Field::count)> values{};
    std::vector<std::string> paths;  // the texts of "paths" when it is a list
    bool pathsBad = false;           // that list holds something other than texts

    Value& operator[](Field f) { return values[static_cast<std::size_t>(f)]; }
};
using Type = RecordMembers::Value::Type;

// The record the members make, or nothing when they break a rule.
std::optional<PersistedPin> recordFrom(RecordMembers& m) {
    auto& id = m[Field::id];
    auto& kind = m[Field::kind];
    auto& copiedAt = m[Field::copiedAt];
    if (id.type != Type::string || kind.type != Type::string || copiedAt.type != Type::number) return std::nullopt;
    auto canonical = canonicalEntryId(id.text);
    auto k = kindFrom(kind.text);
    if (!canonical || !k || !std::isfinite(copiedAt.number)) return std::nullopt;
    PersistedPin r;
    r.id = std::move(*canonical);
    r.kind = *k;
    r.copiedAt = copiedAt.number;
    auto optionalString = [&](Field f, std::optional<std::string>& out) {
        auto& v = m[f];
        if (v.type == Type::absent || v.type == Type::null) return true;
        if (v.type != Type::string) return false;
        out = std::move(v.text);
        return true;
    };
    if (!optionalString(Field::text, r.text) || !optionalString(Field::sourceName, r.sourceName) ||
        !optionalString(Field::sourceBundleID, r.sourceBundleID))
        return std::nullopt;
    auto& paths = m[Field::paths];
    if (paths.type == Type::list) {
        if (m.pathsBad) return std::nullopt;
        r.paths = std::move(m.paths);
    } else if (paths.type != Type::absent && paths.type != Type::null) {
        return std::nullopt;
    }
    auto& data = m[Field::data];
    if (data.type == Type::string) {
        auto bytes = base::decodeBase64(data.text);
        if (!bytes) return std::nullopt;
        r.data = std::move(*bytes);
    } else if (data.type != Type::absent && data.type != Type::null) {
        return std::nullopt;
    }
    return r;
}

// Reads the records straight from the parser's events, without building the document, for
// any text the parser takes: this reader has the last word on what a file holds.
class RecordEventReader {
public:
    using Json = nlohmann::json;

    explicit RecordEventReader(const std::function<void(PersistedPin&&)>& take) : take_(take) {}

    bool wasList = false;

    bool null() { return scalar(Type::null); }
    bool boolean(bool) { return scalar(Type::other); }
    bool number_integer(Json::number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) { return number(v); }
    bool binary(Json::binary_t&) { return scalar(Type::other); }
    bool string(Json::string_t& text) {
        if (inPaths()) {
            // Copied, not moved: the parser's buffer keeps its room for the next string.
            members_.paths.push_back(text);
            return true;
        }
        if (auto* value = recordValue()) {
            value->type = Type::string;
            value->text = text;
            return true;
        }
        return depth_ > 0;
    }
    bool key(Json::string_t& name) {
        if (depth_ == 2 && inRecord_) {
            current_ = fieldNamed(name);
            // A repeated member replaces the earlier one.
            if (current_ != Field::none) members_[current_] = {};
            if (current_ == Field::paths) members_.paths.clear();
        }
        return true;
    }
    bool start_object(std::size_t) { return open(false); }
    bool start_array(std::size_t) { return open(true); }
    bool end_object() {
        --depth_;
        if (depth_ == 1 && inRecord_) {
            inRecord_ = false;
            if (auto r = recordFrom(members_)) take_(std::move(*r));
        }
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
    bool inPaths() const { return collectingPaths_ && depth_ == 3; }
    // The member a value at this point belongs to, when it is one the records know.
    RecordMembers::Value* recordValue() {
        if (depth_ != 2 || !inRecord_ || current_ == Field::none) return nullptr;
        return &members_[current_];
    }
    bool scalar(Type type) {
        if (inPaths()) {
            members_.pathsBad = true;
            return true;
        }
        if (auto* value = recordValue()) value->type = type;
        // A document that is a single value is not a list.
        return depth_ > 0;
    }
    bool number(double n) {
        if (auto* value = recordValue(); value && !inPaths()) {
            value->type = Type::number;
            value->number = n;
            return true;
        }
        return scalar(Type::other);
    }
    bool open(bool array) {
        if (depth_ >= base::kMaxJsonDepth) return false;
        if (depth_ == 0) {
            if (!array) return false;
            wasList = true;
        } else if (depth_ == 1 && !array) {
            inRecord_ = true;
            current_ = Field::none;
            members_ = {};
        } else if (inPaths()) {
            members_.pathsBad = true;
        } else if (auto* value = recordValue()) {
            if (array && current_ == Field::paths) {
                value->type = Type::list;  // checked element by element
                collectingPaths_ = true;
                members_.pathsBad = false;
            } else {
                value->type = Type::other;
            }
        }
        ++depth_;
        return true;
    }

    int depth_ = 0;
    bool inRecord_ = false;
    bool collectingPaths_ = false;
    Field current_ = Field::none;
    RecordMembers members_;
    const std::function<void(PersistedPin&&)>& take_;
};

bool readRecordEvents(std::string_view text, const std::function<void(PersistedPin&&)>& take) {
    RecordEventReader reader(take);
    try {
        return nlohmann::json::sax_parse(text.begin(), text.end(), &reader) && reader.wasList;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// The quick reader's nesting limit: the files the program writes are three deep, and anything
// deeper is left to the event reader, whose limit is the program's.
constexpr std::size_t kQuickDepth = 16;

// Reads the records through simdjson, which lays out the structure of a 2 MB file in about a
// millisecond where the event reader takes tens. Nothing when it turns the text down (a
// number past 64 bits or past a double's range, a lone surrogate, nesting past its limit, a
// text that is not JSON): the event reader then decides, so every text reads the same either
// way. Each text simdjson takes is JSON within the event reader's limits, and its records come
// out as that reader's would.
std::optional<bool> readRecordsQuickly(std::string_view text, const std::function<void(PersistedPin&&)>& take) {
    simdjson::dom::parser parser;
    if (parser.allocate(text.size(), kQuickDepth) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::element document;
    if (parser.parse(text.data(), text.size(), true).get(document) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::array list;
    if (document.get_array().get(list) != simdjson::SUCCESS) return false;
    RecordMembers members;
    for (simdjson::dom::element item : list) {
        simdjson::dom::object record;
        if (item.get_object().get(record) != simdjson::SUCCESS) continue;  // not a record
        members = {};
        for (auto [name, element] : record) {
            auto field = fieldNamed(name);
            if (field == Field::none) continue;
            // A repeated member replaces the earlier one.
            auto& value = members[field] = {};
            switch (element.type()) {
                case simdjson::dom::element_type::STRING:
                    value.type = Type::string;
                    value.text = std::string(std::string_view(element.get_string().value_unsafe()));
                    break;
                case simdjson::dom::element_type::INT64:
                case simdjson::dom::element_type::UINT64:
                case simdjson::dom::element_type::DOUBLE:
                    value.type = Type::number;
                    value.number = element.get_double().value_unsafe();
                    break;
                case simdjson::dom::element_type::NULL_VALUE: value.type = Type::null; break;
                case simdjson::dom::element_type::ARRAY: {
                    if (field != Field::paths) {
                        value.type = Type::other;
                        break;
                    }
                    value.type = Type::list;
                    members.paths.clear();
                    members.pathsBad = false;
                    simdjson::dom::array pathList = element.get_array().value_unsafe();
                    for (simdjson::dom::element path : pathList) {
                        std::string_view pathText;
                        if (path.get_string().get(pathText) == simdjson::SUCCESS)
                            members.paths.emplace_back(pathText);
                        else
                            members.pathsBad = true;
                    }
                    break;
                }
                case simdjson::dom::element_type::OBJECT:
                case simdjson::dom::element_type::BOOL: value.type = Type::other; break;
            }
        }
        if (auto r = recordFrom(members)) take(std::move(*r));
    }
    return true;
}

}  // namespace

bool readRecords(std::string_view text, const std::function<void(PersistedPin&&)>& take) {
    if (auto quick = readRecordsQuickly(text, take)) return *quick;
    return readRecordEvents(text, take);
}

std::size_t recordCapacityFor(std::string_view text) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::count(text.begin(), text.end(), '{')), text.size() / 60);
}

}  // namespace clipboard
