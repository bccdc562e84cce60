#pragma once
// The program's own key model: virtual key codes and device-independent modifier flags as
// the shortcut texts use them. Each platform translates its own events into these at the
// seam (on X11: Super is Command, Alt is Option).
#include <cstdint>
#include <string>

namespace platform {

using KeyCode = std::uint16_t;
using ModifierFlags = std::uint64_t;

namespace modifier {
inline constexpr ModifierFlags capsLock = 0x10000;
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
inline constexpr ModifierFlags function = 0x800000;
// Only these four count when shortcuts are compared.
inline constexpr ModifierFlags relevantMask = 0x1E0000;
}  // namespace modifier

// Virtual key codes of the keys the program names.
namespace key {
inline constexpr KeyCode a = 0x00, s = 0x01, d = 0x02, f = 0x03, h = 0x04, g = 0x05, z = 0x06, x = 0x07, c = 0x08,
                         v = 0x09, b = 0x0B, q = 0x0C, w = 0x0D, e = 0x0E, r = 0x0F, y = 0x10, t = 0x11, o = 0x1F,
                         u = 0x20, i = 0x22, p = 0x23, l = 0x25, j = 0x26, k = 0x28, n = 0x2D, m = 0x2E;
inline constexpr KeyCode returnKey = 0x24, tab = 0x30, space = 0x31, deleteKey = 0x33, escape = 0x35,
                         leftArrow = 0x7B, rightArrow = 0x7C, downArrow = 0x7D, upArrow = 0x7E, grave = 0x32;
inline constexpr KeyCode rightCommand = 0x36, command = 0x37, shift = 0x38, capsLock = 0x39, option = 0x3A,
                         control = 0x3B, rightShift = 0x3C, rightOption = 0x3D, rightControl = 0x3E, function = 0x3F;
}  // namespace key

enum class KeyEventKind { Down, Up, FlagsChanged };

struct KeyEvent {
    KeyEventKind kind = KeyEventKind::Down;
    KeyCode code = 0;
    ModifierFlags flags = 0;
    bool autorepeat = false;
    // What the key types with no modifier held ("q"), when the platform knows it.
    std::string characters;
};

}  // namespace platform
