#pragma once
// The manual Keep Awake session that outlives a quit: its record in the user defaults and
// the decision taken from it at launch.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Defaults.h"

namespace awake {

inline constexpr const char* kSavedSessionKey = "keepAwakeSavedSession";

struct SavedSession {
    bool indefinite = true;
    std::optional<double> untilEpoch;  // seconds since 1970, wall clock
    std::string source;
    friend bool operator==(const SavedSession&, const SavedSession&) = default;

    nlohmann::json toJson() const;
    // Nothing when a required key is missing or a value has the wrong type.
    static std::optional<SavedSession> fromJson(const nlohmann::json& j);
};

struct RestorePlan {
    bool shouldStart = false;
    std::optional<double> seconds;
    std::string source = "Manual session";
    bool clearSaved = false;
    friend bool operator==(const RestorePlan&, const RestorePlan&) = default;
};

// The stored record as JSON text: a JSON document, or data or text that holds one.
std::optional<std::string> savedSessionText(const base::Defaults& defaults);

// A pure decision from the stored record (its JSON text), the at-launch setting and now.
RestorePlan restorePlan(const std::optional<std::string>& savedText, bool atLaunch, base::WallTime now);

double epochSeconds(base::WallTime t);

}  // namespace awake
