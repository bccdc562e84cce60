#pragma once
// The one running instance of the program and the messages other processes send it.
// On Linux it owns the session D-Bus name "com.corvantis.larkspin".
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Apps.h"

namespace platform {

// A scripting command's argument as it arrived: missing, a Boolean, a number, or anything
// else (a text, a list...).
struct ScriptValue {
    enum class Kind { none, boolean, number, other };
    Kind kind = Kind::none;
    double number = 0;
};

// A scripting command's answer: a Boolean result, or none; a failure carries the scripting
// error number (-1700: a value that cannot be converted, -10000: the command failed) and its text.
struct ScriptReply {
    std::optional<bool> result;
    std::optional<int> errorNumber;
    std::string errorText;
};

// What the running instance answers for other processes.
struct InstanceHandlers {
    std::function<void(const std::vector<std::string>& links)> openLinks;
    // The scripting commands: start (minutes, 0 untimed), end, and whether a session runs.
    std::function<ScriptReply(const ScriptValue& minutes)> startSession;
    std::function<ScriptReply()> endSession;
    std::function<ScriptReply()> sessionActive;
};

class InstanceBus {
public:
    virtual ~InstanceBus() = default;

    // Takes the instance name. False when another process holds it (or there is no bus:
    // then `available()` is false too).
    virtual bool claim() = 0;
    // Waits up to `timeoutMs` for a previous instance to let the name go, then claims it.
    virtual bool claimWaiting(int timeoutMs) = 0;
    virtual void release() = 0;
    virtual bool available() const = 0;

    // The process that holds the name now, other than this one.
    virtual std::optional<Pid> runningInstance() const = 0;
    // Gives links to the running instance; false when none took them. No links ask it to show
    // its settings window.
    virtual bool handOverLinks(const std::vector<std::string>& links) = 0;

    // Answers other processes while this one holds the name.
    virtual void serve(InstanceHandlers handlers) = 0;
};

}  // namespace platform
