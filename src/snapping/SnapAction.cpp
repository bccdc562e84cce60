/*
 * Keeps one fixed table that ties each snap action to its stored identifier and its display title,
 * and answers lookups in both directions. Going from an action to its text indexes the table by
 * the enum value, while going from text to an action scans the rows. The table never changes, so
 * calls need no particular order.
 */
#include "snapping/SnapAction.h"

namespace snapping {
namespace {

struct Entry {
    SnapAction action;
    std::string_view id;
    std::string_view title;
};

// Rows must stand in the enum's order, because entryOf uses the enum value as the index. Swapping
// two rows compiles but gives both actions the wrong text. A row left out is filled with an empty
// identifier at the end.
constexpr std::array<Entry, snapActionCount> entries{{
    {SnapAction::left, "left", "Left half"},
    {SnapAction::right, "right", "Right half"},
    {SnapAction::up, "up", "Maximize"},
    {SnapAction::down, "down", "Maximize or move to next display"},
    {SnapAction::top, "top", "Top half"},
    {SnapAction::bottom, "bottom", "Bottom half"},
    {SnapAction::topLeft, "topLeft", "Top left"},
    {SnapAction::topRight, "topRight", "Top right"},
    {SnapAction::bottomLeft, "bottomLeft", "Bottom left"},
    {SnapAction::bottomRight, "bottomRight", "Bottom right"},
    {SnapAction::firstThird, "firstThird", "Left third"},
    {SnapAction::middleThird, "middleThird", "Middle third"},
    {SnapAction::lastThird, "lastThird", "Right third"},
    {SnapAction::firstTwoThirds, "firstTwoThirds", "Left two thirds"},
    {SnapAction::lastTwoThirds, "lastTwoThirds", "Right two thirds"},
    {SnapAction::topThird, "topThird", "Top third"},
    {SnapAction::middleRow, "middleRow", "Middle row"},
    {SnapAction::bottomThird, "bottomThird", "Bottom third"},
    {SnapAction::topTwoThirds, "topTwoThirds", "Top two thirds"},
    {SnapAction::bottomTwoThirds, "bottomTwoThirds", "Bottom two thirds"},
    {SnapAction::center, "center", "Center"},
    {SnapAction::previous, "previous", "Previous display"},
    {SnapAction::next, "next", "Next display"},
    {SnapAction::restore, "restore", "Restore original size and position"},
}};

const Entry& entryOf(SnapAction action) { return entries[static_cast<std::size_t>(action)]; }

}  // namespace

const std::array<SnapAction, snapActionCount>& allSnapActions() {
    static const auto all = [] {
        std::array<SnapAction, snapActionCount> a{};
        for (std::size_t i = 0; i < snapActionCount; ++i) a[i] = entries[i].action;
        return a;
    }();
    return all;
}

std::string_view identifier(SnapAction action) { return entryOf(action).id; }
std::string_view title(SnapAction action) { return entryOf(action).title; }

// The comparison is exact, so "topLeft" finds its action while "topleft" and empty text give
// nullopt.
std::optional<SnapAction> snapActionFrom(std::string_view text) {
    for (const auto& e : entries)
        if (e.id == text) return e.action;
    return std::nullopt;
}

}  // namespace snapping
