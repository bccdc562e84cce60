#pragma once
// What the Keep Awake pages show and decide, apart from their widgets: the typed session
// length, the end-time bounds, labels and notes, the rules editor's rows, the app-watch
// menu's items and the energy page's rows.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "awake/AwakeOptions.h"
#include "awake/ProcessUsage.h"
#include "base/Clock.h"
#include "platform/Apps.h"

namespace awake::pages {

// --- the Keep Awake page -----------------------------------------------------------------
inline constexpr long long kMaxMinutes = 10080;  // a week
inline constexpr double kMaxAheadSeconds = 604800;
inline constexpr const char* kMinutesCaption = "Enter a whole number from 1 to 10080 minutes.";

// The typed minutes when they read as a whole number from 1 to 10080.
std::optional<long long> parsedMinutes(std::string_view text);
// The orange caption shows while something is typed that does not read.
bool showsMinutesCaption(std::string_view text);
struct Preset {
    int minutes;
    const char* label;
};
const std::vector<Preset>& presets();
// The seconds an end-time start asks for; nothing unless the end lies 0 to 7 days ahead.
std::optional<double> secondsUntil(base::WallTime deadline, base::WallTime now);
base::WallTime deadlineWithinBounds(base::WallTime deadline, base::WallTime now);

std::string cutoffLabel(int cutoff);
struct Choice {
    int minutes;
    std::string label;
};
const std::vector<Choice>& displayReleaseChoices();
std::string displayReleaseNote(bool keepDisplay);
std::string lastPathComponent(const std::string& path);

// --- the rules editor --------------------------------------------------------------------
// The kinds a rule's condition may be changed to.
std::vector<AwakeRule::Kind> conditionChoices(AwakeRule::Kind own);
enum class Badge { none, matching, notMatching };
Badge badge(const AwakeRule& rule, const std::set<std::string>& matchingIds);
// The "Enabled" switch can be used: always to switch off, to switch on only a valid rule.
bool enableSwitchUsable(const AwakeRule& rule);
bool valueFieldEditable(const AwakeRule& rule);
std::optional<std::string> kindNote(AwakeRule::Kind kind);
AwakeOptions withNewRule(AwakeOptions options);
AwakeOptions withoutRule(AwakeOptions options, const std::string& id);
// The row for a stored rule this version cannot read, given the kind it names ("" if none).
std::string keptRuleNote(const std::string& kind);

// --- the app-watch menu ------------------------------------------------------------------
struct AppItem {
    platform::Pid pid;
    std::string title;
    friend bool operator==(const AppItem&, const AppItem&) = default;
};
// Regular applications but this one, by name (stable); empty: the menu says no app runs.
std::vector<AppItem> appWatchItems(std::vector<platform::RunningApp> running, platform::Pid self);

// --- the energy page ---------------------------------------------------------------------
inline constexpr int kMeasureSeconds = 60;
std::string assertionLabel(const std::string& kind);
std::vector<std::pair<std::string, std::string>> usageRows(const UsageDelta& delta);
std::optional<std::string> sleepWarning(double wallSeconds, double awakeSeconds);

// --- the settings window's Keep Awake page -----------------------------------------------
std::string sessionNote(bool active, const std::string& source, std::optional<std::string> endTime);
std::string batteryAndLidNote(int cutoff, bool endOnSleep);

}  // namespace awake::pages
