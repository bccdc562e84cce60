/*
 * Converts the Keep Awake options between stored JSON and the structs the program works with, and
 * checks a rule's value before the rule may be switched on. One table ties each kind to its title
 * and value hint; the title is both the display name and the stored identifier, so reading and
 * writing both go through it. Entries that do not read as a rule are set aside as text and written
 * back behind the readable ones.
 */
#include "awake/AwakeOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "awake/KeepAwake.h"
#include "base/JsonReading.h"
#include "base/Text.h"

namespace awake {

namespace {

using Kind = AwakeRule::Kind;
using Json = nlohmann::json;

// An empty hint means that the kind takes no value, and validationError relies on this to decide
// whether an empty value is an error.
struct KindInfo {
    Kind kind;
    std::string_view title;
    std::optional<std::string_view> hint;
};

// The rows must stand in the order of the Kind enum, because info uses the enum's number as the
// index. A reworded title no longer matches rules stored under the old one, which then land in
// keptAsStored instead of rules.
constexpr std::array<KindInfo, 18> kKinds{{
    {Kind::running, "App running", "App name or application ID"},
    {Kind::active, "Frontmost app", "App name or application ID"},
    {Kind::volume, "Mounted volume", "Volume name"},
    {Kind::external, "External display", std::nullopt},
    {Kind::mirror, "Mirrored display", std::nullopt},
    {Kind::ac, "Power adapter connected", std::nullopt},
    {Kind::battery, "On battery", std::nullopt},
    {Kind::charging, "Battery charging", std::nullopt},
    {Kind::level, "Battery at least", "Percent"},
    {Kind::output, "Audio output", "Name contains"},
    {Kind::address, "IP address", "Address"},
    {Kind::dns, "DNS server", "Address"},
    {Kind::wifi, "Wi-Fi name", "Network name"},
    {Kind::vpn, "VPN interface", std::nullopt},
    {Kind::usb, "USB device", "Name contains"},
    {Kind::cisco, "Cisco VPN service", std::nullopt},
    {Kind::bluetooth, "Bluetooth device", "Name contains"},
    {Kind::idle, "No input for", "Minutes (1 to 1440)"},
}};

const KindInfo& info(Kind kind) { return kKinds[static_cast<std::size_t>(kind)]; }


bool endsWithAppIgnoringCase(std::string_view s) {
    if (s.size() < 4) return false;
    auto tail = s.substr(s.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'a' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'p' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'p';
}

// Accepts only 36 characters with dashes at positions 8, 13, 18 and 23 and hex digits of either
// case elsewhere; braces or missing dashes fail.
bool isUuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Gives a rule only when all four keys have the right type, the id is a UUID and the kind's title
// is known. On anything else it gives nothing, and fromJson keeps the raw entry.
std::optional<AwakeRule> ruleFromJson(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    auto id = j.find("id"), kind = j.find("kind"), value = j.find("value"), enabled = j.find("enabled");
    if (id == j.end() || !id->is_string() || kind == j.end() || !kind->is_string() || value == j.end() ||
        !value->is_string() || enabled == j.end() || !enabled->is_boolean())
        return std::nullopt;
    auto idText = id->get<std::string>();
    if (!isUuid(idText)) return std::nullopt;
    auto k = kindFromTitle(kind->get<std::string>());
    if (!k) return std::nullopt;
    // Ids are compared as exact strings, so one stored in lower case is brought to the upper-case
    // form here.
    std::ranges::transform(idText, idText.begin(), [](unsigned char c) { return std::toupper(c); });
    return AwakeRule{idText, *k, value->get<std::string>(), enabled->get<bool>()};
}

// Leaves `out` untouched when the key is missing or has another type, which is how the member's
// default survives. Any T other than bool and int takes the string branch.
template <typename T>
void readKey(const Json& doc, const char* key, T& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, int>) {
        if (it->is_number_integer()) {
            auto v = it->get<long long>();
            // Read wide and checked before narrowing: a stored 3000000000 exceeds the int range
            // and leaves the default in place instead of turning negative.
            if (v >= INT32_MIN && v <= INT32_MAX) out = static_cast<int>(v);
        }
    } else {
        if (it->is_string()) out = it->get<std::string>();
    }
}

}  // namespace

AwakeRule AwakeRule::fresh() { return AwakeRule{newSessionID(), Kind::running, "", false}; }

std::string_view title(Kind kind) { return info(kind).title; }

// The match is exact, letter case included, so "app running" finds no kind.
std::optional<Kind> kindFromTitle(std::string_view title) {
    for (auto& k : kKinds)
        if (k.title == title) return k.kind;
    return std::nullopt;
}

std::optional<std::string_view> hint(Kind kind) { return info(kind).hint; }

const std::vector<Kind>& availableCases() {
    static const std::vector<Kind> kinds(AwakeRule::allKinds.begin(), AwakeRule::allKinds.end());
    return kinds;
}

std::string trimmed(std::string_view text) { return std::string(base::trimmedSpace(text)); }

std::optional<long long> wholeNumber(std::string_view text) {
    auto t = trimmed(text);
    std::string_view s = t;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Refuses a second sign, inner spaces and decimals, so "--3", "1 0" and "1.5" all give
    // nothing, as does a lone sign.
    if (s.empty() || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Parsed with its sign, so that the most negative 64-bit value still fits.
    std::string digits = (negative ? "-" : "") + std::string(s);
    long long v = 0;
    // from_chars takes a minus but no plus, hence the sign removed above and only the minus put
    // back: "+15" arrives as "15". Digits that overflow 64 bits set an error code and give
    // nothing.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

std::optional<std::string> validationError(const AwakeRule& rule) {
    auto value = trimmed(rule.value);
    // Kinds without a hint pass with an empty value, so an "External display" rule is valid as it
    // stands.
    if (hint(rule.kind) && value.empty()) return "Enter a value before enabling this rule.";
    if (rule.kind == Kind::idle) {
        auto n = wholeNumber(value);
        if (!n || *n < 1 || *n > 1440) return "Enter whole minutes from 1 to 1440.";
    }
    if (rule.kind == Kind::level) {
        auto n = wholeNumber(value);
        if (!n || *n < 0 || *n > 100) return "Enter a whole percentage from 0 to 100.";
    }
    if (rule.kind == Kind::running || rule.kind == Kind::active) {
        // The suffix alone is no name: ".app" or ".APP" leaves nothing in front and is refused,
        // while "Mail.app" leaves "Mail" and passes.
        if (endsWithAppIgnoringCase(value) && trimmed(std::string_view(value).substr(0, value.size() - 4)).empty())
            return "Enter an app name or application ID.";
    }
    return std::nullopt;
}

// Looks at the readable rules only; entries in keptAsStored do not count, whatever their stored
// switch says.
bool hasEnabledRules(const AwakeOptions& options) {
    return std::ranges::any_of(options.rules, [](const AwakeRule& r) { return r.enabled; });
}

std::vector<std::string> AwakeOptions::keptRuleKinds() const {
    std::vector<std::string> kinds;
    for (auto& kept : keptAsStored) {
        auto rule = base::parseJson(kept);
        std::string kind;
        if (rule && rule->is_object())
            if (auto it = rule->find("kind"); it != rule->end() && it->is_string()) kind = it->get<std::string>();
        // Pushed even when the text does not parse or names no kind, so that entry i here belongs
        // to keptAsStored[i].
        kinds.push_back(kind);
    }
    return kinds;
}

Json AwakeOptions::toJson() const {
    Json rulesJson = Json::array();
    for (auto& r : rules)
        rulesJson.push_back({{"id", r.id}, {"kind", std::string(title(r.kind))}, {"value", r.value}, {"enabled", r.enabled}});
    // Kept entries go behind the readable rules, so one that stood between two of them moves to
    // the end at the next save. The order within each group stays.
    for (auto& kept : keptAsStored)
        if (auto rule = base::parseJson(kept)) rulesJson.push_back(std::move(*rule));
    return Json{{"rules", rulesJson},       {"all", all},
                {"sound", sound},           {"showEnd", showEnd},
                {"cutoff", cutoff},         {"preventDiskIdle", preventDiskIdle},
                {"hideIcon", hideIcon},     {"iconPath", iconPath},
                {"startSound", startSound}, {"endSound", endSound}};
}

AwakeOptions AwakeOptions::fromJson(const std::optional<Json>& stored) {
    AwakeOptions o;
    if (!stored) return o;
    Json doc = *stored;
    // The settings store may hold the document as JSON text.
    if (doc.is_string()) {
        auto parsed = base::parseJson(doc.get<std::string>());
        if (!parsed) return o;
        doc = std::move(*parsed);
    }
    if (!doc.is_object()) return o;
    if (auto rulesIt = doc.find("rules"); rulesIt != doc.end() && rulesIt->is_array()) {
        for (auto& entry : *rulesIt) {
            // By default dump throws on invalid UTF-8; with the replace handler a damaged string
            // gets substitute characters and cannot abort the loading of the other options.
            if (auto rule = ruleFromJson(entry)) o.rules.push_back(std::move(*rule));
            else o.keptAsStored.push_back(entry.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    // These key names must match the ones toJson writes; a mismatch would raise no error and just
    // bring back the default at every load.
    readKey(doc, "all", o.all);
    readKey(doc, "sound", o.sound);
    readKey(doc, "showEnd", o.showEnd);
    readKey(doc, "cutoff", o.cutoff);
    readKey(doc, "preventDiskIdle", o.preventDiskIdle);
    readKey(doc, "hideIcon", o.hideIcon);
    readKey(doc, "iconPath", o.iconPath);
    readKey(doc, "startSound", o.startSound);
    readKey(doc, "endSound", o.endSound);
    return o;
}

}  // namespace awake
