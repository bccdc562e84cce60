#include "app/Links.h"

#include <algorithm>
#include <cctype>

namespace app {

std::vector<std::string> linkArguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (auto& a : args) {
        auto colon = a.find(':');
        if (colon == std::string::npos) continue;
        std::string scheme = a.substr(0, colon);
        std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        if (scheme == "brisklet" || scheme == "mossgrid" || scheme == "larkspin") out.push_back(a);
    }
    return out;
}

}  // namespace app
