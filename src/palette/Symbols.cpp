/*
 * Turns a symbol name into theme icon names to try and the name of a bundled image. symbolIcon()
 * looks for the whole name in kSymbols, then for its first dotted part in kFamilies, and otherwise
 * falls back to the name itself with the "action" image. Both tables share one row type, so
 * fromRow() builds the result for either. The tables are constant and the result owns its strings,
 * so calls share no changing state.
 */
#include "palette/Symbols.h"

#include <array>

namespace palette {

namespace {

// One row of either table: symbol is a full name in kSymbols and a first dotted part in kFamilies.
// A second theme name that is not needed is left empty.
struct SymbolRow {
    std::string_view symbol;
    std::array<std::string_view, 2> theme;
    std::string_view bundled;
};

// Exact names first; a name not listed falls to its family's row below.
constexpr SymbolRow kSymbols[] = {
    {"text.viewfinder", {"scanner", "edit-find"}, "action"},
    {"eyedropper", {"color-picker", "color-select"}, "action"},
    {"doc.on.clipboard", {"edit-paste", {}}, "clipboard"},
    {"doc.on.doc", {"edit-copy", {}}, "clipboard"},
    {"text.alignleft", {"format-justify-left", "text-x-generic"}, "clipboard"},
    {"photo", {"image-x-generic", {}}, "action"},
    {"photo.stack", {"image-x-generic", {}}, "action"},
    {"film.stack", {"video-x-generic", {}}, "action"},
    {"cup.and.saucer.fill", {"preferences-desktop-screensaver", "appointment-soon"}, "timer"},
    {"clock.badge.checkmark", {"alarm", "appointment-soon"}, "timer"},
    {"moon.zzz", {"weather-clear-night", {}}, "timer"},
    {"moon.fill", {"weather-clear-night", {}}, "display"},
    {"sun.max.fill", {"weather-clear", {}}, "display"},
    {"display", {"video-display", {}}, "display"},
    {"equal.circle.fill", {"accessories-calculator", {}}, "action"},
    {"hand.raised", {"dialog-warning", {}}, "action"},
    {"hand.raised.fill", {"dialog-warning", {}}, "action"},
    {"hand.point.up.left", {"dialog-information", {}}, "action"},
    {"power", {"system-shutdown", {}}, "action"},
    {"keyboard", {"input-keyboard", {}}, "action"},
    {"bolt", {"ac-adapter", "battery"}, "action"},
    {"arrow.uturn.backward", {"edit-undo", {}}, "window"},
    {"pause.circle", {"media-playback-pause", {}}, "action"},
    {"play.circle", {"media-playback-start", {}}, "action"},
    {"person.crop.rectangle.badge.plus", {"contact-new", {}}, "action"},
    {"rectangle.lefthalf.filled", {"view-split-left-right", "preferences-system-windows"}, "window"},
    {"rectangle.righthalf.filled", {"view-split-left-right", "preferences-system-windows"}, "window"},
    {"xmark.circle.fill", {"edit-clear", {}}, "action"},
    {"gearshape", {"preferences-system", {}}, "action"},
    {"checkmark.seal", {"system-software-update", "software-update-available"}, "action"},
    {"bubble.left.and.text.bubble.right", {"mail-message-new", "help-contents"}, "action"},
};

// Families by prefix: window shapes, timers, clipboard documents.
constexpr SymbolRow kFamilies[] = {
    {"rectangle", {"preferences-system-windows", {}}, "window"},
    {"square", {"preferences-system-windows", {}}, "window"},
    {"cup", {"preferences-desktop-screensaver", {}}, "timer"},
    {"clock", {"appointment-soon", {}}, "timer"},
    {"timer", {"appointment-soon", {}}, "timer"},
    {"doc", {"edit-copy", {}}, "clipboard"},
    {"sun", {"video-display", {}}, "display"},
    {"moon", {"weather-clear-night", {}}, "display"},
};

// Takes the symbol asked for as well as the row, because a family row holds only the first part:
// "clock.fill" must end its list with "clock.fill", not with "clock".
SymbolIcon fromRow(const SymbolRow& row, std::string_view symbol) {
    SymbolIcon icon;
    // Unused slots are skipped so that no empty name reaches the icon theme lookup.
    for (auto name : row.theme)
        if (!name.empty()) icon.themeNames.emplace_back(name);
    icon.themeNames.emplace_back(symbol);
    icon.bundled = std::string(row.bundled);
    return icon;
}

}  // namespace

// The exact pass has to come first: "doc.on.clipboard" gives "edit-paste" there, while its family
// "doc" would give "edit-copy".
SymbolIcon symbolIcon(std::string_view symbol) {
    for (const auto& row : kSymbols)
        if (row.symbol == symbol) return fromRow(row, symbol);
    // Without a dot, find gives npos and substr keeps the whole name, so plain "timer" still
    // reaches its family. The part must be equal, not merely begin alike: "rectangles.x" does not
    // fall under "rectangle".
    auto family = symbol.substr(0, symbol.find('.'));
    for (const auto& row : kFamilies)
        if (row.symbol == family) return fromRow(row, symbol);
    // An unknown name is tried as a theme icon as it stands. An empty symbol gives an empty list,
    // leaving just the bundled image.
    SymbolIcon icon;
    if (!symbol.empty()) icon.themeNames.emplace_back(symbol);
    icon.bundled = "action";
    return icon;
}

}  // namespace palette
