#pragma once
// The switcher's runtime on the simulated desktop, made as the program makes it: every
// queue runs its jobs at once, timers wait for the manual scheduler.
#include "app/DesktopNeeds.h"
#include "keyboard/KeyboardRuntime.h"
#include "support/TestDesktop.h"
#include "switcher/SwitcherRuntime.h"

namespace switcher_tests {

namespace key = platform::key;
namespace mod = platform::modifier;
using platform::Pid;
using platform::WindowId;

struct Rig : testing_support::TestDesktop {
    static switcher::SwitcherNeeds inlineNeeds(TestDesktop& d) {
        auto needs = app::switcherNeeds(d.scheduler, d.defaults, d.desktop);
        needs.queueMode = base::SerialQueue::Mode::Inline;
        return needs;
    }

    keyboard::KeyboardRuntime keyboard{app::keyboardNeeds(scheduler, defaults, desktop)};
    keyboard::KeyboardHub& hub = keyboard.hub;
    int programQuits = 0;
    switcher::SwitcherRuntime runtime{inlineNeeds(*this), hub, [this] { ++programQuits; }};
    base::SerialQueue& refreshQueue = runtime.refreshQueue;
    switcher::WindowInventory& inventory = runtime.inventory;
    switcher::WindowTracker& tracker = runtime.tracker;
    switcher::QuitGuard& quitGuard = runtime.quitGuard;
    switcher::Thumbnails& thumbnails = runtime.thumbnails;
    switcher::SwitcherPanel& panel = runtime.panel;
    switcher::SwitcherSession& session = runtime.session;
    platform::sim::SimKeyboardTap& tap = sim.keyboardTap;

    Rig() { defaults.setBoolean("showThumbnails", false); }

    Pid addApp(Pid pid, std::string name, std::string bundle = {}) {
        world().addApp(pid, bundle.empty() ? "app." + std::to_string(pid) : bundle, std::move(name));
        return pid;
    }
    // Windows are added behind the ones already there (the list is front to back).
    platform::WindowInfo& addWindow(WindowId id, Pid pid, std::string title, double w = 800, double h = 600) {
        return world().addWindow(id, pid, std::move(title), {0, 0, w, h});
    }
    // Brings a window forward and tells the tracker, as the desktop would.
    void focusWindow(WindowId id) {
        Pid pid = world().findWindow(id)->pid;
        world().raise(id);
        world().front = pid;
        sim.workspaceEvents.announce({platform::WorkspaceEventKind::AppActivated, pid, 0});
        sim.workspaceEvents.announce({platform::WorkspaceEventKind::FocusedWindowChanged, pid, id});
        scheduler.runPending();
    }
    bool cmdTab(bool shift = false) { return tap.press(key::tab, mod::command | (shift ? mod::shift : 0)); }
    void releaseCommand() { tap.setFlags(0, key::command); }
    std::vector<WindowId> itemIds() const {
        std::vector<WindowId> out;
        for (auto& i : session.items()) out.push_back(i.windowID);
        return out;
    }
    std::vector<std::string> titles(const std::vector<switcher::WindowItem>& items) const {
        std::vector<std::string> out;
        for (auto& i : items) out.push_back(i.title);
        return out;
    }
};

}  // namespace switcher_tests
