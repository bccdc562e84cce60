#pragma once
// The age of a copy as a short text: "just now", "5m ago", "3h ago", "2d ago".
#include <string>

#include "base/Clock.h"

namespace clipboard {

std::string relativeTime(base::WallTime since, base::WallTime now);

}  // namespace clipboard
