/*
 * Picks the program's own links out of command-line arguments by comparing only the part before
 * the first colon.
 */
#include "app/Links.h"

#include <algorithm>

#include "app/ToolLink.h"

namespace app {

bool hasLinkScheme(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(text.substr(0, colon));
    // Folds ASCII letters only, so "Larkspin:x" matches; an argument without a colon never does.
    for (auto& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::ranges::find(kLinkSchemes, scheme) != kLinkSchemes.end();
}

std::vector<std::string> linkArguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (auto& a : args)
        if (hasLinkScheme(a)) out.push_back(a);
    return out;
}

}  // namespace app
