/*
 * Builds the switcher's parts, wires them to each other and to the keyboard hub, and takes them
 * apart in an order that leaves no callback pointing at a dead object. Background work runs on
 * four serial queues owned here, which the destructor drains before the members go. Settings
 * changes and menu rows reach the parts through callbacks that capture this runtime, so the
 * destructor withdraws them first. alive_ covers jobs already posted to the scheduler, which
 * cannot be withdrawn.
 */
#include "switcher/SwitcherRuntime.h"

#include "settings/QuitGuardSettings.h"
#include "settings/WindowSettings.h"

namespace switcher {

// Members are initialised in the order the class declares them, whatever the order here. The
// queues must stay ahead of the inventory, tracker and thumbnails that receive them, and the
// session must stay behind the parts it refers to.
SwitcherRuntime::SwitcherRuntime(SwitcherNeeds needs, keyboard::KeyboardHub& keyboard,
                                 std::function<void()> quitProgram)
    : needs_(needs),
      keyboard_(keyboard),
      quitProgram_(std::move(quitProgram)),
      refreshQueue("com.mossgrid.windows.refresh", needs.queueMode),
      axQueue("com.mossgrid.windows.ax", needs.queueMode),
      captureQueue("com.larkspin.thumbnails", needs.queueMode),
      focusQueue("larkspin.switcher.focus", needs.queueMode),
      inventory(needs.scheduler, needs.apps, needs.windows, refreshQueue),
      tracker(needs.scheduler, needs.apps, needs.windows, needs.workspaceEvents, inventory, axQueue),
      quitGuard(needs.scheduler, needs.defaults,
                {.apps = needs.apps,
                 .screens = needs.screens,
                 .keyboardTap = needs.keyboardTap,
                 .pointer = needs.pointer}),
      thumbnails(needs.scheduler, needs.defaults,
                 {.screens = needs.screens,
                  .capture = needs.windowCapture,
                  .selfLauncher = needs.selfLauncher,
                  .memoryPressure = needs.memoryPressure},
                 captureQueue),
      panel(needs.defaults,
            {.screens = needs.screens,
             .pointer = needs.pointer,
             .capture = needs.windowCapture,
             .appIcons = needs.appIcons},
            &thumbnails),
      quitGuardKeys(quitGuard),
      session(needs.scheduler, needs.defaults,
              {.apps = needs.apps,
               .windows = needs.windows,
               .keyboardTap = needs.keyboardTap,
               .pointer = needs.pointer,
               .workspaceEvents = needs.workspaceEvents,
               .sessionEvents = needs.sessionEvents},
              keyboard, inventory, tracker, quitGuard, panel) {
    // Puts the session's window actions on the runtime's own queue rather than the shared named
    // one, so that the destructor can wait for them.
    session.runInBackground = [this](std::function<void()> work) { focusQueue.async(std::move(work)); };
    quitGuard.quitProgram = [this] {
        if (quitProgram_) quitProgram_();
    };
    tracker.purgeThumbnails = [this](platform::Pid pid) { thumbnails.purge(pid); };
    // The hub is given references to members, so both stages have to be removed again before the
    // members are destroyed.
    keyboard.add(keyboard::Stage::quitGuard, quitGuardKeys);
    keyboard.add(keyboard::Stage::switcher, session);

    // Where keys must be grabbed to be seen (X11), Cmd-Q is while the guard is on.
    auto defaultsObserver = needs.defaults.observe(settings::kBlockCmdQ, [this, alive = std::weak_ptr(alive_)] {
        // The refresh runs as a scheduler job of its own, not inside the settings notification.
        // The runtime may be gone by then, so the weak pointer is checked in the job before any
        // member is used.
        needs_.scheduler.post([this, alive] {
            if (alive.lock()) keyboard_.refreshOfferedKeys();
        });
    });
    // Keeps the observer's token inside a closure, so the destructor can unsubscribe without a
    // field for it.
    unobserve_ = [this, defaultsObserver] { needs_.defaults.unobserve(defaultsObserver); };
}

// The menu rows go first because their callbacks capture this. alive_ is dropped before
// unsubscribing, so a refresh already posted finds it expired and does nothing.
SwitcherRuntime::~SwitcherRuntime() {
    if (menuRows_) menuRows_->removeOwnedBy(this);
    alive_.reset();
    unobserve_();
    // The hub outlives this runtime: the session ends and both stages leave it.
    session.hubStopping();
    // Drops any quit press in progress while the guard and its stage still exist.
    quitGuard.reset();
    keyboard_.remove(session);
    keyboard_.remove(quitGuardKeys);
    // capsuleView_ is declared after quitGuard and is therefore destroyed before it; the HUD must
    // let go of the view while it still exists.
    quitGuard.hud().setView(nullptr);
    // Background jobs may still be queued; they finish before their objects go.
    for (auto* queue : {&focusQueue, &captureQueue, &axQueue, &refreshQueue}) queue->drain();
}

void SwitcherRuntime::attachViews(std::unique_ptr<PanelView> panelView, std::unique_ptr<CapsuleView> capsuleView) {
    panelView_ = std::move(panelView);
    capsuleView_ = std::move(capsuleView);
    // The HUD gets a plain pointer, while ownership stays with capsuleView_.
    quitGuard.hud().setView(capsuleView_.get());
}

// Registers rows whose text is worked out at each read, so they follow the settings and the
// capture grant. Passing this as owner lets the destructor remove them together.
void SwitcherRuntime::addMenuRows(settings::MenuRows& rows) {
    menuRows_ = &rows;
    using Text = settings::MenuRowText;
    auto& defaults = needs_.defaults;
    // True only when the switcher and its thumbnails are both on and capture is refused; the two
    // repair rows below give no text otherwise.
    auto needsAccess = [this, &defaults] {
        return defaults.get(settings::kUseSwitcher) && defaults.get(settings::kShowThumbnails) && !captureAllowed();
    };
    rows.add({.place = settings::MenuPlace::switcher,
              .read = [&defaults, needsAccess]() -> std::optional<Text> {
                  // This row has two roles: with the switcher off it offers to turn it on and has
                  // no check state, and with it on it toggles the thumbnails. The run callback
                  // tests the same setting, so text and action agree.
                  if (!defaults.get(settings::kUseSwitcher)) return Text{"Use Brisklet for Super+Tab", std::nullopt};
                  return Text{needsAccess() ? "Show thumbnails (needs the Composite extension)" : "Show thumbnails",
                              defaults.get(settings::kShowThumbnails)};
              },
              .run = [this, &defaults] {
                  if (defaults.get(settings::kUseSwitcher)) return thumbnails.toggle();
                  defaults.set(settings::kUseSwitcher, true);
                  // Lets the session act on the new setting now rather than at the next key event.
                  session.syncSecureInput(false);
              }},
             this);
    rows.add({.place = settings::MenuPlace::switcher,
              .read = [needsAccess]() -> std::optional<Text> {
                  if (!needsAccess()) return std::nullopt;
                  return Text{"Check Window Pictures Again", std::nullopt};
              },
              .run = [this] { thumbnails.requestScreenRecording(); }},
             this);
    rows.add({.place = settings::MenuPlace::switcher,
              .read = [needsAccess]() -> std::optional<Text> {
                  if (!needsAccess()) return std::nullopt;
                  return Text{"Relaunch Brisklet to apply thumbnails", std::nullopt};
              },
              .run = [this] { relaunchForThumbnails(); }},
             this);
    rows.add({.place = settings::MenuPlace::switcher,
              .read = [this] {
                  bool block = quitGuard.mode() == QuitGuard::Mode::block;
                  return std::optional<Text>(Text{block ? "Block Super+Q" : "Hold Super+Q to quit", quitGuard.isEnabled()});
              },
              .run = [this, &defaults] {
                  // The earlier state is read once, so the value written and the decision to reset
                  // rest on the same answer. Turning the guard off also resets a press it may be
                  // following.
                  bool was = quitGuard.isEnabled();
                  defaults.set(settings::kBlockCmdQ, !was);
                  if (was) quitGuard.reset();
                  if (quitGuard.onChange) quitGuard.onChange();
              }},
             this);
}

void SwitcherRuntime::relaunchForThumbnails() {
    // Quitting is passed in as a callback, so the thumbnails decide when in the relaunch the
    // program ends.
    thumbnails.relaunchApp([this] {
        if (quitProgram_) quitProgram_();
    });
}

void SwitcherRuntime::restoreSystemSwitcherHotKeys() {
    // Without a keyboard tap there is nothing to give back.
    if (needs_.keyboardTap) needs_.keyboardTap->enableSystemSwitcherHotKeys();
}

}  // namespace switcher
