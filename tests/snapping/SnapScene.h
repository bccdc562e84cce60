#pragma once
// The scene most snapping tests share: a 1440×900 screen under a 25 px top bar, an editor
// (pid 42) with its document window (7).
#include "base/Geometry.h"
#include "platform/Apps.h"
#include "platform/Windows.h"

namespace snap_test {

inline const base::Rect V{0, 25, 1440, 875};  // the screen's visible frame
inline constexpr platform::Pid editor = 42;
inline constexpr platform::WindowId doc = 7;

}  // namespace snap_test
