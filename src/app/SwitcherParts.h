#pragma once
// The keyboard hub, the switcher and the quit guard as the running program holds them.
#include <functional>
#include <memory>

#include "settings/ShortcutDispatcher.h"
#include "switcher/QuitGuard.h"
#include "switcher/Switcher.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/Thumbnails.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

namespace app {

struct SwitcherParts {
    SwitcherParts(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop)
        : inventory(scheduler, desktop),
          tracker(scheduler, desktop, inventory),
          quitGuard(scheduler, defaults, desktop),
          thumbnails(scheduler, defaults, desktop),
          panel(defaults, desktop, &thumbnails),
          hub(scheduler, defaults, desktop, inventory, tracker, quitGuard, panel) {}
    ~SwitcherParts() {
        if (unobserve) unobserve();
        hub.stop();
        quitGuard.hud().setView(nullptr);
    }

    switcher::WindowInventory inventory;
    switcher::WindowTracker tracker;
    switcher::QuitGuard quitGuard;
    switcher::Thumbnails thumbnails;
    switcher::SwitcherPanel panel;
    switcher::Switcher hub;
    settings::ModifierGesture gesture;
    std::unique_ptr<switcher::PanelView> panelView;
    std::unique_ptr<switcher::CapsuleView> capsuleView;
    // Forgets the observers of the settings this holds (they outlive it).
    std::function<void()> unobserve;
};

}  // namespace app
