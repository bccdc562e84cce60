#include "platform/linux/X11KeyboardTap.h"
#include "platform/linux/XInputConnection.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace platform::linux_desktop {

namespace {
struct Pointer {
    bool ok = false;
    int x = 0, y = 0;
    std::uint16_t mask = 0;
};

Pointer queryPointer(const std::shared_ptr<XcbSession>& x) {
    Pointer p;
    if (!x) return p;
    auto cookie = xcb_query_pointer(x->connection(), x->root());
    if (auto* reply = xcb_query_pointer_reply(x->connection(), cookie, nullptr)) {
        p = {true, reply->root_x, reply->root_y, reply->mask};
        std::free(reply);
    }
    return p;
}

// X key symbols of the keys the program names, to its virtual key codes.
const std::unordered_map<xcb_keysym_t, KeyCode>& keysymTable() {
    static const std::unordered_map<xcb_keysym_t, KeyCode> table = [] {
        std::unordered_map<xcb_keysym_t, KeyCode> t{
            {'a', 0x00}, {'s', 0x01}, {'d', 0x02}, {'f', 0x03}, {'h', 0x04}, {'g', 0x05}, {'z', 0x06},
            {'x', 0x07}, {'c', 0x08}, {'v', 0x09}, {'b', 0x0B}, {'q', 0x0C}, {'w', 0x0D}, {'e', 0x0E},
            {'r', 0x0F}, {'y', 0x10}, {'t', 0x11}, {'1', 0x12}, {'2', 0x13}, {'3', 0x14}, {'4', 0x15},
            {'6', 0x16}, {'5', 0x17}, {'=', 0x18}, {'9', 0x19}, {'7', 0x1A}, {'-', 0x1B}, {'8', 0x1C},
            {'0', 0x1D}, {']', 0x1E}, {'o', 0x1F}, {'u', 0x20}, {'[', 0x21}, {'i', 0x22}, {'p', 0x23},
            {'l', 0x25}, {'j', 0x26}, {'\'', 0x27}, {'k', 0x28}, {';', 0x29}, {'\\', 0x2A}, {',', 0x2B},
            {'/', 0x2C}, {'n', 0x2D}, {'m', 0x2E}, {'.', 0x2F}, {' ', 0x31}, {'`', 0x32},
            {0xff0d, 0x24},  // Return
            {0xff09, 0x30},  // Tab
            {0xfe20, 0x30},  // ISO_Left_Tab (Shift-Tab)
            {0xff08, 0x33},  // BackSpace
            {0xff1b, 0x35},  // Escape
            {0xffec, 0x36}, {0xffeb, 0x37},  // Super_R, Super_L: Command
            {0xffe1, 0x38}, {0xffe5, 0x39}, {0xffe9, 0x3A}, {0xffe3, 0x3B},
            {0xffe2, 0x3C}, {0xffea, 0x3D}, {0xffe4, 0x3E},
            {0xff51, 0x7B}, {0xff53, 0x7C}, {0xff54, 0x7D}, {0xff52, 0x7E},
        };
        return t;
    }();
    return table;
}

ModifierFlags modifierOf(KeyCode code) {
    switch (code) {
        case key::command:
        case key::rightCommand: return modifier::command;
        case key::shift:
        case key::rightShift: return modifier::shift;
        case key::option:
        case key::rightOption: return modifier::option;
        case key::control:
        case key::rightControl: return modifier::control;
        default: return 0;
    }
}

constexpr std::uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
}  // namespace

X11KeyboardTap::X11KeyboardTap(std::shared_ptr<XcbSession> x) : x_(std::move(x)) {}

X11KeyboardTap::~X11KeyboardTap() {
    remove();
    notifier_.reset();
    if (symbols_) xcb_key_symbols_free(symbols_);
    if (c_) xcb_disconnect(c_);
}

bool X11KeyboardTap::available() const { return x_ != nullptr; }

bool X11KeyboardTap::open() {
    if (attempted_) return c_ != nullptr;
    if (!x_) return false;
    attempted_ = true;
    auto xi = openXInputConnection();
    if (!xi) return false;
    c_ = xi->connection;
    root_ = xi->root;
    xiOpcode_ = xi->opcode;
    symbols_ = xcb_key_symbols_alloc(c_);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { pump(); });
    return true;
}

std::optional<KeyCode> X11KeyboardTap::virtualKey(std::uint8_t xKeycode) const {
    if (!symbols_) return std::nullopt;
    auto sym = xcb_key_symbols_get_keysym(symbols_, xKeycode, 0);
    auto& table = keysymTable();
    if (auto found = table.find(sym); found != table.end()) return found->second;
    return std::nullopt;
}

