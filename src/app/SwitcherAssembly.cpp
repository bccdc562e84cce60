// The keyboard hub joins the program: it routes keys to the shortcut dispatcher (dictation
// and clipboard history are seams until they are part of the build), runs the Cmd-Tab
// switcher and the quit guard, and follows the shortcut recorder.
#include "app/Assembly.h"
#include "app/SwitcherParts.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/SettingsViews.h"
#include "switcher/ui/SwitcherViews.h"

namespace app {

// Creates the parts first, then connects them to the settings and the scheduler. The settings must
// already exist, because their bindings are read before this returns. Starting the hub is a
// separate call, startKeyboardHub.
void Assembly::wireSwitcher() {
    switcher_ = std::make_unique<SwitcherParts>(scheduler_, defaults_, desktop_);
    auto& parts = *switcher_;
    parts.panelView = switcher::ui::makePanelView(parts.panel);
    parts.capsuleView = switcher::ui::makeCapsuleView();
    // The guard's display gets a plain pointer while the parts own the view, so their destructor
    // detaches it before the view is destroyed.
    parts.quitGuard.hud().setView(parts.capsuleView.get());
    parts.quitGuard.quitProgram = [this] { quitApplication(); };
    parts.tracker.purgeThumbnails = [this](platform::Pid pid) { switcher_->thumbnails.purge(pid); };

    auto& routes = parts.hub.routes;
    // The hub and the settings use separate types for a key with its modifiers, so chords are
    // converted on the way in, and gesture results are converted back below.
    auto shortcut = [](const switcher::Chord& c) { return settings::Shortcut{c.key, c.mask}; };
    routes.dispatch = [this, shortcut](const switcher::Chord& c, bool repeating) {
        return settings_->dispatcher.dispatch(shortcut(c), repeating);
    };
    routes.boundAction = [this, shortcut](const switcher::Chord& c) {
        return settings_->dispatcher.boundAction(shortcut(c));
    };
    routes.hasModifierBindings = [this] { return settings_->dispatcher.hasModifierBindings(); };
    routes.gestureUpdate = [this](platform::KeyCode code, platform::ModifierFlags flags,
                                  double time) -> std::optional<switcher::Chord> {
        auto s = switcher_->gesture.update(code, flags, time);
        if (!s) return std::nullopt;
        return switcher::Chord{s->key, s->mask};
    };
    routes.gestureReset = [this] { switcher_->gesture.reset(); };

    settings_->recorder.setHubRecording = [this](bool on) { switcher_->hub.setRecordingShortcut(on); };

    // Where keys must be grabbed to be seen (X11), the bound shortcuts and Cmd-Q are.
    auto offerBindings = [this] {
        std::vector<platform::KeyChord> keys;
        // Double taps are left out, as the list carries only a key with a mask. It is rebuilt in
        // full on every call.
        for (auto& [shortcut, action] : settings_->preferences.bindings())
            if (!shortcut.isDoubleTap())
                keys.push_back({static_cast<platform::KeyCode>(shortcut.key), shortcut.mask});
        switcher_->hub.setGlobalKeys(std::move(keys));
    };
    // The first offer is made here so that the hub has its keys without waiting for a preference
    // change.
    offerBindings();
    auto preferencesObserver = settings_->preferences.observe(offerBindings);
    auto defaultsObserver = defaults_.observe([this](const std::string& key) {
        // The refresh is posted, not run inside the notification. It may therefore run after the
        // parts are gone, which is why switcher_ is tested.
        if (key == "blockCmdQ")
            scheduler_.post([this] {
                if (switcher_) switcher_->hub.refreshOfferedKeys();
            });
    });
    // Called first in the parts' destructor, so the settings and defaults must still exist when
    // the parts are destroyed.
    parts.unobserve = [this, preferencesObserver, defaultsObserver] {
        settings_->preferences.unobserve(preferencesObserver);
        defaults_.unobserve(defaultsObserver);
    };
    settings_->recorder.switcherActive = [this] { return switcher_->hub.active(); };
    settings_->recorder.endSwitcherSession = [this] { switcher_->hub.end(); };
}

// This and the hub calls below go through switcher_, so wireSwitcher has to come first.
bool Assembly::keyboardHubHasTap() { return switcher_->hub.hasTap(); }

void Assembly::reenableKeyboardTap() { switcher_->hub.reenableTap(); }

void Assembly::startKeyboardHub() { switcher_->hub.start(); }

void Assembly::stopKeyboardHub() { switcher_->hub.stop(); }

void Assembly::syncSecureInput(bool force) { switcher_->hub.syncSecureInput(force); }

// Goes to the desktop's tap directly, so it works without the switcher parts, and does nothing
// where there is no tap.
void Assembly::restoreSystemSwitcherHotKeys() {
    if (desktop_.keyboardTap) desktop_.keyboardTap->enableSystemSwitcherHotKeys();
}

switcher::Switcher& Assembly::keyboardHub() { return switcher_->hub; }

switcher::QuitGuard& Assembly::quitGuard() { return switcher_->quitGuard; }

switcher::Thumbnails& Assembly::thumbnails() { return switcher_->thumbnails; }

void Assembly::relaunchForThumbnails() {
    // The relaunch is handed the program's normal way of quitting as a callback.
    switcher_->thumbnails.relaunchApp([this] { quitApplication(); });
}

void Assembly::showQuitGuardExclusions() {
    switcher::ui::showQuitGuardExclusions(settingsViews_->details(), switcher_->quitGuard, desktop_);
}

}  // namespace app
