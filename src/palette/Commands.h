#pragma once
// The commands the palette understands besides its catalogue: a Keep Awake timer
// ("awake 1h30m", "coffee 25 min") and a screen dimming level ("dim 40%"). Anything else
// answers nothing, never an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palette {

// Whole minutes, 1 to 1440, of a timer phrase; none when the text names no timer.
std::optional<std::int64_t> parseAwakeMinutes(std::string_view text);
// 0 to 70 percent of a dimming phrase (0 clears the dimming); none otherwise.
std::optional<std::int64_t> parseDimPercent(std::string_view text);
// "1 minute", "45 minutes", "1 hour", "3 hours", "1h 30m".
std::string formatDuration(std::int64_t minutes);

}  // namespace palette
