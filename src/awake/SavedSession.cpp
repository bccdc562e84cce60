/*
 * Converts the manual session's saved record to JSON and back, and decides at launch whether to
 * resume it. The stored value is first brought to text, then parsed and checked, and the plan is
 * chosen from the result, so a record that can't be read counts the same as no record.
 */
#include "awake/SavedSession.h"

#include "base/JsonReading.h"

namespace awake {

double epochSeconds(base::WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

nlohmann::json SavedSession::toJson() const {
    nlohmann::json j{{"indefinite", indefinite}, {"source", source}};
    if (untilEpoch) j["untilEpoch"] = *untilEpoch;
    return j;
}

std::optional<SavedSession> SavedSession::fromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto indefinite = j.find("indefinite");
    auto source = j.find("source");
    if (indefinite == j.end() || !indefinite->is_boolean()) return std::nullopt;
    if (source == j.end() || !source->is_string()) return std::nullopt;
    SavedSession s;
    s.indefinite = indefinite->get<bool>();
    s.source = source->get<std::string>();
    if (auto until = j.find("untilEpoch"); until != j.end() && !until->is_null()) {
        if (!until->is_number()) return std::nullopt;
        s.untilEpoch = until->get<double>();
    }
    return s;
}

std::optional<std::string> savedSessionText(const base::Defaults& defaults) {
    if (auto bytes = defaults.data(kSavedSessionKey)) return std::string(bytes->begin(), bytes->end());
    auto value = defaults.value(kSavedSessionKey);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // Other JSON values, such as an object, are written out as text so that restorePlan has a
    // single form to parse.
    return value->dump();
}

RestorePlan restorePlan(const std::optional<std::string>& savedText, bool atLaunch, base::WallTime now) {
    std::optional<SavedSession> record;
    if (savedText) {
        if (auto j = base::parseJson(*savedText)) record = SavedSession::fromJson(*j);
    }
    // Without a usable record the at-launch setting alone decides, and the plan carries no length.
    if (!record) return {atLaunch, std::nullopt, "Manual session", false};
    if (record->indefinite) return {true, std::nullopt, record->source, false};
    if (!record->untilEpoch) return {false, std::nullopt, "Manual session", true};
    double left = *record->untilEpoch - epochSeconds(now);
    // More than five seconds must be left. With the end at 1000 and now at 940 the plan starts for
    // 60 seconds; at 995 exactly 5 are left, so nothing starts and the record is to be cleared,
    // whatever atLaunch says.
    if (left > 5) return {true, left, record->source, false};
    return {false, std::nullopt, "Manual session", true};
}

}  // namespace awake
