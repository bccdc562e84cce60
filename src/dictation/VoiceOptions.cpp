/*
 * Picks the writing mode for an application and converts the dictation settings to their stored
 * document and back. Reading is all or nothing: the small readers throw at the first bad key,
 * voiceOptionsFromJson turns that into no result, and readVoiceOptions then falls back to the
 * defaults. A newly required key would therefore make documents saved without it unreadable;
 * "streaming" shows the optional form. Writer and reader must use the same key names.
 */
#include "dictation/VoiceOptions.h"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include <cstdio>
#include <random>

#include "base/DefaultsJson.h"
#include "dictation/Formatting.h"
#include "dictation/Regex.h"

namespace dictation {

using Json = nlohmann::json;

// Each thread seeds its own generator once, so calls need no lock.
std::string newModeId() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t hi = random(), lo = random();
    // Version 4, variant 1.
    hi = (hi & ~0xF000ULL) | 0x4000ULL;
    // Sets the top two bits to 10, so the fourth group starts with 8, 9, A or B.
    lo = (lo & ~(3ULL << 62)) | (2ULL << 62);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%08llX-%04llX-%04llX-%04llX-%012llX", static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF), static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

// Every default construction draws an identifier, even where the caller overwrites it at once, as
// standardMode and modeFromJson do.
WritingMode::WritingMode() : id(newModeId()), name("Custom mode") {}

// The fixed id equals the initial VoiceOptions::selected, so fresh options find this mode.
WritingMode standardMode() {
    WritingMode m;
    m.id = "default";
    m.name = "Standard";
    return m;
}

std::string WritingMode::format(std::string_view text) const { return formatText(*this, text); }

namespace {

// Splits an apps text at commas and white space, dropping empty pieces.
bool listsApp(std::string_view apps, std::string_view app) {
    auto text = fromUtf8(apps);
    icu::UnicodeString piece;
    // The comparison is exact, including case. An empty piece never matches, so an empty
    // application id selects no mode.
    auto matches = [&] { return !piece.isEmpty() && toUtf8(piece) == app; };
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        // In "org.a, org.b" the comma ends "org.a", the space ends an empty piece, and "org.b" is
        // tested after the loop.
        if (c == u',' || u_isUWhiteSpace(c)) {
            if (matches()) return true;
            piece.remove();
        } else {
            piece.append(c);
        }
    }
    return matches();
}

// Each reader throws on a missing or mistyped key, which makes the whole document unreadable.
const Json& member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(key);
    // The reference points into `object`, which must outlive its use.
    return *it;
}
bool boolean(const Json& object, const char* key) {
    auto& v = member(object, key);
    if (!v.is_boolean()) throw std::invalid_argument(key);
    return v.get<bool>();
}
std::string text(const Json& object, const char* key) {
    auto& v = member(object, key);
    if (!v.is_string()) throw std::invalid_argument(key);
    return v.get<std::string>();
}
// The library counts unsigned numbers as integers too, so they are handled apart: one above
// INT64_MAX is refused instead of turning negative. A fraction, even 7.0, is refused as well.
std::int64_t integer(const Json& object, const char* key) {
    auto& v = member(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    throw std::invalid_argument(key);
}

Json modeJson(const WritingMode& m) {
    return Json{{"id", m.id},
                {"name", m.name},
                {"apps", m.apps},
                {"replacements", m.replacements},
                {"instructions", m.instructions},
                {"commands", m.commands},
                {"fillers", m.fillers},
                {"paragraphs", m.paragraphs},
                {"copyOnly", m.copyOnly}};
}

// The stored id replaces the one the constructor made. Unknown keys are ignored.
WritingMode modeFromJson(const Json& j) {
    if (!j.is_object()) throw std::invalid_argument("mode");
    WritingMode m;
    m.id = text(j, "id");
    m.name = text(j, "name");
    m.apps = text(j, "apps");
    m.replacements = text(j, "replacements");
    m.instructions = text(j, "instructions");
    m.commands = boolean(j, "commands");
    m.fillers = boolean(j, "fillers");
    m.paragraphs = boolean(j, "paragraphs");
    m.copyOnly = boolean(j, "copyOnly");
    return m;
}

}  // namespace

// The order of `modes` decides when two modes list the same application. The result is a copy, so
// changing it leaves the options as they were.
WritingMode VoiceOptions::mode(const std::optional<std::string>& appId) const {
    if (appId)
        for (auto& m : modes)
            if (listsApp(m.apps, *appId)) return m;
    // With no modes at all, each call returns a new mode with a different id.
    if (modes.empty()) return WritingMode();
    for (auto& m : modes)
        if (m.id == selected) return m;
    // Reached when `selected` names a mode that is not in the list.
    return modes.front();
}

Json toJson(const VoiceOptions& o) {
    // Made an array explicitly: an empty list must be stored as [], since a null would fail the
    // is_array test on reading.
    Json modes = Json::array();
    for (auto& m : o.modes) modes.push_back(modeJson(m));
    Json j{{"toggle", o.toggle},
           {"live", o.live},
           {"placement", o.placement},
           {"compact", o.compact},
           {"modes", std::move(modes)},
           {"selected", o.selected},
           {"keepHistory", o.keepHistory},
           {"keepAudio", o.keepAudio},
           {"days", o.days},
           {"segmentation", o.segmentation},
           {"embedding", o.embedding}};
    // The key is left out when there is no value.
    if (o.streaming) j["streaming"] = *o.streaming;
    return j;
}

std::optional<VoiceOptions> voiceOptionsFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    try {
        VoiceOptions o;
        o.toggle = boolean(j, "toggle");
        o.live = boolean(j, "live");
        o.placement = text(j, "placement");
        o.compact = boolean(j, "compact");
        auto& modes = member(j, "modes");
        if (!modes.is_array()) return std::nullopt;
        // The defaults already hold the Standard mode, which would otherwise stand before the
        // stored ones.
        o.modes.clear();
        for (auto& m : modes) o.modes.push_back(modeFromJson(m));
        o.selected = text(j, "selected");
        o.keepHistory = boolean(j, "keepHistory");
        o.keepAudio = boolean(j, "keepAudio");
        o.days = integer(j, "days");
        o.segmentation = text(j, "segmentation");
        o.embedding = text(j, "embedding");
        // Missing and null both mean absent.
        if (auto it = j.find("streaming"); it != j.end() && !it->is_null()) {
            if (!it->is_string()) return std::nullopt;
            o.streaming = it->get<std::string>();
        }
        return o;
    } catch (const std::exception&) {
        // Also drops the values read before the failure, so no half-filled options get out.
        return std::nullopt;
    }
}

// Nothing is written back here; falling back to the defaults does not itself replace an unreadable
// document.
VoiceOptions readVoiceOptions(const base::Defaults& defaults) {
    auto doc = defaults.document(kVoiceKey);
    if (!doc) return VoiceOptions();
    if (auto o = voiceOptionsFromJson(*doc)) return *std::move(o);
    return VoiceOptions();
}

void saveVoiceOptions(base::Defaults& defaults, const VoiceOptions& options) {
    defaults.setDocument(kVoiceKey, toJson(options));
}

}  // namespace dictation
