#include "switcher/SwitcherRuntime.h"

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
    d.selfLauncher = selfLauncher;
    d.memoryPressure = memoryPressure;
    return d;
}

SwitcherRuntime::SwitcherRuntime(SwitcherNeeds needs, settings::SettingsRuntime& settings,
                                 std::function<void()> quitProgram)
    : needs_(needs),
      settings_(settings),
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
      hub(needs.scheduler, needs.defaults, needs.desktop(), inventory, tracker, quitGuard, panel) {
    hub.runInBackground = [this](std::function<void()> work) { focusQueue.async(std::move(work)); };
    quitGuard.quitProgram = [this] {
        if (quitProgram_) quitProgram_();
    };
    tracker.purgeThumbnails = [this](platform::Pid pid) { thumbnails.purge(pid); };

    auto& routes = hub.routes;
    auto shortcut = [](const Chord& c) { return settings::Shortcut{c.key, c.mask}; };
    auto& dispatcher = settings.dispatcher;
    routes.dispatch = [&dispatcher, shortcut](const Chord& c, bool repeating) {
        return dispatcher.dispatch(shortcut(c), repeating);
    };
    routes.boundAction = [&dispatcher, shortcut](const Chord& c) { return dispatcher.boundAction(shortcut(c)); };
    routes.hasModifierBindings = [&dispatcher] { return dispatcher.hasModifierBindings(); };
    routes.gestureUpdate = [this](platform::KeyCode code, platform::ModifierFlags flags,
                                  double time) -> std::optional<Chord> {
        auto s = gesture.update(code, flags, time);
        if (!s) return std::nullopt;
        return Chord{s->key, s->mask};
    };
    routes.gestureReset = [this] { gesture.reset(); };

    settings.recorder.setHubRecording = [this](bool on) { hub.setRecordingShortcut(on); };
    settings.recorder.switcherActive = [this] { return hub.active(); };
    settings.recorder.endSwitcherSession = [this] { hub.end(); };

    // Where keys must be grabbed to be seen (X11), the bound shortcuts and Cmd-Q are.
    offerBindings();
    auto preferencesObserver = settings.preferences.observe([this] { offerBindings(); });
    auto defaultsObserver = needs.defaults.observe([this, alive = std::weak_ptr(alive_)](const std::string& key) {
        if (key != "blockCmdQ") return;
        needs_.scheduler.post([this, alive] {
            if (alive.lock()) hub.refreshOfferedKeys();
        });
    });
    unobserve_ = [this, preferencesObserver, defaultsObserver] {
        settings_.preferences.unobserve(preferencesObserver);
        needs_.defaults.unobserve(defaultsObserver);
    };
}

SwitcherRuntime::~SwitcherRuntime() {
    alive_.reset();
    unobserve_();
    settings_.recorder.setHubRecording = nullptr;
    settings_.recorder.switcherActive = nullptr;
    settings_.recorder.endSwitcherSession = nullptr;
    hub.stop();
    quitGuard.hud().setView(nullptr);
    // Background jobs may still be queued; they finish before their objects go.
    for (auto* queue : {&focusQueue, &captureQueue, &axQueue, &refreshQueue}) queue->drain();
}

void SwitcherRuntime::offerBindings() {
    std::vector<platform::KeyChord> keys;
    for (auto& [shortcut, action] : settings_.preferences.bindings())
        if (!shortcut.isDoubleTap()) keys.push_back({static_cast<platform::KeyCode>(shortcut.key), shortcut.mask});
    hub.setGlobalKeys(std::move(keys));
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
