#pragma once
// Changes of the user's session that decide whether the machine may be kept awake: screen
// lock, system sleep, switching to another user, display sleep and the low power mode.
// Handlers run on the main thread.
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

enum class SessionEvent {
    ScreenLocked,
    ScreenUnlocked,
    WillSleep,
    DidWake,
    SessionResignedActive,  // another user's session took over
    SessionBecameActive,
    DisplaysDidSleep,
    DisplaysDidWake,
    LowPowerModeChanged,
};

class SessionEvents {
public:
    using Token = std::uint64_t;
    virtual ~SessionEvents() = default;
    // Whether this desktop reports `event` at all; subscribing to one it does not report
    // is allowed and simply never fires.
    virtual bool supports(SessionEvent event) const = 0;
    virtual Token subscribe(std::vector<SessionEvent> events, std::function<void(SessionEvent)> handler) = 0;
    virtual void unsubscribe(Token token) = 0;
    // Whether the system saves energy in its low power mode now (false when it has none).
    virtual bool lowPowerMode() const = 0;
};

}  // namespace platform
