#pragma once
// A switcher on the simulated desktop: every queue runs its jobs at once, timers wait for
// the manual scheduler.
#include "base/SerialQueue.h"
#include "support/TestDesktop.h"
#include "switcher/QuitGuard.h"
#include "switcher/Switcher.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/Thumbnails.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

namespace switcher_tests {

namespace key = platform::key;
namespace mod = platform::modifier;
using platform::Pid;
using platform::WindowId;

struct Rig : testing_support::TestDesktop {
    base::SerialQueue refreshQueue{"refresh", base::SerialQueue::Mode::Inline};
    base::SerialQueue axQueue{"ax", base::SerialQueue::Mode::Inline};
    base::SerialQueue captureQueue{"capture", base::SerialQueue::Mode::Inline};
    switcher::WindowInventory inventory{scheduler, desktop, refreshQueue};
    switcher::WindowTracker tracker{scheduler, desktop, inventory, axQueue};
    switcher::QuitGuard quitGuard{scheduler, defaults, desktop};
    switcher::Thumbnails thumbnails{scheduler, defaults, desktop, captureQueue};
    switcher::SwitcherPanel panel{defaults, desktop, &thumbnails};
    switcher::Switcher hub{scheduler, defaults, desktop, inventory, tracker, quitGuard, panel};
    platform::sim::SimKeyboardTap& tap = sim.keyboardTap;

    Rig() {
        hub.runInBackground = [](std::function<void()> work) { work(); };
        defaults.setBoolean("showThumbnails", false);
    }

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
        for (auto& i : hub.items()) out.push_back(i.windowID);
        return out;
    }
    std::vector<std::string> titles(const std::vector<switcher::WindowItem>& items) const {
        std::vector<std::string> out;
        for (auto& i : items) out.push_back(i.title);
        return out;
    }
};

}  // namespace switcher_tests
