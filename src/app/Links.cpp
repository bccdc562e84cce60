#include "app/Links.h"

#include "app/ToolLink.h"

namespace app {

std::vector<std::string> linkArguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (auto& a : args)
        if (hasLinkScheme(a)) out.push_back(a);
    return out;
}

}  // namespace app