std::optional<std::uint8_t> X11KeyboardTap::xKeycode(KeyCode code) const {
    if (!symbols_) return std::nullopt;
    for (auto& [sym, c] : keysymTable()) {
        if (c != code) continue;
        if (auto* codes = xcb_key_symbols_get_keycode(symbols_, sym)) {
            std::uint8_t first = codes[0];
            std::free(codes);
            if (first) return first;
        }
    }
    return std::nullopt;
}

void X11KeyboardTap::grabChord(const KeyChord& chord, bool on) {
    auto x = xKeycode(chord.code);
    if (!x) return;
    std::uint16_t base = 0;
    if (chord.modifiers & modifier::shift) base |= XCB_MOD_MASK_SHIFT;
    if (chord.modifiers & modifier::control) base |= XCB_MOD_MASK_CONTROL;
    if (chord.modifiers & modifier::option) base |= XCB_MOD_MASK_1;
    if (chord.modifiers & modifier::command) base |= XCB_MOD_MASK_4;
    for (auto lock : kLockVariants) {
        if (on)
            // Synchronous: the keyboard waits until the handler says swallow or replay.
            xcb_grab_key(c_, 1, root_, base | lock, *x, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
        else
            xcb_ungrab_key(c_, *x, root_, base | lock);
    }
}

void X11KeyboardTap::grab(bool on) {
    for (auto& chord : offered_) grabChord(chord, on);
}

void X11KeyboardTap::setOfferedKeys(std::vector<KeyChord> keys) {
    if (keys == offered_) return;
    if (c_ && handler_)
        for (auto& chord : offered_) grabChord(chord, false);
    offered_ = std::move(keys);
    if (c_ && handler_) {
        for (auto& chord : offered_) grabChord(chord, true);
        // A round trip: the grabs hold before any later key press is judged by them.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
}

bool X11KeyboardTap::install(Handler handler, std::function<void()>) {
    if (!open()) return false;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(c_, root_, 1, &select.head);
    grab(true);
    xcb_flush(c_);
    handler_ = std::move(handler);
    flags_ = currentFlags();
    return true;
}

void X11KeyboardTap::remove() {
    if (!handler_ || !c_) return;
    holdKeyboard(false);
    grab(false);
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    xcb_input_xi_select_events(c_, root_, 1, &none.head);
    xcb_flush(c_);
    handler_ = nullptr;
}

void X11KeyboardTap::holdKeyboard(bool hold) {
    if (!c_ || hold == held_) return;
    held_ = hold;
    if (hold) {
        auto* reply = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        std::free(reply);
    } else {
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    }
    xcb_flush(c_);
}

ModifierFlags X11KeyboardTap::flagsFromState(std::uint16_t state) const {
    ModifierFlags f = 0;
    if (state & XCB_MOD_MASK_SHIFT) f |= modifier::shift;
    if (state & XCB_MOD_MASK_CONTROL) f |= modifier::control;
    if (state & XCB_MOD_MASK_1) f |= modifier::option;   // Alt
    if (state & XCB_MOD_MASK_4) f |= modifier::command;  // Super
    if (state & XCB_MOD_MASK_LOCK) f |= modifier::capsLock;
    return f;
}

ModifierFlags X11KeyboardTap::currentFlags() const {
    if (handler_) return flags_;
    return flagsFromState(queryPointer(x_).mask);
}

void X11KeyboardTap::pump() {
    if (!c_) return;
    std::vector<xcb_generic_event_t*> events;
    while (auto* event = xcb_poll_for_event(c_)) events.push_back(event);
    for (std::size_t i = 0; i < events.size(); ++i) {
        auto* e = events[i];
        // X reports a held key's repeats as a release and a press at the same moment: the
        // release is not one, and the press is a repeat.
        if ((e->response_type & 0x7F) == XCB_KEY_RELEASE && i + 1 < events.size() &&
            (events[i + 1]->response_type & 0x7F) == XCB_KEY_PRESS) {
            auto* up = reinterpret_cast<xcb_key_release_event_t*>(e);
            auto* down = reinterpret_cast<xcb_key_press_event_t*>(events[i + 1]);
            if (up->detail == down->detail && up->time == down->time) {
                std::free(e);
                continue;
            }
        }
        handleEvent(e);
        std::free(e);
    }
}

void X11KeyboardTap::handleEvent(void* raw) {
    auto* generic = static_cast<xcb_generic_event_t*>(raw);
    auto type = generic->response_type & 0x7F;
    if (type == XCB_KEY_PRESS) {
        auto* e = static_cast<xcb_key_press_event_t*>(raw);
        bool repeat = !down_.insert(e->detail).second;
        grabbedDown_.insert(e->detail);
        bool swallow = false;
        auto code = virtualKey(e->detail);
        if (code && handler_ && held_ && modifierOf(*code)) {
            // While the keyboard is held, modifier changes come as ordinary key events.
            flags_ |= modifierOf(*code);
            handler_({KeyEventKind::FlagsChanged, *code, flags_, false, {}});
        } else if (code && handler_) {
            KeyEvent k{KeyEventKind::Down, *code, flagsFromState(e->state), repeat, {}};
            auto sym = symbols_ ? xcb_key_symbols_get_keysym(symbols_, e->detail, 0) : 0;
            if (sym >= 0x20 && sym < 0x7F) k.characters = std::string(1, static_cast<char>(sym));
            swallow = handler_(k);
        }
        // Only a press of a synchronous grab waits for an answer; otherwise this is harmless.
        xcb_allow_events(c_, swallow || held_ ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, e->time);
        xcb_flush(c_);
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        // The release of a key that came here pressed; others are reported by the raw
        // events below.
        auto* e = static_cast<xcb_key_release_event_t*>(raw);
        if (grabbedDown_.erase(e->detail) == 0 && !held_) return;
        down_.erase(e->detail);
        keyUp(e->detail);
        return;
    }
    if (type != XCB_GE_GENERIC || held_) return;
    auto* ge = static_cast<xcb_ge_generic_event_t*>(raw);
    if (ge->extension != xiOpcode_) return;
    if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
    auto* e = static_cast<xcb_input_raw_key_press_event_t*>(raw);
    auto keycode = static_cast<std::uint8_t>(e->detail);
    if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        if (grabbedDown_.contains(keycode)) return;
        down_.erase(keycode);
        keyUp(keycode);
        return;
    }
    auto code = virtualKey(keycode);
    if (!code || !handler_) return;
    if (auto m = modifierOf(*code)) {
        flags_ |= m;
        handler_({KeyEventKind::FlagsChanged, *code, flags_, false, {}});
        return;
    }
    // A press nobody grabbed: the handler sees it too late to take it (its answer is moot),
    // but in time for what only watches (a copy under way, a double tap broken off). Grabbed
    // presses arrive as key events of their own and are not reported twice.
    KeyChord chord{*code, flags_ & modifier::relevantMask};
    for (auto& offered : offered_)
        if (offered == chord) return;
    bool repeat = !down_.insert(keycode).second;
    KeyEvent k{KeyEventKind::Down, *code, flags_, repeat, {}};
    auto sym = symbols_ ? xcb_key_symbols_get_keysym(symbols_, keycode, 0) : 0;
    if (sym >= 0x20 && sym < 0x7F) k.characters = std::string(1, static_cast<char>(sym));
    handler_(k);
}

void X11KeyboardTap::keyUp(std::uint8_t keycode) {
    auto code = virtualKey(keycode);
    if (!code || !handler_) return;
    if (auto m = modifierOf(*code)) {
        // Both keys of a side pair count as one modifier.
        flags_ &= ~m;
        handler_({KeyEventKind::FlagsChanged, *code, flags_, false, {}});
    } else {
        handler_({KeyEventKind::Up, *code, flags_, false, {}});
    }
}

X11PointerWatch::X11PointerWatch(std::shared_ptr<XcbSession> x) : x_(std::move(x)) {}

X11PointerWatch::~X11PointerWatch() {
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
}

base::Point X11PointerWatch::location() const {
    auto p = queryPointer(x_);
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

bool X11PointerWatch::open() {
    if (attempted_) return c_ != nullptr;
    if (!x_) return false;
    attempted_ = true;
    auto xi = openXInputConnection();
    if (!xi) return false;
    c_ = xi->connection;
    root_ = xi->root;
    xiOpcode_ = xi->opcode;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { pump(); });
    return true;
}

PointerWatch::Token X11PointerWatch::watchMouseDowns(std::function<void(base::Point)> handler) {
    if (!open()) return 0;
    if (handlers_.empty()) {
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        xcb_input_xi_select_events(c_, root_, 1, &select.head);
        xcb_flush(c_);
    }
    handlers_[++next_] = std::move(handler);
    return next_;
}

void X11PointerWatch::unwatch(Token token) {
    handlers_.erase(token);
    if (handlers_.empty() && c_) {
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
        xcb_input_xi_select_events(c_, root_, 1, &none.head);
        xcb_flush(c_);
    }
}

void X11PointerWatch::pump() {
    if (!c_) return;
    while (auto* event = xcb_poll_for_event(c_)) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if ((event->response_type & 0x7F) == XCB_GE_GENERIC && ge->extension == xiOpcode_ &&
            ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            auto* e = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
            // Left (1) and right (3) buttons; wheel steps are buttons too and do not count.
            if (e->detail == 1 || e->detail == 3) {
                auto at = location();
                auto copy = handlers_;
                for (auto& [token, h] : copy)
                    if (handlers_.contains(token)) h(at);
            }
        }
        std::free(event);
    }
}

}  // namespace platform::linux_desktop
