/*
 * Serves the scripting commands by checking the argument and the calling thread, then acting on
 * Keep Awake and packing the outcome into a reply. Each command compares the thread with the one
 * stored at construction before it touches the session. The handlers set by install hold a pointer
 * to this object, so it must outlive them.
 */
#include "app/SessionCommands.h"

#include <cmath>

#include "awake/KeepAwake.h"

namespace app {

namespace {
// A week, in minutes.
constexpr double kMaxMinutes = 10080;

platform::ScriptReply failure(int number, std::string text, std::optional<bool> result = std::nullopt) {
    return {result, number, std::move(text)};
}
}  // namespace

SessionCommands::SessionCommands(awake::KeepAwake& keepAwake)
    : keepAwake_(keepAwake), mainThread_(std::this_thread::get_id()) {}

std::optional<long> SessionCommands::parseMinutes(const platform::ScriptValue& value) {
    if (value.kind != platform::ScriptValue::Kind::number) return std::nullopt;
    double m = value.number;
    // 90 passes; 1.5, -1 and 10081 do not. The range limit also keeps the cast below from
    // overflowing.
    if (!std::isfinite(m) || m < 0 || m > kMaxMinutes || std::floor(m) != m) return std::nullopt;
    return static_cast<long>(m);
}

platform::ScriptReply SessionCommands::start(const platform::ScriptValue& value) {
    // The argument is checked first, wherever the command runs.
    auto minutes = parseMinutes(value);
    if (!minutes) return failure(kCannotConvertError, kMinutesRefusal);
    if (!onMainThread()) return failure(kCommandFailedError, kOffMainThread, false);
    std::optional<double> seconds;
    // 90 minutes become 5400 seconds; 0 leaves the value empty, which asks for a session without
    // end.
    if (*minutes > 0) seconds = *minutes * 60.0;
    if (keepAwake_.start(seconds, kScriptSource)) return {true, std::nullopt, {}};
    return failure(kCommandFailedError, keepAwake_.lastBlockedReason().value_or(kCouldNotStart), false);
}

platform::ScriptReply SessionCommands::end() {
    // Unlike start and check, this refusal carries no Boolean result.
    if (!onMainThread()) return failure(kCommandFailedError, kOffMainThread);
    keepAwake_.stop(awake::KeepAwakeStopOrigin::user);
    return {};
}

platform::ScriptReply SessionCommands::check() {
    if (!onMainThread()) return failure(kCommandFailedError, kOffMainThread, false);
    return {keepAwake_.active(), std::nullopt, {}};
}

void SessionCommands::install(platform::InstanceHandlers& handlers) {
    handlers.startSession = [this](const platform::ScriptValue& v) { return start(v); };
    handlers.endSession = [this] { return end(); };
    handlers.sessionActive = [this] { return check(); };
}

}  // namespace app
