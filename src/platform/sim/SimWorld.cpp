/*
 * Builds and searches the in-memory desktop that the simulated interfaces share. A desktop can be
 * put together with the add methods, taken ready-made, or read from JSON. Reading wraps each JSON
 * value with its path, so that checks of type and range can throw an error naming the exact field.
 * The world is filled in a fixed order, as windows depend on the current desktop, and is returned
 * only once all of it has been read.
 */
#include "platform/sim/SimWorld.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace platform::sim {

namespace {
// Reads one field of the state file; every refusal names the field ("windows[2].pid").
class Field {
public:
    // Keeps a reference to the JSON value, not a copy, so the parsed document must outlive every
    // Field made from it.
    Field(const nlohmann::json& value, std::string path) : value_(value), path_(std::move(path)) {}

    const nlohmann::json& json() const { return value_; }
    const std::string& path() const { return path_; }
    [[noreturn]] void refuse(const std::string& what) const {
        // The top level has an empty path and is called "the state" in the message.
        throw std::invalid_argument((path_.empty() ? std::string("the state") : path_) + " must be " + what);
    }

    // An explicit null counts as absent, so optional fields set to null take their fallback.
    bool has(const char* key) const { return value_.contains(key) && !value_[key].is_null(); }
    Field at(const char* key) const {
        // Checked first because indexing a const JSON object with a key it lacks is undefined. A
        // value that is not an object contains no keys, so it ends here as well.
        if (!value_.contains(key)) throw std::invalid_argument(join(key) + " is missing");
        return {value_[key], join(key)};
    }
    Field element(std::size_t index) const { return {value_[index], path_ + "[" + std::to_string(index) + "]"}; }

    // The elements of an optional list under `key`.
    std::vector<Field> list(const char* key) const {
        std::vector<Field> out;
        if (!has(key)) return out;
        auto field = at(key);
        if (!field.value_.is_array()) field.refuse("a list");
        // Each element carries its index in its path, so an error in the third window reads
        // "windows[2]" and then the key.
        for (std::size_t i = 0; i < field.value_.size(); ++i) out.push_back(field.element(i));
        return out;
    }

    bool flag(const char* key, bool fallback) const {
        if (!has(key)) return fallback;
        auto f = at(key);
        if (!f.value_.is_boolean()) f.refuse("true or false");
        return f.value_.get<bool>();
    }
    std::string text(const char* key, std::string fallback) const {
        if (!has(key)) return fallback;
        auto f = at(key);
        if (!f.value_.is_string()) f.refuse("a text");
        return f.value_.get<std::string>();
    }
    double number() const {
        if (!value_.is_number()) refuse("a number");
        return value_.get<double>();
    }
    // A whole number in [low, high]; checked before converting, since converting a number
    // out of the type's range is undefined.
    std::int64_t whole(std::int64_t low, std::int64_t high) const {
        auto range = "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        // The library stores non-negative integers parsed from text as unsigned. Comparing as
        // unsigned refuses values above the signed range, which would turn negative if converted
        // first; high must therefore not be negative.
        if (value_.is_number_unsigned()) {
            auto u = value_.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(high)) refuse(range);
            return static_cast<std::int64_t>(u);
        }
        // Negative integers arrive here, such as the -1 a window's desktop may have.
        if (value_.is_number_integer()) {
            auto i = value_.get<std::int64_t>();
            if (i < low || i > high) refuse(range);
            return i;
        }
        if (value_.is_number_float()) {
            double d = value_.get<double>();
            // Written as a negated range test so that NaN, which fails every comparison, is
            // refused too. 3.0 passes as 3, while 3.5 differs from its truncated value and is
            // refused.
            if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || d != std::trunc(d)) refuse(range);
            return static_cast<std::int64_t>(d);
        }
        refuse(range);
    }

private:
    std::string join(const char* key) const { return path_.empty() ? key : path_ + "." + key; }

    const nlohmann::json& value_;
    std::string path_;
};

constexpr std::int64_t kMaxPid = std::numeric_limits<Pid>::max();
constexpr std::int64_t kMaxDesktop = 1 << 20;
// Window ids are whole numbers a double holds exactly.
constexpr std::int64_t kMaxWindowId = std::int64_t{1} << 53;

base::Rect rectFrom(const Field& f) {
    // The count must be exactly four; each element is then checked to be a number under its own
    // path, such as "windows[0].frame[2]".
    if (!f.json().is_array() || f.json().size() != 4) f.refuse("a rectangle [x, y, width, height]");
    return {f.element(0).number(), f.element(1).number(), f.element(2).number(), f.element(3).number()};
}

ActivationPolicy policyFrom(const Field& app) {
    auto text = app.text("policy", "regular");
    if (text == "regular") return ActivationPolicy::Regular;
    if (text == "accessory") return ActivationPolicy::Accessory;
    if (text == "background") return ActivationPolicy::Background;
    // Reached only when the key is present, since a missing policy reads as "regular", so at()
    // finds the field to name.
    app.at("policy").refuse("regular, accessory or background");
}

Pid pidFrom(const Field& f) { return static_cast<Pid>(f.whole(1, kMaxPid)); }
}  // namespace

// The reference returned points into the vector, and adding another application may move it. The
// same holds for addWindow and addScreen.
RunningApp& SimWorld::addApp(Pid pid, std::string bundleId, std::string name, ActivationPolicy policy) {
    apps.push_back({pid, std::move(bundleId), std::move(name), policy, false});
    return apps.back();
}

