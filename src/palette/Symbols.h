#pragma once
// The icons of palette rows and tiles. Entries name their icon by a short symbol name
// ("cup.and.saucer.fill", "rectangle.lefthalf.filled"); the desktop's icon theme names icons
// differently, so each symbol maps to theme names to try in order and to a bundled image for a
// desktop whose theme has none of them.
#include <string>
#include <string_view>
#include <vector>

namespace palette {

struct SymbolIcon {
    // Icon theme names, best first; the symbol itself comes last (runtimes may name theme
    // icons directly).
    std::vector<std::string> themeNames;
    // A bundled image's base name: "window", "timer", "clipboard", "display", "action".
    std::string bundled;
};

SymbolIcon symbolIcon(std::string_view symbol);

}  // namespace palette
