#pragma once
#include <string>
#include <vector>

namespace app {

// The arguments that are links of the program's three schemes ("brisklet:", "mossgrid:",
// "larkspin:"), in order. On Linux a link arrives as the arguments of a new start.
std::vector<std::string> linkArguments(const std::vector<std::string>& args);

}  // namespace app
