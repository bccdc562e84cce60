/*
 * Converts the layouts record to and from JSON, places percentage regions on a display, and
 * answers lookups by zone id or bundle identifier. Decoding runs through small helpers that throw
 * on a missing key, a wrong type or an integer that does not fit. Layouts::fromJson turns such a
 * failure into an empty result, so one bad value rejects the whole record, while the region and
 * zone decoders let the exception through. Percentages are not range-checked on reading;
 * Region::frame clamps them when they are used.
 */
#include "snapping/Layouts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "snapping/SnapAction.h"

namespace snapping {
namespace {

using Json = nlohmann::json;

// A type of its own, so that fromJson can catch decoding failures without swallowing unrelated
// runtime errors.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void typeError(const std::string& what) { throw DecodeError(what); }

// The result refers into `j`, which must outlive it. A key holding null counts as present and
// fails later, in the type check.
const Json& required(const Json& j, const char* key) {
    if (!j.is_object()) typeError("expected an object");
    auto it = j.find(key);
    if (it == j.end()) typeError(std::string("missing key ") + key);
    return *it;
}

int asInteger(const Json& v) {
    if (v.is_number_integer()) {
        // Unsigned values are compared in their own type: 18446744073709551615 read as a signed
        // number would become -1 and pass the range test.
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) typeError("integer out of range");
            return static_cast<int>(u);
        }
        auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) typeError("integer out of range");
        return static_cast<int>(i);
    }
    // A number written with a fraction decodes only when it is a whole number.
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The range is tested before the cast, since converting a double that does not fit an int
        // is undefined. 12.0 gives 12, while 12.5 falls through to the error.
        if (std::isfinite(d) && d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
            d <= std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    typeError("expected an integer");
}

bool asBoolean(const Json& v) {
    if (!v.is_boolean()) typeError("expected a Boolean");
    return v.get<bool>();
}

std::string asText(const Json& v) {
    if (!v.is_string()) typeError("expected a text");
    return v.get<std::string>();
}

int requiredInteger(const Json& j, const char* key) { return asInteger(required(j, key)); }
bool requiredBoolean(const Json& j, const char* key) { return asBoolean(required(j, key)); }
std::string requiredText(const Json& j, const char* key) { return asText(required(j, key)); }

// An optional key: absent or null reads as absent; any other value must have the type.
template <typename T, typename F>
std::optional<T> optionalValue(const Json& j, const char* key, F convert) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return convert(*it);
}

// Percent of a length, rounded to the nearest point with halves away from zero.
double percentOf(double length, int percent) { return std::round(length * percent / 100.0); }

}  // namespace

// Rounds the edges rather than the sizes, so neighbouring regions meet without a gap or overlap.
// On a width of 1001, x 0 with width 33 ends at 330; x 33 with width 33 starts at 330 and ends at
// 661, one point wider.
base::Rect Region::frame(const base::Rect& v) const {
    int X = std::clamp(x, 0, 99);
    int Y = std::clamp(y, 0, 99);
    // The far edge stops at 100: x 60 with width 70 gives 60 + min(70, 40) = 100. As x is at most
    // 99, at least one percent is left for the width.
    int R = X + std::min(std::max(width, 1), 100 - X);
    int B = Y + std::min(std::max(height, 1), 100 - Y);
    double left = percentOf(v.width, X), right = percentOf(v.width, R);
    double top = percentOf(v.height, Y), bottom = percentOf(v.height, B);
    return {v.x + left, v.y + top, right - left, bottom - top};
}

std::string newZoneId() {
    // One generator per thread, each seeded once, so concurrent callers share no state and need no
    // lock.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> dist;
    std::uint64_t hi = dist(generator), lo = dist(generator);
    // Version 4, variant 10xx.
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    // Sets the top two bits to 10, so the fourth group starts with 8, 9, A or B.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    // Writes `count` hex digits downwards from nibble `fromNibble`, where 15 is the highest of the
    // 64 bits. put(hi, 3, 4) writes nibbles 3 to 0, and nibble 3 is the one fixed to 4 above, so
    // the third group starts with 4.
    auto put = [&](std::uint64_t v, int fromNibble, int count) {
        for (int i = 0; i < count; ++i) out += digits[(v >> (4 * (fromNibble - i))) & 0xF];
    };
    put(hi, 15, 8);
    out += '-';
    put(hi, 7, 4);
    out += '-';
    put(hi, 3, 4);
    out += '-';
    put(lo, 15, 4);
    out += '-';
    put(lo, 11, 12);
    return out;
}

Zone Zone::make() {
    Zone z;
    z.id = newZoneId();
    return z;
}

std::vector<std::pair<std::string, std::string>> Layouts::actions() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(snapActionCount + zones.size());
    for (SnapAction a : allSnapActions()) out.emplace_back(std::string(identifier(a)), std::string(title(a)));
    for (const Zone& z : zones) out.emplace_back(z.id, z.name);
    return out;
}

// Compares whole entries, so "com.app" does not exclude "com.app.helper". For the list "a.b, C.D"
// and the identifier "c.d", the comma ends "a.b" without a match, the space ends an empty entry
// that is skipped, and "c.d" is left for the test after the loop.
bool Layouts::excludes(std::optional<std::string_view> bundleId) const {
    if (!bundleId) return false;
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string wanted = lower(*bundleId);
    const std::string list = lower(excluded);
    std::string entry;
    auto matches = [&] { return !entry.empty() && entry == wanted; };
    for (char c : list) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (matches()) return true;
            entry.clear();
        } else {
            entry += c;
        }
    }
    // The last entry has no separator after it, so the loop has not tested it yet.
    return matches();
}

