/*
 * Stores the session policy as JSON and works out the texts and delays shown for a session.
 * Reading is all or nothing: one bad value discards the whole record, and load falls back to the
 * defaults. timeLeft and countdownDelay both round minutes up, which keeps the text and the time
 * of its next update in step.
 */
#include "awake/SessionPolicy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>

namespace awake {

nlohmann::json SessionPolicy::toJson() const {
    return {{"acOnly", acOnly},
            {"lowPowerStop", lowPowerStop},
            {"cap", cap},
            {"limit", limit},
            {"releaseDisplayAfter", releaseDisplayAfter},
            {"countdown", countdown},
            {"endOnLock", endOnLock},
            {"endOnSleep", endOnSleep},
            {"endOnUserSwitch", endOnUserSwitch},
            {"clock", clock}};
}

std::optional<SessionPolicy> SessionPolicy::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    SessionPolicy p;
    bool ok = true;
    auto flag = [&](const char* key, bool& into) {
        auto it = j.find(key);
        if (it == j.end()) return;
        if (!it->is_boolean()) ok = false;
        else into = it->get<bool>();
    };
    // Takes 60 and 60.0 but refuses 60.5. The range is tested before the cast, which is undefined
    // for a double that doesn't fit an int.
    auto whole = [&](const char* key, int& into) {
        auto it = j.find(key);
        if (it == j.end()) return;
        // A whole number written with a decimal point still reads as that number.
        if (!it->is_number() || std::floor(it->get<double>()) != it->get<double>()) {
            ok = false;
            return;
        }
        double v = it->get<double>();
        if (v < INT32_MIN || v > INT32_MAX) ok = false;
        else into = static_cast<int>(v);
    };
    flag("acOnly", p.acOnly);
    flag("lowPowerStop", p.lowPowerStop);
    flag("cap", p.cap);
    whole("limit", p.limit);
    whole("releaseDisplayAfter", p.releaseDisplayAfter);
    flag("countdown", p.countdown);
    flag("endOnLock", p.endOnLock);
    flag("endOnSleep", p.endOnSleep);
    flag("endOnUserSwitch", p.endOnUserSwitch);
    if (auto it = j.find("clock"); it != j.end()) {
        if (!it->is_string()) ok = false;
        else p.clock = it->get<std::string>();
    }
    if (!ok) return std::nullopt;
    return p;
}

SessionPolicy SessionPolicy::load(const base::Defaults& defaults) {
    auto doc = defaults.document(kSessionPolicyKey);
    if (!doc) return {};
    return fromJson(*doc).value_or(SessionPolicy{});
}

void SessionPolicy::save(base::Defaults& defaults) const { defaults.setDocument(kSessionPolicyKey, toJson()); }

// A limit of 2 gives 300 seconds and one of 1000 gives 43200; the stored limit stays as it is.
double SessionPolicy::cappedSeconds() const { return std::min(std::max(limit, 5), 720) * 60.0; }

// A started minute counts as a whole one: 61 seconds give "2m", 3600 give "1h" and 3601 give "1h
// 1m".
std::string SessionPolicy::timeLeft(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return "0m";
    auto m = static_cast<long long>(std::ceil(seconds / 60));
    if (m <= 59) return std::to_string(m) + "m";
    auto h = m / 60, r = m % 60;
    if (r == 0) return std::to_string(h) + "h";
    return std::to_string(h) + "h " + std::to_string(r) + "m";
}

std::optional<double> countdownDelay(double secondsLeft) {
    // Written as a negation so that NaN gives nothing too.
    if (!(secondsLeft > 60)) return std::nullopt;
    // With 150 seconds left the text reads "3m" and drops at 120, so the delay is 150 - 120 + 0.05
    // = 30.05.
    double delay = secondsLeft - (std::ceil(secondsLeft / 60) - 1) * 60 + 0.05;
    // Just past a boundary the result would be tiny: 120.01 seconds left give 0.06, raised to
    // 0.15.
    return std::clamp(delay, 0.15, 60.05);
}

std::string clockText(const std::string& clock, base::WallTime at, const platform::LocaleClock* locale) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    if (clock == "24 hour") {
        std::strftime(buffer, sizeof buffer, "%H:%M", &local);
        return buffer;
    }
    if (clock == "System") {
        if (locale) return locale->shortTime(local.tm_hour, local.tm_min);
        std::strftime(buffer, sizeof buffer, "%R", &local);
        return buffer;
    }
    // Hours 0 and 12 both show as 12, so 00:05 is "12:05 AM" and 12:05 is "12:05 PM". Clock names
    // other than the two above end up here.
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    std::snprintf(buffer, sizeof buffer, "%d:%02d %s", hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return buffer;
}

}  // namespace awake
