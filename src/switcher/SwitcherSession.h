#pragma once
// The Cmd-Tab switching session, as the last stage of the keyboard hub.
//
// Outside a session it takes Cmd-Tab and Cmd-Shift-Tab while the switcher is ours: the
// switcher setting is on, the user trusts the program and no password field holds secure
// input; otherwise Cmd-Tab goes to the system's own switcher.
//
// A session lists the windows in most-recent order, preselects the likely target, shows the
// panel after the chosen delay, moves the selection, acts on the selected entry (quit,
// close, hide, minimize) and ends by switching (Command released, Return, Space, a click)
// or without switching (Esc, a click elsewhere, sleep, lock, a desktop change). While it
// runs it holds the keyboard: every key belongs to it.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "keyboard/KeyboardHub.h"
#include "platform/Apps.h"
#include "platform/KeyboardTap.h"
#include "platform/PointerWatch.h"
#include "platform/SessionEvents.h"
#include "platform/Windows.h"
#include "platform/WorkspaceEvents.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

namespace switcher {

class SwitcherSession : public keyboard::KeyStage {
public:
    // The platform interfaces the session uses.
    struct Needs {
        platform::Apps& apps;
        platform::Windows& windows;
        // Absent: Command cannot be seen held and the keyboard is never held for the session.
        platform::KeyboardTap* keyboardTap = nullptr;
        // Absent: a click outside the panel does not end the session.
        platform::PointerWatch* pointer = nullptr;
        // Absent: a desktop change, sleep or lock reported as a workspace event does not end it.
        platform::WorkspaceEvents* workspaceEvents = nullptr;
        // Absent: sleep, lock and user switches reported by the session do not end it.
        platform::SessionEvents* sessionEvents = nullptr;
    };

    SwitcherSession(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs,
                    keyboard::KeyboardHub& hub, WindowInventory& inventory, WindowTracker& tracker,
                    QuitGuard& quitGuard, SwitcherPanel& panel);
    ~SwitcherSession() override;
    SwitcherSession(const SwitcherSession&) = delete;
    SwitcherSession& operator=(const SwitcherSession&) = delete;

    // Runs a focus or window action off the main thread (a global queue by default).
    std::function<void(std::function<void()>)> runInBackground;

    // Follows whether Cmd-Tab is ours (trust, secure input, the switcher setting); without
    // trust the hub stops. `force` re-offers the keys even when nothing changed.
    void syncSecureInput(bool force);
    bool nativeFallbackActive() const { return nativeFallbackActive_; }

    // The hub's stage.
    bool keyDown(const platform::KeyEvent& e) override;
    bool keyUp(const platform::KeyEvent&) override { return active_; }
    void flagsChanged(const platform::KeyEvent& e) override;
    void hookInstalled() override;
    void hubStopping() override;
    void hookRestored(platform::ModifierFlags flags) override;
    void recordingStarted() override;
    void addOfferedKeys(std::vector<platform::KeyChord>& keys) const override;
    bool holdsKeyboard() const override { return active_; }

    void begin(bool backward);
    void show();
    void move(int amount, bool rows);
    static int nextGridIndex(int selected, int deltaRows, int columns, int count);
    void commit();
    void end();
    void quitSelectedApp();
    void closeSelectedWindow();
    void toggleHideSelectedApp();
    void toggleMinimizeSelectedWindow();
    void observeSessionEvents();

    bool active() const { return active_; }
    const std::vector<WindowItem>& items() const { return items_; }
    int selected() const { return selected_; }
    bool showPending() const { return showTask_.pending(); }

private:
    bool sessionKey(const platform::KeyEvent& e);
    bool commandHeld() const;
    bool useSwitcher() const;
    void installOutsideClickMonitor();
    void removeOutsideClickMonitor();
    void refreshLivePanelAfterMutation();
    void scheduleDelayedCacheRefresh(const std::set<Pid>& pids);
    void onSessionEvent(const platform::WorkspaceEvent& e);
    void background(std::function<void()> work);

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    Needs needs_;
    keyboard::KeyboardHub& hub_;
    WindowInventory& inventory_;
    WindowTracker& tracker_;
    QuitGuard& quitGuard_;
    SwitcherPanel& panel_;

    std::vector<WindowItem> items_;
    int selected_ = 0;
    bool active_ = false;
    base::ScheduledTask showTask_;
    std::optional<platform::PointerWatch::Token> outsideClickMonitor_;
    bool sessionObserversInstalled_ = false;
    std::optional<platform::WorkspaceEvents::Token> sessionObserverToken_;
    std::optional<platform::SessionEvents::Token> sessionEventsToken_;
    bool nativeFallbackActive_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The name of the application holding secure keyboard input: "an app" when it cannot be
// named; absent while secure input is off or there is no keyboard hook to ask.
std::optional<std::string> secureInputHolderName(platform::KeyboardTap* tap, platform::Apps& apps);

}  // namespace switcher
