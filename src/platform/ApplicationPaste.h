#pragma once
// Pastes into another application as if the user chose Paste there: its own Paste menu
// item when the application exposes one, else the paste keystroke. Every call may block
// briefly; the program makes them on its paste queue, never on the main thread.
#include <optional>

#include "platform/Apps.h"

namespace platform {

class ApplicationPaste {
public:
    virtual ~ApplicationPaste() = default;
    // The process of the application in front, if any.
    virtual std::optional<Pid> frontmostPid() = 0;
    // Presses the enabled Paste menu item of the application; false when there is none to press.
    virtual bool pressPasteMenuItem(Pid pid) = 0;
    // Sends the application's paste keystroke (Ctrl+V; Ctrl+Shift+V in terminal emulators).
    virtual void postPasteKeystroke(Pid pid) = 0;
    // Whether an application's own Paste menu item can be reached at all (an accessibility bus).
    virtual bool menusReachable() const { return true; }
};

}  // namespace platform
