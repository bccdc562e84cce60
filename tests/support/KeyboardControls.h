#pragma once
// The test display's keyboard as a user sets it: the auto-repeat delay (repeat stays on), the
// keyboard layouts (setxkbmap) and the layout group in effect. Each setter puts the old value
// back when it goes out of scope, so later tests on the same display meet the server defaults.
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <string>

namespace testing_support {

inline xcb_connection_t* xkbConnection() {
    auto* c = xcb_connect(nullptr, nullptr);
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                          nullptr));
    return c;
}

// The delay before the first repeat and the time between repeats, in milliseconds.
class RepeatDelay {
public:
    RepeatDelay(int delayMs, int intervalMs) : c_(xkbConnection()) {
        if (auto* r = xcb_xkb_get_controls_reply(c_, xcb_xkb_get_controls(c_, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
            oldDelay_ = r->repeatDelay;
            oldInterval_ = r->repeatInterval;
            std::free(r);
        }
        set(delayMs, intervalMs);
    }
    ~RepeatDelay() {
        set(oldDelay_, oldInterval_);
        xcb_disconnect(c_);
    }
    RepeatDelay(const RepeatDelay&) = delete;
    RepeatDelay& operator=(const RepeatDelay&) = delete;
    // What the server uses now.
    static int currentDelay() {
        auto* c = xkbConnection();
        int delay = 0;
        if (auto* r = xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
            delay = r->repeatDelay;
            std::free(r);
        }
        xcb_disconnect(c);
        return delay;
    }

private:
    void set(int delay, int interval) {
        std::uint8_t perKey[32] = {};
        // Only the repeat controls change (the per-key table is not applied).
        xcb_xkb_set_controls(c_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             XCB_XKB_BOOL_CTRL_REPEAT_KEYS, static_cast<std::uint16_t>(delay),
                             static_cast<std::uint16_t>(interval), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, perKey);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    xcb_connection_t* c_;
    int oldDelay_ = 660, oldInterval_ = 40;
};

// The display's layouts as setxkbmap sets them ("us", "fr", "us,fr"); back to "us" after.
class KeyboardLayout {
public:
    explicit KeyboardLayout(const std::string& layouts) { set(layouts); }
    ~KeyboardLayout() {
        lockGroup(0);
        set("us");
    }
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;
    static bool set(const std::string& layouts) {
        return std::system(("setxkbmap -layout " + layouts).c_str()) == 0;
    }
    // Switches to the group (0 the first layout) the way a layout switch key does.
    static void lockGroup(int group) {
        auto* c = xkbConnection();
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<std::uint8_t>(group), 0, 0, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }
};

}  // namespace testing_support
