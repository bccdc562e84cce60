#pragma once
// The modifier bits a stored shortcut carries, as the shortcut tests write them.
#include <cstdint>

namespace settings_test {

inline constexpr std::uint64_t cmd = 0x100000, opt = 0x80000, ctrl = 0x40000, shift = 0x20000;

}  // namespace settings_test
