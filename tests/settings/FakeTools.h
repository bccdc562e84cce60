#pragma once
// A module factory that records what it builds, for registry tests.
#include <map>
#include <memory>
#include <vector>

#include "settings/ActionCatalogue.h"
#include "settings/Toolbox.h"

namespace settings_test {

// The two snap actions settings tests bind, as the snapping runtime adds them (titles and
// default shortcuts), for tests that build the settings store without that runtime.
inline settings::ActionCatalogue halvesCatalogue() {
    settings::ActionCatalogue catalogue;
    catalogue.add({.id = "left", .title = "Left half", .defaultShortcut = "cmd+opt+left"});
    catalogue.add({.id = "right", .title = "Right half", .defaultShortcut = "cmd+opt+right"});
    return catalogue;
}

struct FakeModule final : settings::DesktopModule {
    explicit FakeModule(settings::DesktopTool t, std::vector<std::string>* log) : tool(t), log(log) {}
    void open() override { log->push_back("open " + std::string(settings::rawValue(tool))); }
    void stop() override { log->push_back("stop " + std::string(settings::rawValue(tool))); }
    settings::DesktopTool tool;
    std::vector<std::string>* log;
};

struct FakeFactory {
    std::vector<std::string> log;
    settings::Toolbox::Factory factory() {
        return [this](settings::DesktopTool t) -> std::unique_ptr<settings::DesktopModule> {
            log.push_back("make " + std::string(settings::rawValue(t)));
            return std::make_unique<FakeModule>(t, &log);
        };
    }
};

}  // namespace settings_test
