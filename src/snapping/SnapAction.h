#pragma once
// The 24 snap actions. The identifier of each is the text stored in settings, bound to
// shortcuts and passed on the command line; the declared order is the order of every list.
#include <array>
#include <optional>
#include <string_view>

namespace snapping {

enum class SnapAction {
    left,
    right,
    up,
    down,
    top,
    bottom,
    topLeft,
    topRight,
    bottomLeft,
    bottomRight,
    firstThird,
    middleThird,
    lastThird,
    firstTwoThirds,
    lastTwoThirds,
    topThird,
    middleRow,
    bottomThird,
    topTwoThirds,
    bottomTwoThirds,
    center,
    previous,
    next,
    restore,
};

inline constexpr std::size_t snapActionCount = 24;

// Every action, in declared order.
const std::array<SnapAction, snapActionCount>& allSnapActions();

// The identifier ("left", "topLeft", ...).
std::string_view identifier(SnapAction action);
// The display title ("Left half", ...).
std::string_view title(SnapAction action);
// The action whose identifier is exactly `text` (case-sensitive); none otherwise.
std::optional<SnapAction> snapActionFrom(std::string_view text);

}  // namespace snapping
