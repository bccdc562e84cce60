#pragma once
// The in-memory desktop: applications, windows, screens and the odd flag. The Sim*
// interfaces read and change it; tests set it up and inspect it directly.
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Apps.h"
#include "platform/Screens.h"
#include "platform/Windows.h"

namespace platform::sim {

struct SimWorld {
    bool trusted = true;
    bool assistive = false;
    Pid selfPid = 1;
    std::vector<Screen> screens;
    std::vector<RunningApp> apps;
    // Front to back; the first window of the front application is its focused one.
    std::vector<WindowInfo> windows;
    std::optional<Pid> front;
    int currentDesktop = 0;
    // Apps that ignore requests to move or resize beyond these limits (0 = none), so tests
    // can have a window refuse part of a resize.
    struct SizeLimit { WindowId id; base::Size min; base::Size max; };
    std::vector<SizeLimit> sizeLimits;
    std::vector<Pid> terminated;  // apps asked to quit, in order
    // Apps that do not answer when their windows are read with a time-out.
    std::vector<Pid> unresponsive;
    // Window snapping: windows that are not plain movable windows, the elements inside
    // windows (buttons, fields; frames relative to the window's top left; later entries lie
    // above earlier ones), and applications' enhanced interface with every write to it.
    std::map<WindowId, WindowTraits> windowTraits;
    struct Element { WindowId window; base::Rect frame; ElementRole role; };
    std::vector<Element> elements;
    std::map<Pid, bool> enhancedInterface;
    std::vector<std::pair<Pid, bool>> enhancedWrites;

    RunningApp& addApp(Pid pid, std::string bundleId, std::string name,
                       ActivationPolicy policy = ActivationPolicy::Regular);
    WindowInfo& addWindow(WindowId id, Pid pid, std::string title, base::Rect frame);
    Screen& addScreen(base::Rect frame, base::Rect visibleFrame);

    RunningApp* findApp(Pid pid);
    WindowInfo* findWindow(WindowId id);
    void raise(WindowId id);

    // The state file format of LARKSPIN_SIM_STATE (see README). Throws on a malformed file.
    static SimWorld fromJson(const nlohmann::json& state);
    // A small desktop with one 1920x1080 screen and nothing running.
    static SimWorld basic();
};

}  // namespace platform::sim
