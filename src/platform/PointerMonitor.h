#pragma once
// A global monitor of other applications' mouse, modifier and key events. It only
// observes: every event still reaches the application it was meant for.
#include <cstdint>
#include <functional>

#include "base/Geometry.h"
#include "platform/Keys.h"

namespace platform {

// The kinds, numbered as the event kinds whose bits make up a monitor's mask.
enum class PointerEventKind : std::uint32_t {
    LeftDown = 1,
    LeftUp = 2,
    RightDown = 3,
    Moved = 5,
    LeftDragged = 6,
    KeyDown = 10,
    FlagsChanged = 12,
};

inline constexpr std::uint32_t pointerEventBit(PointerEventKind kind) {
    return std::uint32_t{1} << static_cast<std::uint32_t>(kind);
}

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::Moved;
    base::Point location;        // global top-left coordinates
    ModifierFlags modifiers = 0;  // the modifier flags of Keys.h held at the event
    int clickCount = 1;           // presses: 2 for the second press of a double click
    KeyCode keyCode = 0;          // KeyDown only
};

class PointerMonitor {
public:
    using Token = std::uint64_t;
    virtual ~PointerMonitor() = default;

    // Whether this desktop can watch other applications' events at all.
    virtual bool available() const = 0;
    // Calls `handler` on the main thread for each event whose kind's bit is in `mask`.
    // 0 when the desktop refuses.
    virtual Token watch(std::uint32_t mask, std::function<void(const PointerEvent&)> handler) = 0;
    virtual void unwatch(Token token) = 0;
};

}  // namespace platform
