#include "platform/sim/SimWorld.h"

#include <algorithm>
#include <stdexcept>

namespace platform::sim {

namespace {
base::Rect rectFrom(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 4) throw std::invalid_argument("a rectangle is [x, y, width, height]");
    return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

ActivationPolicy policyFrom(const std::string& text) {
    if (text == "regular") return ActivationPolicy::Regular;
    if (text == "accessory") return ActivationPolicy::Accessory;
    if (text == "background") return ActivationPolicy::Background;
    throw std::invalid_argument("policy must be regular, accessory or background");
}
}  // namespace

RunningApp& SimWorld::addApp(Pid pid, std::string bundleId, std::string name, ActivationPolicy policy) {
    apps.push_back({pid, std::move(bundleId), std::move(name), policy, false});
    return apps.back();
}

WindowInfo& SimWorld::addWindow(WindowId id, Pid pid, std::string title, base::Rect frame) {
    windows.push_back({id, pid, std::move(title), frame, false, true, currentDesktop});
    return windows.back();
}

Screen& SimWorld::addScreen(base::Rect frame, base::Rect visibleFrame) {
    auto id = static_cast<std::uint32_t>(screens.size() + 1);
    screens.push_back({id, "Sim-" + std::to_string(id), frame, visibleFrame, 1});
    return screens.back();
}

RunningApp* SimWorld::findApp(Pid pid) {
    auto it = std::ranges::find(apps, pid, &RunningApp::pid);
    return it == apps.end() ? nullptr : &*it;
}

WindowInfo* SimWorld::findWindow(WindowId id) {
    auto it = std::ranges::find(windows, id, &WindowInfo::id);
    return it == windows.end() ? nullptr : &*it;
}

void SimWorld::raise(WindowId id) {
    auto it = std::ranges::find(windows, id, &WindowInfo::id);
    if (it == windows.end()) return;
    std::rotate(windows.begin(), it, it + 1);
}

SimWorld SimWorld::basic() {
    SimWorld w;
    w.addScreen({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
    return w;
}

SimWorld SimWorld::fromJson(const nlohmann::json& s) {
    if (!s.is_object()) throw std::invalid_argument("the state must be a JSON object");
    SimWorld w;
    w.trusted = s.value("trusted", true);
    w.assistive = s.value("assistive", false);
    w.currentDesktop = s.value("currentDesktop", 0);
    for (auto& j : s.value("screens", nlohmann::json::array())) {
        auto frame = rectFrom(j.at("frame"));
        auto& screen = w.addScreen(frame, j.contains("visibleFrame") ? rectFrom(j["visibleFrame"]) : frame);
        if (j.contains("name")) screen.name = j["name"].get<std::string>();
        screen.scale = j.value("scale", 1.0);
    }
    if (w.screens.empty()) w.addScreen({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
    for (auto& j : s.value("apps", nlohmann::json::array())) {
        auto& app = w.addApp(j.at("pid").get<Pid>(), j.value("bundleId", ""), j.value("name", ""),
                             policyFrom(j.value("policy", "regular")));
        app.hidden = j.value("hidden", false);
        if (j.value("unresponsive", false)) w.unresponsive.push_back(app.pid);
        if (j.contains("enhancedInterface")) w.enhancedInterface[app.pid] = j["enhancedInterface"].get<bool>();
    }
    for (auto& j : s.value("windows", nlohmann::json::array())) {
        auto& win = w.addWindow(j.at("id").get<WindowId>(), j.at("pid").get<Pid>(), j.value("title", ""),
                                rectFrom(j.at("frame")));
        win.minimized = j.value("minimized", false);
        if (auto kind = j.value("kind", std::string("standard")); kind == "dialog")
            win.kind = WindowKind::Dialog;
        else if (kind == "other")
            win.kind = WindowKind::Other;
        win.desktop = j.value("desktop", w.currentDesktop);
        if (j.contains("fullScreen") || j.contains("subrole") || j.contains("movable") || j.contains("resizable")) {
            WindowTraits t;
            t.fullScreen = j.value("fullScreen", false);
            t.subrole = j.value("subrole", t.subrole);
            t.positionSettable = j.value("movable", true);
            t.sizeSettable = j.value("resizable", true);
            w.windowTraits[win.id] = t;
        }
        win.onCurrentDesktop = win.desktop == -1 || win.desktop == w.currentDesktop;
    }
    if (s.contains("front") && !s["front"].is_null()) w.front = s["front"].get<Pid>();
    return w;
}

}  // namespace platform::sim
