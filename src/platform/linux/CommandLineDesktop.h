#pragma once
// The desktop of the command-line modes (--list, --snap, --energy): windows, applications,
// screens and trust over a plain xcb connection, the running instance over libdbus, and
// /proc. Nothing of it needs the toolkit, so these starts load only what they use.
//   LARKSPIN_PLATFORM=sim   the simulated desktop, its state from LARKSPIN_SIM_STATE
//   otherwise               the X11 desktop of $DISPLAY
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/OpenDesktop.h"
#include "platform/sim/SimWorld.h"

namespace platform {

// Without `windows`, no display is opened (the instance and /proc only). Nothing when the
// simulated state cannot be loaded; `error` then says why.
std::unique_ptr<DesktopHost> openCommandLineDesktop(std::string* error, bool windows = true);

// Whether LARKSPIN_PLATFORM asks for the simulated desktop.
bool simulatedDesktopChosen();
// The simulated desktop's starting state (LARKSPIN_SIM_STATE, else the basic one); nothing
// when the file cannot be read or does not describe a desktop: `error` then says why.
std::optional<sim::SimWorld> simulatedWorld(std::string* error);

}  // namespace platform
