#pragma once
// The Keep Awake options: the automatic rules with the all-or-any switch, and the general
// options the session engine, the battery cutoff and the tray read. Stored as one JSON
// document under "awakeRules".
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace awake {

inline constexpr const char* kAwakeRulesKey = "awakeRules";

struct AwakeRule {
    enum class Kind {
        running,
        active,
        volume,
        external,
        mirror,
        ac,
        battery,
        charging,
        level,
        output,
        address,
        dns,
        wifi,
        vpn,
        usb,
        cisco,
        bluetooth,
        idle,
    };
    static constexpr std::array<Kind, 18> allKinds{
        Kind::running, Kind::active,  Kind::volume, Kind::external, Kind::mirror, Kind::ac,
        Kind::battery, Kind::charging, Kind::level, Kind::output,   Kind::address, Kind::dns,
        Kind::wifi,    Kind::vpn,     Kind::usb,    Kind::cisco,    Kind::bluetooth, Kind::idle};

    std::string id;  // upper-case UUID text
    Kind kind = Kind::running;
    std::string value;
    bool enabled = false;
    friend bool operator==(const AwakeRule&, const AwakeRule&) = default;

    // A new rule as the editor adds it: "App running", no value, switched off.
    static AwakeRule fresh();
};

// The stored title, which is also the kind's display name ("App running").
std::string_view title(AwakeRule::Kind kind);
std::optional<AwakeRule::Kind> kindFromTitle(std::string_view title);
// The value field's title; nothing for kinds that take no value.
std::optional<std::string_view> hint(AwakeRule::Kind kind);
// The kinds the rules editor offers, in order. On Linux the Wi-Fi name can be read, so
// every kind is offered.
const std::vector<AwakeRule::Kind>& availableCases();

struct AwakeOptions {
    std::vector<AwakeRule> rules;
    bool all = false;
    bool sound = false;
    bool showEnd = false;
    int cutoff = 10;
    bool preventDiskIdle = false;
    bool hideIcon = false;
    std::string iconPath;
    std::string startSound;
    std::string endSound;
    // Stored rules this version cannot read (a kind from a newer version, a damaged entry):
    // never evaluated, written back exactly as they were found. Each is kept as its compact
    // JSON text, so that code which only reads the options needs no JSON library.
    std::vector<std::string> keptAsStored;
    friend bool operator==(const AwakeOptions&, const AwakeOptions&) = default;

    // What each kept rule calls its kind, as stored ("" for an entry without a readable
    // kind), in the order kept.
    std::vector<std::string> keptRuleKinds() const;

    nlohmann::json toJson() const;
    // Reads what it can: a key that is missing or of the wrong type keeps its default, and
    // each rule is read on its own, so one bad entry costs nothing else.
    static AwakeOptions fromJson(const std::optional<nlohmann::json>& stored);
};

// The message that keeps a rule from being switched on; nothing when it is valid.
std::optional<std::string> validationError(const AwakeRule& rule);

// Whole numbers as the rules read them: digits with at most one leading sign, fitting a
// signed 64-bit integer, surrounding white space ignored.
std::optional<long long> wholeNumber(std::string_view text);
std::string trimmed(std::string_view text);

bool hasEnabledRules(const AwakeOptions& options);

}  // namespace awake
