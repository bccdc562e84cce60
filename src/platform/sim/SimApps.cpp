/*
 * Carries out application commands by editing the shared SimWorld, so other simulated interfaces
 * on that world see the result at once. Commands for an unknown process return false and change
 * nothing.
 */
#include "platform/sim/SimApps.h"

#include <algorithm>

namespace platform::sim {

std::optional<RunningApp> SimApps::app(Pid pid) const {
    if (auto* a = world_.findApp(pid)) return *a;
    return std::nullopt;
}

std::optional<RunningApp> SimApps::frontmost() const {
    if (!world_.front) return std::nullopt;
    // Looks the process up again, so a front pid without an application gives nothing.
    return app(*world_.front);
}

bool SimApps::activate(Pid pid) {
    auto* a = world_.findApp(pid);
    if (!a) return false;
    a->hidden = false;
    world_.front = pid;
    return true;
}

bool SimApps::hide(Pid pid) {
    auto* a = world_.findApp(pid);
    if (!a) return false;
    a->hidden = true;
    // No other application moves up; the front stays empty until something is activated.
    if (world_.front == pid) world_.front.reset();
    return true;
}

bool SimApps::unhide(Pid pid) {
    auto* a = world_.findApp(pid);
    if (!a) return false;
    // Unlike activate, this leaves the front application as it is.
    a->hidden = false;
    return true;
}

bool SimApps::terminate(Pid pid) {
    auto* a = world_.findApp(pid);
    if (!a) return false;
    world_.terminated.push_back(pid);
    std::erase_if(world_.windows, [pid](const WindowInfo& w) { return w.pid == pid; });
    std::erase_if(world_.apps, [pid](const RunningApp& r) { return r.pid == pid; });
    if (world_.front == pid) world_.front.reset();
    return true;
}

}  // namespace platform::sim
