#include "platform/linux/X11KeyboardTap.h"
#include "platform/linux/XInputConnection.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QSocketNotifier>
#include "base/Log.h"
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

// X key symbols of the keys the program names, to its virtual key codes: every key a
// shortcut text can name. Keypad keys are listed under both of their symbols (with Num
// Lock off and on), so either column of the keyboard map finds them.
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
            {0xa7, 0x0A},    // section sign
            {0xff0d, 0x24},  // Return
            {0xff09, 0x30},  // Tab
            {0xfe20, 0x30},  // ISO_Left_Tab (Shift-Tab)
            {0xff08, 0x33},  // BackSpace
            {0xff1b, 0x35},  // Escape
            {0xffec, 0x36}, {0xffeb, 0x37},  // Super_R, Super_L: Command
            {0xffe1, 0x38}, {0xffe5, 0x39}, {0xffe9, 0x3A}, {0xffe3, 0x3B},
            {0xffe2, 0x3C}, {0xffea, 0x3D}, {0xffe4, 0x3E},
            {0xff51, 0x7B}, {0xff53, 0x7C}, {0xff54, 0x7D}, {0xff52, 0x7E},
            // Home, End, Page Up, Page Down, forward Delete.
            {0xff50, 0x73}, {0xff57, 0x77}, {0xff55, 0x74}, {0xff56, 0x79}, {0xffff, 0x75},
            // Keypad: . * + Clear / Enter - =
            {0xffae, 0x41}, {0xff9f, 0x41}, {0xffaa, 0x43}, {0xffab, 0x45}, {0xff0b, 0x47},
            {0xffaf, 0x4B}, {0xff8d, 0x4C}, {0xffad, 0x4E}, {0xffbd, 0x51},
            // Keypad digits, and the same keys with Num Lock off.
            {0xffb0, 0x52}, {0xffb1, 0x53}, {0xffb2, 0x54}, {0xffb3, 0x55}, {0xffb4, 0x56},
            {0xffb5, 0x57}, {0xffb6, 0x58}, {0xffb7, 0x59}, {0xffb8, 0x5B}, {0xffb9, 0x5C},
            {0xff9e, 0x52}, {0xff9c, 0x53}, {0xff99, 0x54}, {0xff9b, 0x55}, {0xff96, 0x56},
            {0xff9d, 0x57}, {0xff98, 0x58}, {0xff95, 0x59}, {0xff97, 0x5B}, {0xff9a, 0x5C},
        };
        // F1 to F20.
        constexpr KeyCode functionKeys[20] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D,
                                              0x67, 0x6F, 0x69, 0x6B, 0x71, 0x6A, 0x40, 0x4F, 0x50, 0x5A};
        for (int i = 0; i < 20; ++i) t.emplace(0xffbe + i, functionKeys[i]);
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
    if (auto* ext = xcb_get_extension_data(c_, &xcb_xkb_id); ext && ext->present) {
        auto* use = xcb_xkb_use_extension_reply(
            c_, xcb_xkb_use_extension(c_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        if (use && use->supported) {
            xkbEvent_ = ext->first_event;
            constexpr std::uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
            auto* flags = xcb_xkb_per_client_flags_reply(
                c_, xcb_xkb_per_client_flags(c_, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0), nullptr);
            detectableRepeat_ = flags && (flags->value & detectable);
            std::free(flags);
            // A new keyboard map, and group changes (not every modifier change).
            constexpr std::uint16_t events =
                XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
            constexpr std::uint16_t whole = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
            xcb_xkb_select_events_details_t details{};
            details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
            details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
            xcb_xkb_select_events_aux(c_, XCB_XKB_ID_USE_CORE_KBD, events, 0, whole, 0xff, 0xff, &details);
            if (auto* state = xcb_xkb_get_state_reply(c_, xcb_xkb_get_state(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
                group_ = state->group;
                std::free(state);
            }
        }
        std::free(use);
    }
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { pump(); });
    return true;
}

std::optional<KeyCode> X11KeyboardTap::virtualKey(std::uint8_t xKeycode) const {
    if (!symbols_) return std::nullopt;
    auto& table = keysymTable();
    // The group's first column names most keys; keypad keys may only be known by their
    // second. A key the group does not fill (Tab, Super) has its symbols in the first group.
    int first = groupColumn();
    if (first && !xcb_key_symbols_get_keysym(symbols_, xKeycode, first) &&
        !xcb_key_symbols_get_keysym(symbols_, xKeycode, first + 1))
        first = 0;
    for (int column : {first, first + 1}) {
        auto sym = xcb_key_symbols_get_keysym(symbols_, xKeycode, column);
        if (auto found = table.find(sym); found != table.end()) return found->second;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> X11KeyboardTap::xKeycode(KeyCode code) const {
    if (!symbols_) return std::nullopt;
    for (auto& [sym, c] : keysymTable()) {
        if (c != code) continue;
        // Every key with the symbol in some group: the one that types it in this group.
        if (auto* codes = xcb_key_symbols_get_keycode(symbols_, sym)) {
            std::optional<std::uint8_t> found;
            for (auto* at = codes; *at && !found; ++at)
                if (virtualKey(*at) == code) found = *at;
            std::free(codes);
            if (found) return found;
        }
    }
    return std::nullopt;
}

std::vector<xcb_void_cookie_t> X11KeyboardTap::grabChord(const KeyChord& chord) {
    std::vector<xcb_void_cookie_t> cookies;
    auto x = xKeycode(chord.code);
    if (!x) {
        base::log("keyboard: no key on this keyboard for key code {}; its shortcut is not grabbed", chord.code);
        return cookies;
    }
    std::uint16_t base = 0;
    if (chord.modifiers & modifier::shift) base |= XCB_MOD_MASK_SHIFT;
    if (chord.modifiers & modifier::control) base |= XCB_MOD_MASK_CONTROL;
    if (chord.modifiers & modifier::option) base |= XCB_MOD_MASK_1;
    if (chord.modifiers & modifier::command) base |= XCB_MOD_MASK_4;
    grabbed_.emplace_back(*x, base);
    for (auto lock : kLockVariants)
        // Synchronous: the keyboard waits until the handler says swallow or replay.
        cookies.push_back(xcb_grab_key_checked(c_, 1, root_, base | lock, *x, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    return cookies;
}

void X11KeyboardTap::ungrabAll() {
    for (auto [keycode, base] : grabbed_)
        for (auto lock : kLockVariants) xcb_ungrab_key(c_, keycode, root_, base | lock);
    grabbed_.clear();
}

void X11KeyboardTap::layoutChanged(bool newMap) {
    if (newMap && symbols_) {
        xcb_key_symbols_free(symbols_);
        symbols_ = xcb_key_symbols_alloc(c_);
    }
    if (!handler_) return;
    ungrabAll();
    grabOffered();
}

void X11KeyboardTap::grabOffered() {
    // Every grab goes out first; the answers are collected after, in one round trip.
    std::vector<std::pair<std::size_t, std::vector<xcb_void_cookie_t>>> sent;
    for (std::size_t i = 0; i < offered_.size(); ++i) sent.emplace_back(i, grabChord(offered_[i]));
    xcb_flush(c_);
    refused_.clear();
    for (auto& [index, cookies] : sent) {
        bool refused = false;
        for (auto cookie : cookies)
            if (auto* error = xcb_request_check(c_, cookie)) {
                refused = true;
                std::free(error);
            }
        // The keyboard hub names and logs these, once each.
        if (refused) refused_.push_back(offered_[index]);
    }
    // Events read in while waiting are in the queue, where the socket notifier cannot see them.
    pumpSoon();
}

void X11KeyboardTap::setOfferedKeys(std::vector<KeyChord> keys) {
    if (keys == offered_) return;
    if (c_ && handler_) ungrabAll();
    offered_ = std::move(keys);
    if (c_ && handler_) grabOffered();
}

bool X11KeyboardTap::install(Handler handler, std::function<void()>) {
    if (!open()) return false;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    xcb_input_xi_select_events(c_, root_, 1, &select.head);
    handler_ = std::move(handler);
    flags_ = flagsFromState(queryPointer(x_).mask) & ~modifier::capsLock;
    down_.clear();
    grabOffered();
    return true;
}

void X11KeyboardTap::remove() {
    if (!handler_ || !c_) return;
    holdKeyboard(false);
    ungrabAll();
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } none{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    xcb_input_xi_select_events(c_, root_, 1, &none.head);
    // A key press still waiting for its answer must not keep the keyboard frozen.
    xcb_allow_events(c_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(c_);
    handler_ = nullptr;
    refused_.clear();
}

void X11KeyboardTap::holdKeyboard(bool hold) {
    if (!c_ || hold == held_) return;
    held_ = hold;
    // Neither way waits for the server: a hold that fails (another program holds the
    // keyboard) leaves the session to the raw events, which come all the same.
    if (hold)
        xcb_discard_reply(c_, xcb_grab_keyboard(c_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC).sequence);
    else
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
    xcb_flush(c_);
}

void X11KeyboardTap::pumpSoon() {
    if (pumping_ || !notifier_) return;
    QMetaObject::invokeMethod(notifier_.get(), [this] { pump(); }, Qt::QueuedConnection);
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
    // A handler that waits on this connection (or calls back in here) leaves events in the
    // queue: the loop goes on until the queue and the socket are both empty.
    if (!c_ || pumping_) return;
    pumping_ = true;
    for (;;) {
        std::vector<xcb_generic_event_t*> events;
        while (auto* event = xcb_poll_for_event(c_)) events.push_back(event);
        if (events.empty()) break;
        for (std::size_t i = 0; i < events.size(); ++i) handleEvent(events[i], i + 1 < events.size() ? events[i + 1] : nullptr);
        for (auto* e : events) std::free(e);
    }
    pumping_ = false;
}

// Each key change may come twice: as a raw event (for every key, grabbed or not, except
// while our own grab is active) and as a key event (while a grab of ours is active). Each is
// reported once, by the state it changes. Every grabbed press is answered.
void X11KeyboardTap::handleEvent(void* raw, void* next) {
    auto* generic = static_cast<xcb_generic_event_t*>(raw);
    auto type = generic->response_type & 0x7F;
    if (xkbEvent_ && type == xkbEvent_) {
        // The second byte names the XKB event.
        switch (generic->pad0) {
            case XCB_XKB_STATE_NOTIFY:
                if (auto group = static_cast<xcb_xkb_state_notify_event_t*>(raw)->group; group != group_) {
                    group_ = group;
                    layoutChanged(false);
                }
                break;
            case XCB_XKB_NEW_KEYBOARD_NOTIFY:
            case XCB_XKB_MAP_NOTIFY: layoutChanged(true); break;
            default: break;
        }
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        if (static_cast<xcb_mapping_notify_event_t*>(raw)->request != XCB_MAPPING_POINTER) layoutChanged(true);
        return;
    }
    if (type == XCB_KEY_PRESS) {
        auto* e = static_cast<xcb_key_press_event_t*>(raw);
        bool swallow = false;
        bool reported = rawReported_.erase({e->detail, e->time}) > 0;
        if (!reported) swallow = keyDown(e->detail, flagsFromState(e->state));
        // A press of a synchronous grab waits for this; for any other press it is harmless.
        xcb_allow_events(c_, swallow || held_ ? XCB_ALLOW_ASYNC_KEYBOARD : XCB_ALLOW_REPLAY_KEYBOARD, e->time);
        xcb_flush(c_);
        return;
    }
    if (type == XCB_KEY_RELEASE) {
        auto* e = static_cast<xcb_key_release_event_t*>(raw);
        // Where the server could not be asked, a repeat is a release and a press of the same
        // key at the same moment: the press that follows is the repeat, the key stays down.
        if (auto* after = static_cast<xcb_key_press_event_t*>(next);
            !detectableRepeat_ && after && (after->response_type & 0x7F) == XCB_KEY_PRESS &&
            after->detail == e->detail && after->time == e->time)
            return;
        keyUp(e->detail);
        return;
    }
    if (type != XCB_GE_GENERIC) return;
    auto* ge = static_cast<xcb_ge_generic_event_t*>(raw);
    if (ge->extension != xiOpcode_) return;
    if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE) return;
    auto* e = static_cast<xcb_input_raw_key_press_event_t*>(raw);
    auto keycode = static_cast<std::uint8_t>(e->detail);
    if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
        keyUp(keycode);
        return;
    }
    auto code = virtualKey(keycode);
    if (!code || !handler_) return;
    if (modifierOf(*code)) {
        keyDown(keycode, flags_);
        return;
    }
    // While the keyboard is held, and for the offered shortcuts, the press comes as a key
    // event of its own, in time for the handler to take it.
    if (held_) return;
    KeyChord chord{*code, flags_ & modifier::relevantMask};
    for (auto& offered : offered_)
        if (offered == chord) return;
    // A press nobody grabbed: the handler sees it too late to take it (its answer is moot),
    // but in time for what only watches (a copy under way, a double tap broken off). Should
    // a grab deliver it after all, it is not reported twice.
    rawReported_.insert({keycode, e->time});
    if (rawReported_.size() > 64) rawReported_.erase(rawReported_.begin());
    keyDown(keycode, flags_);
}

bool X11KeyboardTap::keyDown(std::uint8_t keycode, ModifierFlags flags) {
    auto code = virtualKey(keycode);
    if (!code || !handler_) return false;
    if (auto m = modifierOf(*code)) {
        if (flags_ & m) return false;
        flags_ |= m;
        handler_({KeyEventKind::FlagsChanged, *code, flags_, false, {}});
        return false;
    }
    bool repeat = !down_.insert(keycode).second;
    return handler_({KeyEventKind::Down, *code, flags, repeat, characters(keycode)});
}

void X11KeyboardTap::keyUp(std::uint8_t keycode) {
    // Whichever way its press came (grabbed, let through, held or watched), the key is up.
    bool wasDown = down_.erase(keycode) > 0;
    auto code = virtualKey(keycode);
    if (!code || !handler_) return;
    if (auto m = modifierOf(*code)) {
        // Both keys of a side pair count as one modifier.
        if (!(flags_ & m)) return;
        flags_ &= ~m;
        handler_({KeyEventKind::FlagsChanged, *code, flags_, false, {}});
    } else if (wasDown) {
        handler_({KeyEventKind::Up, *code, flags_, false, {}});
    }
}

std::string X11KeyboardTap::characters(std::uint8_t keycode) const {
    xcb_keysym_t sym = 0;
    if (symbols_) sym = xcb_key_symbols_get_keysym(symbols_, keycode, groupColumn());
    if (symbols_ && !sym) sym = xcb_key_symbols_get_keysym(symbols_, keycode, 0);
    if (sym >= 0x20 && sym < 0x7F) return std::string(1, static_cast<char>(sym));
    return {};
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
        // A round trip: the selection holds before the caller goes on (nothing is held now).
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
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
