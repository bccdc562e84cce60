#pragma once
// The program's desktop files for this user: one in $XDG_DATA_HOME/applications that handles
// the three link schemes (made the default handler in $XDG_CONFIG_HOME/mimeapps.list where no
// default is set), and the autostart entry in $XDG_CONFIG_HOME/autostart.
//
// Links start a small launcher script, $XDG_DATA_HOME/Brisklet/open-link, rather than the
// executable: xdg-open without a desktop environment splits the Exec line at white space
// (an install folder with a space would break it) and waits for what it started (a link
// that starts Brisklet would hold its caller until Brisklet quits). The script starts the
// executable in the background and returns.
#include <filesystem>

#include "platform/DesktopEntries.h"

namespace platform::linux_desktop {

class XdgDesktopEntries final : public DesktopEntries {
public:
    // `executable`: the absolute path the entries start.
    explicit XdgDesktopEntries(std::string executable);

    void installLinkHandler() override;
    bool launchesAtLogin() const override;
    std::optional<std::string> setLaunchAtLogin(bool on) override;

    static std::filesystem::path linkHandlerFile();
    static std::filesystem::path autostartFile();
    static std::filesystem::path mimeAppsFile();
    static std::filesystem::path linkLauncherFile();

    // The desktop files' texts (public for tests).
    std::string linkHandlerEntry() const;
    std::string autostartEntry() const;
    std::string linkLauncherScript() const;
    // `list` with a default for every scheme that has none in [Default Applications].
    static std::string withSchemeDefaults(const std::string& list);

private:
    std::string executable_;
    std::string exec_;
};

}  // namespace platform::linux_desktop
