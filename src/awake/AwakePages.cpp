/*
 * Works out the texts, choices and small decisions behind the Keep Awake pages, without touching
 * widgets and with no state beyond a few constant lists. Minute input and the enable switch go
 * through the same number parser and rule validation as the options themselves. Functions that
 * edit options take a copy and return it changed, so nothing takes effect until the caller uses
 * the result.
 */
#include "awake/AwakePages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "awake/RuleMatching.h"

namespace awake::pages {

using Kind = AwakeRule::Kind;

std::optional<long long> parsedMinutes(std::string_view text) {
    auto n = wholeNumber(text);
    if (!n || *n < 1 || *n > kMaxMinutes) return std::nullopt;
    return n;
}

// A blank field is not treated as a mistake; the caption appears for text such as "0" or "abc"
// that gives no usable minutes.
bool showsMinutesCaption(std::string_view text) { return !trimmed(text).empty() && !parsedMinutes(text); }

const std::vector<Preset>& presets() {
    static const std::vector<Preset> all{{15, "15m"}, {30, "30m"}, {60, "1h"}, {120, "2h"}, {240, "4h"}};
    return all;
}

// Rejects instead of adjusting: a deadline equal to now, in the past or beyond the limit gives
// nothing, and one 90 seconds ahead gives 90.0.
std::optional<double> secondsUntil(base::WallTime deadline, base::WallTime now) {
    double x = std::chrono::duration<double>(deadline - now).count();
    if (x > 0 && x <= kMaxAheadSeconds) return x;
    return std::nullopt;
}

// Adjusts where secondsUntil rejects: a deadline at or before now becomes one hour from now, and
// one too far ahead is pulled back to the limit.
base::WallTime deadlineWithinBounds(base::WallTime deadline, base::WallTime now) {
    auto limit = now + std::chrono::seconds(static_cast<long long>(kMaxAheadSeconds));
    if (deadline <= now) return now + std::chrono::hours(1);
    if (deadline > limit) return limit;
    return deadline;
}

std::string cutoffLabel(int cutoff) {
    return cutoff != 0 ? fmt::format("Stop below {}% on battery", cutoff) : "Battery cutoff: Off";
}

const std::vector<Choice>& displayReleaseChoices() {
    static const std::vector<Choice> all = [] {
        std::vector<Choice> c{{0, "Use session setting"}};
        for (int m : {1, 2, 5, 10, 15, 30, 60}) c.push_back({m, fmt::format("{} min", m)});
        return c;
    }();
    return all;
}

std::string displayReleaseNote(bool keepDisplay) {
    return keepDisplay ? "The desktop controls the screen saver and password requirement."
                       : "Turn on Keep display awake in Keep Awake settings to use display inactivity release.";
}

// Trailing slashes go first, so "/a/b/" gives "b". The loop stops at one character, which makes
// "/" alone give an empty name; text without a slash comes back whole.
std::string lastPathComponent(const std::string& path) {
    auto p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::vector<Kind> conditionChoices(Kind own) {
    auto kinds = availableCases();
    // A kind missing from the offered list is put in front, so that a rule which already has it
    // can still show its own kind.
    if (std::ranges::find(kinds, own) == kinds.end()) kinds.insert(kinds.begin(), own);
    return kinds;
}

Badge badge(const AwakeRule& rule, const std::set<std::string>& matchingIds) {
    // Checked first, so a rule that is switched off shows no badge even if its id is still in the
    // matching set.
    if (!rule.enabled) return Badge::none;
    return matchingIds.contains(rule.id) ? Badge::matching : Badge::notMatching;
}

// A rule that is on can be switched off even when its value no longer validates; only switching on
// needs a valid value.
bool enableSwitchUsable(const AwakeRule& rule) { return rule.enabled || !validationError(rule); }

// The value is locked while the rule is on, so a value that passed validation at enabling cannot
// be edited into an invalid one through this field.
bool valueFieldEditable(const AwakeRule& rule) { return !rule.enabled; }

std::optional<std::string> kindNote(Kind kind) {
    switch (kind) {
        case Kind::bluetooth: return "Enabling this checks paired devices and may request Bluetooth access.";
        case Kind::idle: return "Measures the time since the last key press or pointer move, as the X server counts it.";
        case Kind::cisco: return "Requires a connected VPN connection named Cisco or AnyConnect.";
        case Kind::vpn:
            return "Matches connected VPN connections, IPsec or PPP interfaces, or tunnel interfaces with an active "
                   "IPv4 address.";
        default: return std::nullopt;
    }
}

AwakeOptions withNewRule(AwakeOptions options) {
    options.rules.push_back(AwakeRule::fresh());
    return options;
}

std::string keptRuleNote(const std::string& kind) {
    auto what = kind.empty() ? std::string("A rule") : fmt::format("A \u201c{}\u201d rule", kind);
    return what + " that this version cannot read. It is kept as stored and does not count toward the enabled rules.";
}

// Removes by exact id; an unknown id leaves the options unchanged, and kept entries are not
// touched.
AwakeOptions withoutRule(AwakeOptions options, const std::string& id) {
    std::erase_if(options.rules, [&](const AwakeRule& r) { return r.id == id; });
    return options;
}

std::vector<AppItem> appWatchItems(std::vector<platform::RunningApp> running, platform::Pid self) {
    std::erase_if(running, [&](const platform::RunningApp& a) {
        return a.policy != platform::ActivationPolicy::Regular || a.pid == self;
    });
    // Compares lower-cased copies so that letter case does not affect the order; being stable, the
    // sort leaves names that differ only in case in the order they came.
    std::ranges::stable_sort(running, [](const auto& a, const auto& b) {
        std::string x = a.name, y = b.name;
        std::ranges::transform(x, x.begin(), [](unsigned char c) { return std::tolower(c); });
        std::ranges::transform(y, y.begin(), [](unsigned char c) { return std::tolower(c); });
        return x < y;
    });
    std::vector<AppItem> out;
    // The substitute name is filled in after sorting, so apps without a name stand at the top and
    // not among the names with "A".
    for (auto& a : running) out.push_back({a.pid, a.name.empty() ? "App" : a.name});
    return out;
}

std::string assertionLabel(const std::string& kind) {
    if (kind == "system") return "Computer";
    auto label = kind;
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

// The duration must be above zero, since both the power and the core share are divided by it.
std::vector<std::pair<std::string, std::string>> usageRows(const UsageDelta& d) {
    std::vector<std::pair<std::string, std::string>> rows;
    // Nanojoules per second are nanowatts, and a million of those make a milliwatt: 30,000,000 nJ
    // over 10 s shows as 3.0000 mW.
    rows.emplace_back("Estimated process power",
                      d.energyNJ ? fmt::format("{:.4f} mW", *d.energyNJ / d.duration / 1'000'000.0) : "Unavailable");
    rows.emplace_back("CPU time", fmt::format("{:.2f} ms in {:.1f} s", d.cpu * 1000, d.duration));
    // Both figures are in seconds, so 0.05 s of CPU time in 10 s is 0.5000%; work on several cores
    // at once can exceed 100%.
    rows.emplace_back("One CPU core", fmt::format("{:.4f}%", d.cpu / d.duration * 100));
    // Linux counts no wakeups per process.
    rows.emplace_back("Package wakeups", d.package ? std::to_string(*d.package) : "Unavailable");
    rows.emplace_back("Interrupt wakeups", d.interrupts ? std::to_string(*d.interrupts) : "Unavailable");
    rows.emplace_back("Disk writes", fmt::format("{} bytes", d.bytesWritten));
    return rows;
}

std::optional<std::string> sleepWarning(double wall, double awake) {
    // A gap of up to 5 seconds is ignored: 60 against 55 stays silent, 60 against 54 warns. The
    // finite check also protects the casts below, as converting infinity or NaN to an integer is
    // undefined.
    if (!std::isfinite(wall) || !std::isfinite(awake) || !(awake < wall) || wall - awake <= 5) return std::nullopt;
    return fmt::format("Your computer slept during the measurement ({}s wall time vs {}s awake). Results cover awake "
                       "time only.",
                       static_cast<long long>(std::round(wall)), static_cast<long long>(std::round(awake)));
}

// An end time takes precedence over `active`, so the source is named only for a session without
// one.
std::string sessionNote(bool active, const std::string& source, std::optional<std::string> endTime) {
    if (endTime) return "Awake until " + *endTime + ".";
    if (active) return "Awake (" + source + "). Turn it off here at any time.";
    return "Your computer follows its normal sleep schedule.";
}

std::string batteryAndLidNote(int cutoff, bool endOnSleep) {
    std::string battery = cutoff > 0
                              ? fmt::format("Sessions end automatically when battery power drops below {}%.", cutoff)
                              : "Battery cutoff is off.";
    std::string lid = endOnSleep ? "Closing the lid ends active sessions."
                                 : "Closing the lid lets your computer sleep normally and resumes Keep Awake when opened.";
    return battery + " " + lid;
}

}  // namespace awake::pages
