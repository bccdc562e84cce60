#include "switcher/SwitcherRuntime.h"

#include "settings/QuitGuardSettings.h"
#include "settings/SettingsRuntime.h"

namespace switcher {

SwitcherNeeds SwitcherNeeds::from(base::Scheduler& scheduler, base::Defaults& defaults,
                                  const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .apps = *desktop.apps,
            .windows = *desktop.windows,
            .screens = *desktop.screens,
            .trust = desktop.trust,
            .keyboardTap = desktop.keyboardTap,
            .pointer = desktop.pointer,
            .workspaceEvents = desktop.workspaceEvents,
            .sessionEvents = desktop.sessionEvents,
            .windowCapture = desktop.windowCapture,
            .appIcons = desktop.appIcons,
            .selfLauncher = desktop.selfLauncher,
            .memoryPressure = desktop.memoryPressure};
}

platform::Desktop SwitcherNeeds::desktop() const {
    platform::Desktop d;
    d.apps = &apps;
    d.windows = &windows;
    d.screens = &screens;
    d.trust = trust;
    d.keyboardTap = keyboardTap;
    d.pointer = pointer;
    d.workspaceEvents = workspaceEvents;
    d.sessionEvents = sessionEvents;
    d.windowCapture = windowCapture;
    d.appIcons = appIcons;
    d.selfLauncher = selfLauncher;
    d.memoryPressure = memoryPressure;
    return d;
}

SwitcherRuntime::SwitcherRuntime(SwitcherNeeds needs, settings::SettingsRuntime& settings,
                                 keyboard::KeyboardHub& keyboard, std::function<void()> quitProgram)
    : needs_(needs),
      settings_(settings),
      keyboard_(keyboard),
      quitProgram_(std::move(quitProgram)),
      refreshQueue("com.mossgrid.windows.refresh", needs.queueMode),
      axQueue("com.mossgrid.windows.ax", needs.queueMode),
      captureQueue("com.larkspin.thumbnails", needs.queueMode),
      focusQueue("larkspin.switcher.focus", needs.queueMode),
      inventory(needs.scheduler, needs.desktop(), refreshQueue),
      tracker(needs.scheduler, needs.desktop(), inventory, axQueue),
      quitGuard(needs.scheduler, needs.defaults, needs.desktop()),
      thumbnails(needs.scheduler, needs.defaults, needs.desktop(), captureQueue),
      panel(needs.defaults, needs.desktop(), &thumbnails),
      quitGuardKeys(quitGuard),
      session(needs.scheduler, needs.defaults, needs.desktop(), keyboard, inventory, tracker, quitGuard, panel) {
    session.runInBackground = [this](std::function<void()> work) { focusQueue.async(std::move(work)); };
    quitGuard.quitProgram = [this] {
        if (quitProgram_) quitProgram_();
    };
    tracker.purgeThumbnails = [this](platform::Pid pid) { thumbnails.purge(pid); };
    keyboard.add(keyboard::Stage::quitGuard, quitGuardKeys);
    keyboard.add(keyboard::Stage::switcher, session);

    settings.recorder.switcherActive = [this] { return session.active(); };
    settings.recorder.endSwitcherSession = [this] { session.end(); };

    // Where keys must be grabbed to be seen (X11), Cmd-Q is while the guard is on.
    auto defaultsObserver = needs.defaults.observe([this, alive = std::weak_ptr(alive_)](const std::string& key) {
        if (key != settings::kBlockCmdQ.key) return;
        needs_.scheduler.post([this, alive] {
            if (alive.lock()) keyboard_.refreshOfferedKeys();
        });
    });
    unobserve_ = [this, defaultsObserver] { needs_.defaults.unobserve(defaultsObserver); };
}

SwitcherRuntime::~SwitcherRuntime() {
    alive_.reset();
    unobserve_();
    settings_.recorder.switcherActive = nullptr;
    settings_.recorder.endSwitcherSession = nullptr;
    // The hub outlives this runtime: the session ends and both stages leave it.
    session.hubStopping();
    quitGuard.reset();
    keyboard_.remove(session);
    keyboard_.remove(quitGuardKeys);
    quitGuard.hud().setView(nullptr);
    // Background jobs may still be queued; they finish before their objects go.
    for (auto* queue : {&focusQueue, &captureQueue, &axQueue, &refreshQueue}) queue->drain();
}

void SwitcherRuntime::attachViews(std::unique_ptr<PanelView> panelView, std::unique_ptr<CapsuleView> capsuleView) {
    panelView_ = std::move(panelView);
    capsuleView_ = std::move(capsuleView);
    quitGuard.hud().setView(capsuleView_.get());
}

void SwitcherRuntime::relaunchForThumbnails() {
    thumbnails.relaunchApp([this] {
        if (quitProgram_) quitProgram_();
    });
}

void SwitcherRuntime::restoreSystemSwitcherHotKeys() {
    if (needs_.keyboardTap) needs_.keyboardTap->enableSystemSwitcherHotKeys();
}

}  // namespace switcher
