#pragma once
// Global pointer, modifier and key events on X11, observed through XInput2 raw events on
// the root window: nothing is grabbed, so every event still reaches its application. Raw
// events carry no position, so each one asks the server where the pointer is and which
// buttons and modifiers are held. Runs on the Qt main loop; off it, it reports missing.
#include <xcb/xcb.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "platform/PointerMonitor.h"

class QSocketNotifier;
struct _XCBKeySymbols;

namespace platform::linux_desktop {

class X11PointerMonitor final : public PointerMonitor {
public:
    X11PointerMonitor();
    ~X11PointerMonitor() override;

    bool available() const override;
    Token watch(std::uint32_t mask, std::function<void(const PointerEvent&)> handler) override;
    void unwatch(Token token) override;

private:
    bool open();
    void close();
    void readEvents();
    void deliver(const PointerEvent& event);

    struct Watcher {
        std::uint32_t mask;
        std::function<void(const PointerEvent&)> handler;
    };
    std::map<Token, Watcher> watchers_;
    Token next_ = 0;

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::uint8_t xiOpcode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    _XCBKeySymbols* symbols_ = nullptr;

    // Click counting: presses of the same button close in time and place.
    std::optional<base::Point> lastPress_;
    std::chrono::steady_clock::time_point lastPressTime_{};
    int lastButton_ = 0;
    int clicks_ = 0;
    // Followed from the button events themselves: the pointer query comes a moment later.
    bool leftHeld_ = false;
    ModifierFlags lastModifiers_ = 0;
};

}  // namespace platform::linux_desktop
