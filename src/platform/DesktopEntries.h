#pragma once
// The program's entries in the user's desktop: the handler of its three link schemes, and
// starting at login.
#include <optional>
#include <string>

namespace platform {

class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;

    // Makes the program the user's handler of "brisklet:", "mossgrid:" and "larkspin:" links,
    // unless that is already so; a scheme the user gave to another program keeps it.
    virtual void installLinkHandler() = 0;

    // Whether the program starts when the user logs in, read from the desktop each time.
    virtual bool launchesAtLogin() const = 0;
    // Turns starting at login on or off; the failure's description, or none.
    virtual std::optional<std::string> setLaunchAtLogin(bool on) = 0;
};

}  // namespace platform
