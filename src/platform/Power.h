#pragma once
// Keeps the machine (or only its display) from sleeping while an assertion is held.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class AssertionKind {
    SystemSleep,   // idle sleep of the whole machine
    DisplaySleep,  // the display going dark after inactivity
    DiskIdle,      // disks spinning down
};

using AssertionId = std::uint32_t;

struct AssertionResult {
    std::optional<AssertionId> id;  // absent when the system refused
    int code = 0;                   // the system's return code of a refusal
    std::string reason;             // one line saying why it was refused
};

class Power {
public:
    virtual ~Power() = default;
    // Holds an assertion of `kind`, visible to the system under `name`, until released.
    virtual AssertionResult hold(AssertionKind kind, const std::string& name) = 0;
    // Releasing an unknown or already released id does nothing.
    virtual void release(AssertionId id) = 0;
    // Why this system has no way to hold `kind` at all (shown beside the option); nothing
    // when it can be held.
    virtual std::optional<std::string> unsupported(AssertionKind) const { return std::nullopt; }
    // Told `false` when the service behind the assertions went away (they went with it) and
    // `true` when it is back to take new ones. A system whose holds cannot vanish never tells.
    virtual void watchHolder(std::function<void(bool available)>) {}
};

}  // namespace platform
