#pragma once
// Chooses the desktop the program talks to, once, at start:
//   LARKSPIN_PLATFORM=sim   the simulated desktop, its state from LARKSPIN_SIM_STATE
//   otherwise               the X11 desktop of $DISPLAY
#include <memory>
#include <string>

#include "platform/Desktop.h"

namespace platform {

class DesktopHost {
public:
    virtual ~DesktopHost() = default;
    virtual Desktop desktop() = 0;
    virtual bool simulated() const = 0;
    // Why no graphical session can run here, if that is so (one line).
    virtual std::string displayProblem() const = 0;
};

// Nothing when the simulated state cannot be loaded; `error` then says why.
std::unique_ptr<DesktopHost> openDesktop(std::string* error);

}  // namespace platform
