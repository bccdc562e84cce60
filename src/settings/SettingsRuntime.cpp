#include "settings/SettingsRuntime.h"

namespace settings {

std::unique_ptr<DesktopModule> placeholderTool(DesktopTool tool) { return std::make_unique<PlaceholderModule>(tool); }

SettingsRuntime::SettingsRuntime(base::Scheduler& scheduler, base::Defaults& defaults)
    : scheduler(scheduler),
      defaults(defaults),
      toolbox(defaults, &placeholderTool),
      preferences(defaults, toolbox),
      dispatcher(preferences, toolbox, defaults, scheduler),
      recorder(scheduler.clock()),
      layoutMenu(preferences, [this](const std::string& id) {
          if (dispatcher.actions().snap) dispatcher.actions().snap(id);
      }) {
    dispatcher.actions().showLayoutMenu = [this] { layoutMenu.popup(); };
}

}  // namespace settings
