#pragma once
// The keyboard hook on X11, on a connection of its own:
// - the offered keys (Super-Tab while the switcher is the program's, the bound global
//   shortcuts) are passive grabs in synchronous mode, so each press is either swallowed or
//   replayed to the focused application as the handler decides;
// - a switching session holds an active grab, and every key down then comes here;
// - key ups, modifier changes and presses nobody grabbed are watched as XInput2 raw events.
// A held key's auto-repeats are key downs with the flag, never a release and a new press:
// the connection asks XKB for detectable auto-repeat (and, where the server cannot, a
// release straight followed by a press of the same key at the same time is read as one).
// Keys are read in the layout in effect: a new keyboard map or another XKB group re-reads the
// symbols and moves the grabs to the keys that now type their shortcuts.
// Nothing here waits on the server while a key press waits for its answer.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "platform/KeyboardTap.h"
#include "platform/PointerWatch.h"
#include "platform/linux/XcbSession.h"

class QSocketNotifier;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace platform::linux_desktop {

class X11KeyboardTap final : public KeyboardTap {
public:
    explicit X11KeyboardTap(std::shared_ptr<XcbSession> x);
    ~X11KeyboardTap() override;

    bool available() const override;
    bool install(Handler handler, std::function<void()> disabled) override;
    void remove() override;
    bool installed() const override { return static_cast<bool>(handler_); }
    void reenable() override {}
    ModifierFlags currentFlags() const override;
    // X11 has no secure keyboard input of the macOS kind.
    bool secureInputActive() const override { return false; }
    std::optional<Pid> secureInputHolder() const override { return std::nullopt; }
    void holdKeyboard(bool hold) override;
    void setOfferedKeys(std::vector<KeyChord> keys) override;
    std::vector<KeyChord> refusedKeys() const override { return refused_; }

    // The program's key code of an X key code, and back (for tests).
    std::optional<KeyCode> virtualKey(std::uint8_t xKeycode) const;
    std::optional<std::uint8_t> xKeycode(KeyCode code) const;
    // Reads and handles every event that waits (the socket notifier calls it).
    void pump();

private:
    bool open();
    // Grabs one chord with every lock-key variant; the grabs' cookies.
    std::vector<xcb_void_cookie_t> grabChord(const KeyChord& chord);
    // Grabs every offered chord and notes those another program holds.
    void grabOffered();
    // Lets go of every grab made, on the keys they were made on.
    void ungrabAll();
    // The keyboard map or the group changed: read the keys again and move the grabs.
    void layoutChanged(bool newMap);
    // The keyboard map's column of a key's first level in the group in effect.
    int groupColumn() const { return 2 * group_; }
    void pumpSoon();
    // `next` is the event that came straight after, if any (a repeat's press after its release).
    void handleEvent(void* event, void* next);
    // A press or release, whichever way it came; a press returns the handler's answer.
    bool keyDown(std::uint8_t xKeycode, ModifierFlags flags);
    void keyUp(std::uint8_t xKeycode);
    std::string characters(std::uint8_t xKeycode) const;
    ModifierFlags flagsFromState(std::uint16_t state) const;

    std::shared_ptr<XcbSession> x_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
    std::uint8_t xiOpcode_ = 0;
    std::uint8_t xkbEvent_ = 0;          // XKB's first event code; 0 without XKB
    bool detectableRepeat_ = false;      // the server sends no release for a repeat
    int group_ = 0;                      // the XKB group (layout) in effect
    // The grabs in place: key, modifiers (lock variants aside).
    std::vector<std::pair<std::uint8_t, std::uint16_t>> grabbed_;
    bool attempted_ = false;  // one try at the display: a missing XInput 2 does not come later
    std::unique_ptr<QSocketNotifier> notifier_;
    Handler handler_;
    bool held_ = false;
    bool pumping_ = false;
    std::set<std::uint8_t> down_;
    // Presses already reported from their raw event (key code, server time).
    std::set<std::pair<std::uint8_t, std::uint32_t>> rawReported_;
    std::vector<KeyChord> offered_;
    std::vector<KeyChord> refused_;
    ModifierFlags flags_ = 0;
};

// The pointer's place, and left and right mouse downs seen as XInput2 raw events on a
// connection of their own (they are not taken from anyone).
class X11PointerWatch final : public PointerWatch {
public:
    explicit X11PointerWatch(std::shared_ptr<XcbSession> x);
    ~X11PointerWatch() override;
    base::Point location() const override;
    Token watchMouseDowns(std::function<void(base::Point)> handler) override;
    void unwatch(Token token) override;
    void pump();

private:
    bool open();
    std::shared_ptr<XcbSession> x_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t xiOpcode_ = 0;
    std::uint8_t xkbEvent_ = 0;          // XKB's first event code; 0 without XKB
    bool detectableRepeat_ = false;      // the server sends no release for a repeat
    int group_ = 0;                      // the XKB group (layout) in effect
    // The grabs in place: key, modifiers (lock variants aside).
    std::vector<std::pair<std::uint8_t, std::uint16_t>> grabbed_;
    bool attempted_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<Token, std::function<void(base::Point)>> handlers_;
    Token next_ = 0;
};

}  // namespace platform::linux_desktop
