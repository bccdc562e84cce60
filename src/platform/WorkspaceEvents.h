#pragma once
// What happens to applications, windows and the session, as notifications delivered on
// the main thread.
#include <cstdint>
#include <functional>

#include "platform/Apps.h"
#include "platform/Windows.h"

namespace platform {

enum class WorkspaceEventKind {
    AppActivated,
    AppLaunched,
    AppTerminated,
    AppHidden,
    AppUnhidden,
    DesktopChanged,  // the current virtual desktop changed
    WillSleep,
    DidWake,
    SessionActive,   // the user's session became active again (user switch)
    ScreenLocked,
    ScreenUnlocked,
    // Window events of one application.
    FocusedWindowChanged,
    WindowCreated,
    WindowMinimized,
    WindowUnminimized,
    TitleChanged,
};

struct WorkspaceEvent {
    WorkspaceEventKind kind;
    Pid pid = 0;             // the application, 0 for session events
    WindowId window = 0;     // the window of window events, 0 when unknown
};

class WorkspaceEvents {
public:
    using Token = std::uint64_t;
    virtual ~WorkspaceEvents() = default;
    virtual Token subscribe(std::function<void(const WorkspaceEvent&)> handler) = 0;
    virtual void unsubscribe(Token token) = 0;
    // Whether window events of this application can be followed (false: it refuses).
    virtual bool canObserve(Pid pid) const { return true; }
};

}  // namespace platform
