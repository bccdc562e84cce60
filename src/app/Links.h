#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The program's link schemes, lower case. Recognising them (hasLinkScheme) lives here with
// the hand-over, apart from the link parser and its Unicode rules, which a start that only
// hands links over does not load.
inline constexpr std::array<std::string_view, 3> kLinkSchemes{"brisklet", "mossgrid", "larkspin"};

// The arguments that are links of the program's three schemes ("brisklet:", "mossgrid:",
// "larkspin:"), in order. On Linux a link arrives as the arguments of a new start.
std::vector<std::string> linkArguments(const std::vector<std::string>& args);

}  // namespace app
