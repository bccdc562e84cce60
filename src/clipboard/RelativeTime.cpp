#include "clipboard/RelativeTime.h"

#include <fmt/format.h>

namespace clipboard {

std::string relativeTime(base::WallTime since, base::WallTime now) {
    // Integer arithmetic: an interval too large for a double's whole seconds still reads as days.
    auto s = std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
    if (s < 45) return "just now";
    if (s <= 3599) return fmt::format("{}m ago", s / 60);
    if (s <= 86399) return fmt::format("{}h ago", s / 3600);
    return fmt::format("{}d ago", s / 86400);
}

}  // namespace clipboard
