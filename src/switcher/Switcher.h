#pragma once
// The keyboard hub and the Cmd-Tab switching session, two halves of one main-thread object.
//
// The hub owns the program's one keyboard hook and decides, for every key, who gets it and
// whether it is swallowed: outside a session a key down goes to dictation, the quit guard,
// the shortcut dispatcher, the copy hook and last to Cmd-Tab; inside a session every key
// belongs to the session. It also follows whether Cmd-Tab is ours at all (trust, secure
// input, the switcher setting) and repairs the hook when the system switches it off.
//
// A session lists the windows in most-recent order, preselects the likely target, shows the
// panel after the chosen delay, moves the selection, acts on the selected entry (quit,
// close, hide, minimize) and ends by switching (Command released, Return, Space, a click)
// or without switching (Esc, a click elsewhere, sleep, lock, a desktop change).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Desktop.h"
#include "switcher/QuitGuard.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

namespace switcher {

// A shortcut as the dispatcher knows it: a key with its four-modifier mask, or (negative
// key) a double tap of a modifier.
struct Chord {
    std::int64_t key = 0;
    std::uint64_t mask = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
};

// The other tools the hub offers keys to. Each is optional: an unset one declines.
struct KeyRoutes {
    // Dictation: its shortcut, Esc while recording; the key up of its shortcut.
    std::function<bool(KeyCode, ModifierFlags, bool isRepeat)> dictationKeyDown;
    std::function<bool(KeyCode)> dictationKeyUp;
    // While a hold-to-talk recording listens: the modifiers of its chord.
    std::function<std::optional<ModifierFlags>()> dictationHoldChord;
    std::function<void()> dictationFinish;
    std::function<void()> dictationToggleFromGesture;
    // The global shortcut dispatcher.
    std::function<bool(const Chord&, bool repeating)> dispatch;
    std::function<std::optional<std::string>(const Chord&)> boundAction;
    std::function<bool()> hasModifierBindings;
    // The modifier double-tap detector.
    std::function<std::optional<Chord>(KeyCode, ModifierFlags, double time)> gestureUpdate;
    std::function<void()> gestureReset;
    // Clipboard history is told a copy is under way; unset while the clipboard tool is off.
    std::function<void()> willCopy;
};

class Switcher {
public:
    Switcher(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, WindowInventory& inventory,
             WindowTracker& tracker, QuitGuard& quitGuard, SwitcherPanel& panel);
    ~Switcher();
    Switcher(const Switcher&) = delete;
    Switcher& operator=(const Switcher&) = delete;

    KeyRoutes routes;
    // Runs a focus or window action off the main thread (a global queue by default).
    std::function<void(std::function<void()>)> runInBackground;

    // Hub.
    void start();
    void stop();
    void syncSecureInput(bool force);
    bool hasTap() const { return tapInstalled_; }
    void reenableTap();
    // True to swallow.
    bool handle(const platform::KeyEvent& event);
    void tapDisabled();
    bool isRecordingShortcut = false;
    // While a shortcut is recorded every key passes, and no global shortcut is grabbed.
    void setRecordingShortcut(bool on);
    // The bound global shortcuts, offered to the hook before the front application.
    void setGlobalKeys(std::vector<platform::KeyChord> keys);
    // Re-reads what must be offered (after the quit guard was switched on or off).
    void refreshOfferedKeys();

    // Session.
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
    bool nativeFallbackActive() const { return nativeFallbackActive_; }
    const std::set<std::int64_t>& swallowedKeyUps() const { return swallowedKeyUps_; }
    bool showPending() const { return showTask_.pending(); }

private:
    bool keyDown(const platform::KeyEvent& e);
    bool sessionKey(const platform::KeyEvent& e);
    bool keyUp(const platform::KeyEvent& e);
    void flagsChanged(const platform::KeyEvent& e);
    void holdToTalkRelease(ModifierFlags flags);
    bool commandHeld() const;
    bool trusted() const;
    bool useSwitcher() const;
    void installOutsideClickMonitor();
    void removeOutsideClickMonitor();
    void refreshLivePanelAfterMutation();
    void scheduleDelayedCacheRefresh(const std::set<Pid>& pids);
    void onSessionEvent(const platform::WorkspaceEvent& e);
    void background(std::function<void()> work);
    std::vector<platform::KeyChord> globalKeys_;

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    platform::Desktop desktop_;
    WindowInventory& inventory_;
    WindowTracker& tracker_;
    QuitGuard& quitGuard_;
    SwitcherPanel& panel_;

    bool tapInstalled_ = false;
    std::vector<WindowItem> items_;
    int selected_ = 0;
    bool active_ = false;
    base::ScheduledTask showTask_;
    std::optional<platform::PointerWatch::Token> outsideClickMonitor_;
    bool sessionObserversInstalled_ = false;
    std::optional<platform::WorkspaceEvents::Token> sessionObserverToken_;
    std::optional<platform::SessionEvents::Token> sessionEventsToken_;
    std::set<std::int64_t> swallowedKeyUps_;
    bool nativeFallbackActive_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The name of the application holding secure keyboard input: "an app" when it cannot be
// named; absent while secure input is off.
std::optional<std::string> secureInputHolderName(platform::Desktop desktop);

}  // namespace switcher
