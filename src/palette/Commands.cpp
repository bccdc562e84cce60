/*
 * Reads timer and dimming phrases into whole numbers and writes a duration out in words. Both
 * parsers work on a trimmed, lowercased copy of the input. parseAwakeMinutes() asks for a trigger
 * word, then walks the tokens and adds up minutes, trying the most specific form of an amount
 * first; parseDimPercent() matches fixed phrases or a "dim " prefix. No state is kept between
 * calls.
 */
#include "palette/Commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "palette/Text.h"

namespace palette {

namespace {

using namespace std::string_view_literals;

constexpr std::array kTriggers{"awake"sv, "sleep"sv, "timer"sv, "coffee"sv, "caffeine"sv};
// Suffixes glued to a number, longest first so that "2hours" is not read as "2hour" + "s".
constexpr std::array kHourSuffixes{"hours"sv, "hour"sv, "hrs"sv, "hr"sv, "h"sv};
constexpr std::array kMinuteSuffixes{"minutes"sv, "minute"sv, "mins"sv, "min"sv, "m"sv};
constexpr double kLongestMinutes = 1440;
constexpr std::int64_t kDeepestDim = 70;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with at most one "." ("5." and ".5" too), read as a positive finite number.
std::optional<double> plainNumber(std::string_view t) {
    // Signs and exponents are refused along with letters, so "-5" and "1e3" are no numbers here.
    int dots = 0, digits = 0;
    for (char c : t) {
        if (c == '.')
            ++dots;
        else if (isDecimalDigit(c))
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || dots > 1) return std::nullopt;
    // from_chars reads neither ".5" nor "5." the same on every library: give it "0.5", "5.0".
    std::string padded;
    if (t.front() == '.') padded += '0';
    padded += t;
    if (t.back() == '.') padded += '0';
    double value = 0;
    auto [end, ec] = std::from_chars(padded.data(), padded.data() + padded.size(), value);
    if (ec != std::errc() || end != padded.data() + padded.size()) return std::nullopt;
    // Zero is refused as well: "awake 0" names no amount and finds nothing.
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "1h30m", "2hrs15min": digits (with a decimal part), an hour unit, digits, a minute unit.
std::optional<double> gluedHoursMinutes(std::string_view t) {
    // Moves i past digits and an optional fraction, or answers false when no digit comes first.
    auto number = [&](std::size_t& i) {
        std::size_t from = i;
        while (i < t.size() && isDecimalDigit(t[i])) ++i;
        if (i == from) return false;
        if (i < t.size() && t[i] == '.') {
            std::size_t dot = i++;
            std::size_t fraction = i;
            while (i < t.size() && isDecimalDigit(t[i])) ++i;
            // A "." without digits after it is not part of the number; i goes back to it, and the
            // unit check then fails.
            if (i == fraction) i = dot;
        }
        return true;
    };
    // Takes the first unit that fits at i, so the order of the list matters: with "h" ahead of
    // "hrs", "2hrs15min" would leave "rs15min" and fail.
    auto unit = [&](std::size_t& i, auto units) {
        for (auto u : units)
            if (t.substr(i).starts_with(u)) {
                i += u.size();
                return true;
            }
        return false;
    };
    std::size_t i = 0;
    if (!number(i)) return std::nullopt;
    std::size_t hoursEnd = i;
    if (!unit(i, kHourSuffixes)) return std::nullopt;
    std::size_t minutesStart = i;
    if (!number(i)) return std::nullopt;
    std::size_t minutesEnd = i;
    // The unit must end the token; "m" is tried last, so "min" and "mins" win over it.
    std::size_t rest = i;
    bool unitEnds = false;
    // The whole remainder has to equal a unit, so neither "1h30" nor "1h30mx" is accepted.
    for (auto u : kMinuteSuffixes)
        if (t.substr(rest) == u) unitEnds = true;
    if (!unitEnds) return std::nullopt;
    auto hours = plainNumber(t.substr(0, hoursEnd));
    auto minutes = plainNumber(t.substr(minutesStart, minutesEnd - minutesStart));
    if (!hours || !minutes) return std::nullopt;
    // "1.5h15m" gives 1.5 * 60 + 15 = 105.
    double total = *hours * 60 + *minutes;
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

// The number before one of `suffixes` that ends the token.
std::optional<double> numberBefore(std::string_view token, auto suffixes) {
    // The first suffix that fits decides, even if what stands before it is no number. The size
    // check keeps a bare "h" from counting as an amount.
    for (auto s : suffixes)
        if (token.size() > s.size() && token.ends_with(s)) return plainNumber(token.substr(0, token.size() - s.size()));
    return std::nullopt;
}

template <class Words>
bool isOneOf(std::string_view word, const Words& words) {
    for (auto w : words)
        if (word == w) return true;
    return false;
}

}  // namespace

std::optional<std::int64_t> parseAwakeMinutes(std::string_view input) {
    std::string lowered = text::lower(text::trim(input));
    std::string_view t(lowered);
    // The trigger may stand anywhere, even inside a longer word: "timers 20" passes. The word
    // itself is later skipped as a token that is no number.
    if (std::ranges::none_of(kTriggers, [&](auto w) { return t.find(w) != std::string_view::npos; }))
        return std::nullopt;
    auto tokens = text::splitWords(t, ",");
    double total = 0;
    bool hoursGiven = false, minutesGiven = false, found = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        auto token = tokens[i];
        // Tried first because the suffix checks below cannot read "1h30m": before its final "m"
        // stands "1h30", which is no plain number.
        if (auto glued = gluedHoursMinutes(token)) {
            total += *glued;
            hoursGiven = minutesGiven = found = true;
            continue;
        }
        // Once hours are given, a further amount like the "3h" in "awake 2h 3h" is passed over,
        // and the result stays 120.
        if (!hoursGiven)
            if (auto hours = numberBefore(token, kHourSuffixes)) {
                total += *hours * 60;
                hoursGiven = found = true;
                continue;
            }
        if (!minutesGiven)
            if (auto minutes = numberBefore(token, kMinuteSuffixes)) {
                total += *minutes;
                minutesGiven = found = true;
                continue;
            }
        auto n = plainNumber(token);
        if (!n) continue;  // a word, or an amount whose unit was already used
        // Number and unit may be separate tokens, as in "2 hours"; the extra ++i below then steps
        // over the unit word.
        std::string_view next = i + 1 < tokens.size() ? tokens[i + 1] : std::string_view();
        bool hasNext = i + 1 < tokens.size();
        if (!hoursGiven && hasNext && isOneOf(next, kHourSuffixes)) {
            total += *n * 60;
            hoursGiven = found = true;
            ++i;
        } else if (!minutesGiven && hasNext && isOneOf(next, kMinuteSuffixes)) {
            total += *n;
            minutesGiven = found = true;
            ++i;
        } else if (!hasNext && token.find('.') == std::string_view::npos && *n >= 1) {
            // A bare whole number at the end is minutes.
            total += *n;
            found = true;
            break;
        } else {
            // A number that fits nowhere refuses the whole phrase instead of being guessed at:
            // "coffee 2 friends", "coffee 1 30" and "coffee 1.5" all give none.
            return std::nullopt;
        }
    }
    // Checked before the cast, so that a huge total never reaches the integer conversion. 0.5
    // still rounds up to 1, while 1440.5 rounds to 1441 and is refused below.
    if (!found || total < 0.5 || total > kLongestMinutes + 0.5) return std::nullopt;
    auto minutes = static_cast<std::int64_t>(std::round(total));
    if (minutes < 1 || minutes > static_cast<std::int64_t>(kLongestMinutes)) return std::nullopt;
    return minutes;
}

std::optional<std::int64_t> parseDimPercent(std::string_view input) {
    std::string lowered = text::lower(text::trim(input));
    std::string_view t(lowered);
    // Phrases matched whole; the first three hold no number for the code below to read.
    if (isOneOf(t, std::array{"undim"sv, "clear dim"sv, "reset dim"sv, "dim 0"sv, "dim 0%"sv})) return 0;
    if (!t.starts_with("dim ")) return std::nullopt;
    auto rest = text::trim(t.substr(4));
    if (rest.ends_with('%')) rest.remove_suffix(1);
    // Digits only: "dim 40.5" gives none, and so does "dim 40 %", where a space is left after the
    // "%" is removed.
    if (rest.empty() || !std::ranges::all_of(rest, isDecimalDigit)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // A number too long for 64 bits is refused, not lowered to the limit.
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    // Deeper levels are lowered, not refused: "dim 95" gives 70.
    return std::min(value, kDeepestDim);
}

std::string formatDuration(std::int64_t m) {
    if (m < 60) return std::to_string(m) + " minute" + (m == 1 ? "" : "s");
    // Whole hours drop the minutes, and only 60 takes the singular: 120 is "2 hours", while 75
    // falls through to "1h 15m".
    if (m % 60 == 0) return std::to_string(m / 60) + " hour" + (m == 60 ? "" : "s");
    return std::to_string(m / 60) + "h " + std::to_string(m % 60) + "m";
}

}  // namespace palette