// The pointer leads into `zones` and is good only until that vector changes. If two zones share an
// id, the first one wins.
const Zone* Layouts::zone(std::string_view id) const {
    for (const Zone& z : zones)
        if (z.id == id) return &z;
    return nullptr;
}

Json toJson(const Region& r) {
    return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Json toJson(const Zone& z) {
    return Json{{"id", z.id},           {"name", z.name},     {"target", toJson(z.target)},
                {"display", z.display}, {"onDrop", z.onDrop}, {"trigger", toJson(z.trigger)}};
}

Region regionFromJson(const Json& j) {
    return Region{requiredInteger(j, "x"), requiredInteger(j, "y"), requiredInteger(j, "width"),
                  requiredInteger(j, "height")};
}

Zone zoneFromJson(const Json& j) {
    Zone z;
    z.id = requiredText(j, "id");
    z.name = requiredText(j, "name");
    z.target = regionFromJson(required(j, "target"));
    z.display = requiredInteger(j, "display");
    z.onDrop = requiredBoolean(j, "onDrop");
    z.trigger = regionFromJson(required(j, "trigger"));
    return z;
}

Json Layouts::toJson() const {
    Json zs = Json::array();
    // Qualified because the member toJson hides the free functions of the same name.
    for (const Zone& z : zones) zs.push_back(snapping::toJson(z));
    Json sc = Json::object();
    for (const auto& [k, v] : shortcuts) sc[k] = v;
    Json j = Json::object();
    j["zones"] = std::move(zs);
    j["shortcuts"] = std::move(sc);
    j["gap"] = gap;
    j["edge"] = edge;
    j["drag"] = drag;
    j["modifiers"] = modifiers;
    j["thirds"] = thirds;
    // An unset optional leaves its key out, so reading it back gives unset again rather than a
    // fixed value.
    if (hoverGreen) j["hoverGreen"] = *hoverGreen;
    if (previewRadius) j["previewRadius"] = *previewRadius;
    if (previewOpacity) j["previewOpacity"] = *previewOpacity;
    if (previewStroke) j["previewStroke"] = *previewStroke;
    if (cycleRepeated) j["cycleRepeated"] = *cycleRepeated;
    j["pointerKeys"] = pointerKeys;
    j["excluded"] = excluded;
    j["color"] = color;
    j["top"] = top;
    j["left"] = left;
    j["right"] = right;
    j["bottom"] = bottom;
    j["doubleClick"] = doubleClick;
    j["green"] = green;
    j["yellow"] = yellow;
    j["red"] = red;
    return j;
}

// The optional keys may be absent or null; every other key must be there with the right type. Keys
// not read here are ignored, and toJson does not write them back.
std::optional<Layouts> Layouts::fromJson(const Json& j) {
    try {
        Layouts l;
        const Json& zs = required(j, "zones");
        if (!zs.is_array()) typeError("zones: expected an array");
        l.zones.clear();
        for (const Json& z : zs) l.zones.push_back(zoneFromJson(z));
        const Json& sc = required(j, "shortcuts");
        if (!sc.is_object()) typeError("shortcuts: expected an object");
        l.shortcuts.clear();
        for (auto it = sc.begin(); it != sc.end(); ++it) l.shortcuts[it.key()] = asText(it.value());
        l.gap = requiredInteger(j, "gap");
        l.edge = requiredInteger(j, "edge");
        l.drag = requiredBoolean(j, "drag");
        l.modifiers = requiredBoolean(j, "modifiers");
        l.thirds = requiredBoolean(j, "thirds");
        l.hoverGreen = optionalValue<bool>(j, "hoverGreen", asBoolean);
        l.previewRadius = optionalValue<int>(j, "previewRadius", asInteger);
        l.previewOpacity = optionalValue<int>(j, "previewOpacity", asInteger);
        l.previewStroke = optionalValue<int>(j, "previewStroke", asInteger);
        l.cycleRepeated = optionalValue<bool>(j, "cycleRepeated", asBoolean);
        l.pointerKeys = requiredText(j, "pointerKeys");
        l.excluded = requiredText(j, "excluded");
        l.color = requiredText(j, "color");
        l.top = requiredText(j, "top");
        l.left = requiredText(j, "left");
        l.right = requiredText(j, "right");
        l.bottom = requiredText(j, "bottom");
        l.doubleClick = requiredText(j, "doubleClick");
        l.green = requiredText(j, "green");
        l.yellow = requiredText(j, "yellow");
        l.red = requiredText(j, "red");
        return l;
    } catch (const DecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        // Covers errors raised by the JSON library itself, beside those of the helpers above.
        return std::nullopt;
    }
}

void to_json(Json& j, const Region& r) { j = toJson(r); }
void from_json(const Json& j, Region& r) { r = regionFromJson(j); }
void to_json(Json& j, const Zone& z) { j = toJson(z); }
void from_json(const Json& j, Zone& z) { z = zoneFromJson(j); }
void to_json(Json& j, const Layouts& l) { j = l.toJson(); }
// Decodes completely before assigning, so `l` keeps its old value when this throws. The hook has
// no empty result to return, hence the exception.
void from_json(const Json& j, Layouts& l) {
    auto decoded = Layouts::fromJson(j);
    if (!decoded) typeError("not a layouts record");
    l = std::move(*decoded);
}

}  // namespace snapping
