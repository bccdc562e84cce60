#pragma once
// The scripting commands of the running instance: start a Keep Awake session for a number
// of minutes (0: without end), end it, and ask whether one runs. They translate between the
// scripting world and the session and keep no state of their own. On Linux they are D-Bus
// methods of the instance name.
#include <optional>
#include <thread>

#include "platform/InstanceBus.h"

namespace awake {
class KeepAwake;
}

namespace app {

// Scripting error numbers: a value that cannot be converted, and a command that failed.
inline constexpr int kCannotConvertError = -1700;
inline constexpr int kCommandFailedError = -10000;
inline constexpr const char* kMinutesRefusal = "Provide 0 for indefinite or 1 to 10080 whole minutes.";
inline constexpr const char* kOffMainThread = "Brisklet power commands must run on the main thread.";
inline constexpr const char* kCouldNotStart = "Brisklet could not start a Keep Awake session.";
// The source label of sessions scripts start.
inline constexpr const char* kScriptSource = "D-Bus";

class SessionCommands {
public:
    // Made on the main thread, which it remembers: Keep Awake state lives there only.
    explicit SessionCommands(awake::KeepAwake& keepAwake);

    // Whole minutes 0 to 10080 from a number that is finite and whole; none for anything else
    // (no value, a Boolean, a text).
    static std::optional<long> parseMinutes(const platform::ScriptValue& value);

    platform::ScriptReply start(const platform::ScriptValue& minutes);
    platform::ScriptReply end();
    platform::ScriptReply check();

    // The three commands as the instance bus serves them.
    void install(platform::InstanceHandlers& handlers);

private:
    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

    awake::KeepAwake& keepAwake_;
    std::thread::id mainThread_;
};

}  // namespace app