WindowInfo& SimWorld::addWindow(WindowId id, Pid pid, std::string title, base::Rect frame) {
    // A new window starts visible on the desktop that is current now; changing currentDesktop
    // afterwards does not update it.
    windows.push_back({id, pid, std::move(title), frame, false, true, currentDesktop});
    return windows.back();
}

Screen& SimWorld::addScreen(base::Rect frame, base::Rect visibleFrame) {
    // Ids follow the number of screens, starting at 1, so the first screen is named "Sim-1".
    auto id = static_cast<std::uint32_t>(screens.size() + 1);
    screens.push_back({id, "Sim-" + std::to_string(id), frame, visibleFrame, 1});
    return screens.back();
}

RunningApp* SimWorld::findApp(Pid pid) {
    auto it = std::ranges::find(apps, pid, &RunningApp::pid);
    return it == apps.end() ? nullptr : &*it;
}

// The pointer is null for an unknown id, and otherwise holds only until the window list is
// reordered, added to or removed from.
WindowInfo* SimWorld::findWindow(WindowId id) {
    auto it = std::ranges::find(windows, id, &WindowInfo::id);
    return it == windows.end() ? nullptr : &*it;
}

void SimWorld::raise(WindowId id) {
    auto it = std::ranges::find(windows, id, &WindowInfo::id);
    if (it == windows.end()) return;
    // Moves the window to the front and shifts those before it back by one, keeping their order:
    // raising C in A, B, C, D gives C, A, B, D.
    std::rotate(windows.begin(), it, it + 1);
}

SimWorld SimWorld::basic() {
    SimWorld w;
    w.addScreen({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
    return w;
}

SimWorld SimWorld::fromJson(const nlohmann::json& state) {
    Field s(state, "");
    if (!state.is_object()) s.refuse("a JSON object");
    SimWorld w;
    w.trusted = s.flag("trusted", true);
    w.assistive = s.flag("assistive", false);
    // Read before the windows, which use it as their default desktop and to decide whether they
    // are visible.
    if (s.has("currentDesktop")) w.currentDesktop = static_cast<int>(s.at("currentDesktop").whole(0, kMaxDesktop));
    for (auto& j : s.list("screens")) {
        auto frame = rectFrom(j.at("frame"));
        // Without a visible frame the whole screen counts as usable.
        auto& screen = w.addScreen(frame, j.has("visibleFrame") ? rectFrom(j.at("visibleFrame")) : frame);
        screen.name = j.text("name", screen.name);
        if (j.has("scale")) screen.scale = j.at("scale").number();
    }
    // A state that lists no screens gets the same single screen as basic().
    if (w.screens.empty()) w.addScreen({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
    for (auto& j : s.list("apps")) {
        auto& app = w.addApp(pidFrom(j.at("pid")), j.text("bundleId", ""), j.text("name", ""), policyFrom(j));
        app.hidden = j.flag("hidden", false);
        if (j.flag("unresponsive", false)) w.unresponsive.push_back(app.pid);
        // The entry is made only when the field is given, even if false: having one is what marks
        // the application as offering the setting.
        if (j.has("enhancedInterface")) w.enhancedInterface[app.pid] = j.flag("enhancedInterface", false);
    }
    for (auto& j : s.list("windows")) {
        auto& win = w.addWindow(static_cast<WindowId>(j.at("id").whole(0, kMaxWindowId)), pidFrom(j.at("pid")),
                                j.text("title", ""), rectFrom(j.at("frame")));
        win.minimized = j.flag("minimized", false);
        if (auto kind = j.text("kind", "standard"); kind == "dialog")
            win.kind = WindowKind::Dialog;
        else if (kind == "other")
            win.kind = WindowKind::Other;
        else if (kind != "standard")
            j.at("kind").refuse("standard, dialog or other");
        // -1 puts the window on all desktops, and a missing value puts it on the current one.
        win.desktop = j.has("desktop") ? static_cast<int>(j.at("desktop").whole(-1, kMaxDesktop)) : w.currentDesktop;
        // Traits are stored only if the state gives one of these fields. A stored entry replaces
        // what SimWindows::traits would work out from the kind, so fields left out take the
        // fallbacks here.
        if (j.has("fullScreen") || j.has("role") || j.has("movable") || j.has("resizable")) {
            WindowTraits t;
            t.fullScreen = j.flag("fullScreen", false);
            if (auto role = j.text("role", "standard"); role == "dialog")
                t.role = WindowRole::dialog;
            else if (role == "attachedDialog")
                t.role = WindowRole::attachedDialog;
            else if (role == "popup")
                t.role = WindowRole::popup;
            else if (role != "standard")
                j.at("role").refuse("standard, dialog, attachedDialog or popup");
            t.positionSettable = j.flag("movable", true);
            t.sizeSettable = j.flag("resizable", true);
            w.windowTraits[win.id] = t;
        }
        // Worked out again because addWindow assumed the current desktop, and the window's own
        // desktop is known only now.
        win.onCurrentDesktop = win.desktop == -1 || win.desktop == w.currentDesktop;
    }
    // The front application need not be among the listed ones; only the number is checked.
    if (s.has("front")) w.front = pidFrom(s.at("front"));
    return w;
}

}  // namespace platform::sim
