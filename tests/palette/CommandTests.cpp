/*
 * Checks how the palette reads typed timer and dimming commands and how it words a duration. Both
 * readers take the raw query, blanks and capitals included, and return a whole number or nothing,
 * where nothing means the text is not accepted as such a command. The tests are tables, and the
 * two for the readers trace the query so that a failure names its row.
 */
#include <gtest/gtest.h>

#include "palette/Commands.h"

namespace palette {
namespace {

// The total is rounded to whole minutes before the range of 1 to 1440 is checked: 0.5m becomes 1
// and 1440.4m becomes 1440, while 0.4m and 1440.6m round to 0 and 1441 and are refused. A number
// without a unit counts as minutes, so "2 hours 15" is 120 + 15 = 135, but a bare 1.5 is refused.
TEST(TypedTimer, ReadsMinutesOrNothing) {
    struct Case {
        std::string_view query;
        std::optional<std::int64_t> minutes;
    };
    for (auto [query, minutes] : std::initializer_list<Case>{
             {"awake 45", 45},
             {"awake 90m", 90},
             {"Awake 2H", 120},
             {"keep awake for 1.5 hours", 90},
             {"awake 1h30m", 90},
             {"awake 1h 30m", 90},
             {"awake 1h, 30m", 90},
             {"timer 2 hours 15", 135},
             {"coffee 25 min", 25},
             {"sleep 2hrs", 120},
             {"awake 30 minutes 2 hours", 150},
             {"awake 1h 2h", 60},       // the second hours amount is skipped
             {"awake 1h 1h30m", 150},   // the glued form always adds
             {"caffeine 2hours5mins", 125},
             {"awake 1h90m", 150},
             {"awakening 10", 10},      // the trigger may sit inside a word
             {"  AWAKE\t45\n", 45},
             {"awake\u00a045", 45},     // a no-break space separates too
             {"awake 1 hour 2 hours", std::nullopt},  // a unit used twice rejects the phrase
             {"awake 30 please", std::nullopt},
             {"awake 1,5h", std::nullopt},
             {"awake 1.5", std::nullopt},
             {"awake 0", std::nullopt},
             {"awake 1h0m", std::nullopt},
             {"awake 24h", 1440},
             {"awake 24h 1m", std::nullopt},
             {"awake 1441", std::nullopt},      // over a day
             {"awake 0.4m", std::nullopt},
             {"awake 0.5m", 1},
             {"awake 1440.4m", 1440},
             {"awake 1440.6m", std::nullopt},
             {"awake", std::nullopt},
             {"45 minutes", std::nullopt},
             {"awake 1e3", std::nullopt},
             {"awake -10", std::nullopt},
             {"awake \u0665\u0665", std::nullopt},  // Arabic-Indic digits are no amount here
             {"awake 99999999999999999999999999999", std::nullopt},
         }) {
        SCOPED_TRACE(query);
        EXPECT_EQ(parseAwakeMinutes(query), minutes);
    }
}

// A percentage above 70 is lowered, so 85 gives 70, but a number too long for 64 bits is refused
// instead. The percent sign must touch the digits.
TEST(TypedDimming, ReadsAPercentageUpToSeventy) {
    struct Case {
        std::string_view query;
        std::optional<std::int64_t> percent;
    };
    for (auto [query, percent] : std::initializer_list<Case>{
             {"dim 40", 40},
             {"  Dim 40%  ", 40},
             {"dim 85", 70},
             {"dim 00", 0},
             {"undim", 0},
             {"clear dim", 0},
             {"reset dim", 0},
             {"dim 0", 0},
             {"dim 0%", 0},
             {"DIM 7", 7},
             {"dim", std::nullopt},
             {"dim40", std::nullopt},
             {"dim 40 %", std::nullopt},
             {"dim -10", std::nullopt},
             {"dim +10", std::nullopt},
             {"dim 12.5", std::nullopt},
             {"dim 40 percent", std::nullopt},
             {"dim 1e3", std::nullopt},
             {"dim 99999999999999999999999", std::nullopt},
             {"dim \u0664\u0660", std::nullopt},
         }) {
        SCOPED_TRACE(query);
        EXPECT_EQ(parseDimPercent(query), percent);
    }
}

// Whole hours and times under an hour are spelled out, with a singular for one; a mix takes the
// short form, so 125 = 2 * 60 + 5 gives 2h 5m.
TEST(TypedTimer, FormatsDurations) {
    struct Case {
        std::int64_t minutes;
        std::string_view label;
    };
    for (auto [minutes, label] : std::initializer_list<Case>{
             {1, "1 minute"}, {45, "45 minutes"}, {59, "59 minutes"}, {60, "1 hour"}, {180, "3 hours"},
             {90, "1h 30m"}, {125, "2h 5m"}, {1440, "24 hours"}, {1439, "23h 59m"}}) {
        EXPECT_EQ(formatDuration(minutes), label);
    }
}

}  // namespace
}  // namespace palette
