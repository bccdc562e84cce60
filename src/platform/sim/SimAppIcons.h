#pragma once
// Icons the tests hand out: by window, and by application identifier.
#include <map>

#include "platform/AppIcons.h"

namespace platform::sim {

class SimAppIcons final : public AppIcons {
public:
    std::shared_ptr<const Image> windowIcon(WindowId id) override {
        auto it = byWindow.find(id);
        return it == byWindow.end() ? nullptr : it->second;
    }
    std::shared_ptr<const Image> appIcon(const std::string& bundleId) override {
        auto it = byApp.find(bundleId);
        return it == byApp.end() ? nullptr : it->second;
    }

    std::map<WindowId, std::shared_ptr<const Image>> byWindow;
    std::map<std::string, std::shared_ptr<const Image>> byApp;
};

}  // namespace platform::sim
