#pragma once
// The switcher as the program runs it: the Cmd-Tab session, the window inventory and
// tracker, the quit guard, the thumbnails and the panel, with the queues their background
// work runs on. The quit guard and the session are stages of the keyboard hub, added here and
// taken away when the runtime goes. The queues are drained before the objects go, so no
// background job outlives what it uses.
#include <functional>
#include <memory>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "keyboard/KeyboardHub.h"
#include "settings/MenuRows.h"
#include "switcher/QuitGuard.h"
#include "switcher/QuitGuardKeys.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/SwitcherSession.h"
#include "switcher/Thumbnails.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

namespace switcher {

// The platform interfaces the switcher uses.
struct SwitcherNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Apps& apps;
    platform::Windows& windows;
    platform::Screens& screens;
    platform::KeyboardTap* keyboardTap = nullptr;          // absent: no Cmd-Tab
    platform::PointerWatch* pointer = nullptr;             // absent: a click outside the panel goes unseen
    platform::WorkspaceEvents* workspaceEvents = nullptr;  // absent: activations and desktop changes go unseen
    platform::SessionEvents* sessionEvents = nullptr;      // absent: sleep and lock go unseen
    platform::WindowCapture* windowCapture = nullptr;      // absent: no thumbnails
    platform::AppIcons* appIcons = nullptr;                // absent: icons from the theme by identifier
    platform::SelfLauncher* selfLauncher = nullptr;        // absent: no relaunch after a thumbnail change
    platform::MemoryPressure* memoryPressure = nullptr;    // absent: thumbnails stay cached under pressure
    // Tests run the queues' jobs at once, on the calling thread.
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
};

class SwitcherRuntime {
public:
    // `quitProgram` ends the program (the quit guard's Cmd-Q on Brisklet itself, the relaunch).
    SwitcherRuntime(SwitcherNeeds needs, keyboard::KeyboardHub& keyboard, std::function<void()> quitProgram);
    ~SwitcherRuntime();
    SwitcherRuntime(const SwitcherRuntime&) = delete;
    SwitcherRuntime& operator=(const SwitcherRuntime&) = delete;

    // The Qt panel and quit-guard capsule, made by the program once it has an application.
    void attachViews(std::unique_ptr<PanelView> panelView, std::unique_ptr<CapsuleView> capsuleView);
    // The switcher's rows of the tray menu: its thumbnails (or its return), the capture repair
    // rows and the quit guard; taken away when the runtime goes.
    void addMenuRows(settings::MenuRows& rows);
    // Whether windows may be captured for thumbnails (no capture interface: nothing to ask).
    bool captureAllowed() const { return !needs_.windowCapture || needs_.windowCapture->accessGranted(); }
    // Quits and starts again, so that newly granted window capture reaches the thumbnails.
    void relaunchForThumbnails();
    // Gives the system its own window-switching keys back (at quit).
    void restoreSystemSwitcherHotKeys();

private:
    SwitcherNeeds needs_;
    keyboard::KeyboardHub& keyboard_;
    std::function<void()> quitProgram_;
    settings::MenuRows* menuRows_ = nullptr;

public:
    base::SerialQueue refreshQueue;
    base::SerialQueue axQueue;
    base::SerialQueue captureQueue;
    base::SerialQueue focusQueue;
    WindowInventory inventory;
    WindowTracker tracker;
    QuitGuard quitGuard;
    Thumbnails thumbnails;
    SwitcherPanel panel;
    QuitGuardKeys quitGuardKeys;
    SwitcherSession session;

private:
    std::unique_ptr<PanelView> panelView_;
    std::unique_ptr<CapsuleView> capsuleView_;
    std::function<void()> unobserve_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace switcher
