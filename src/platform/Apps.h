#pragma once
// Running applications, as the desktop knows them.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

using Pid = pid_t;

// Regular applications have windows and a taskbar entry; accessory ones (like us) live in
// the tray; background ones show nothing.
enum class ActivationPolicy { Regular, Accessory, Background };

struct RunningApp {
    Pid pid = 0;
    std::string bundleId;  // desktop-file id without ".desktop", else the WM_CLASS class
    std::string name;      // the localized name; empty when unknown
    ActivationPolicy policy = ActivationPolicy::Regular;
    bool hidden = false;
    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

class Apps {
public:
    virtual ~Apps() = default;
    virtual std::vector<RunningApp> running() const = 0;
    virtual std::optional<RunningApp> app(Pid pid) const = 0;
    virtual std::optional<RunningApp> frontmost() const = 0;
    virtual Pid currentProcess() const = 0;

    virtual bool activate(Pid pid) = 0;
    virtual bool hide(Pid pid) = 0;
    virtual bool unhide(Pid pid) = 0;
    // Asks the application to quit (it may refuse or ask the user).
    virtual bool terminate(Pid pid) = 0;
};

}  // namespace platform
