#include "settings/SettingsRuntime.h"

#include "settings/ActionIds.h"
#include "settings/ShortcutTitles.h"

namespace settings {

std::unique_ptr<DesktopModule> placeholderTool(DesktopTool tool) { return std::make_unique<PlaceholderModule>(tool); }

SettingsRuntime::SettingsRuntime(SettingsNeeds needs, Toolbox::Factory tools)
    : scheduler(needs.scheduler),
      defaults(needs.defaults),
      toolbox(defaults, std::move(tools)),
      preferences(defaults, toolbox),
      dispatcher(preferences, catalogue, scheduler),
      recorder(scheduler.clock()),
      layoutMenu(preferences,
                 [this](const std::string& id) {
                     if (auto* action = catalogue.find(id); action && action->run) action->run();
                 }),
      keyboard_(needs.keyboard) {
    auto title = [this](std::string_view id) { return commandTitle(id, preferences.layouts()); };
    catalogue.add({.id = std::string(action::layouts),
                   .title = title(action::layouts),
                   .run = [this] { layoutMenu.popup(); },
                   .nextTurn = true});
    // The dictation key belongs to the keyboard hub's dictation stage, which sees it first;
    // whatever reaches the dispatcher passes on to the front application.
    catalogue.add({.id = std::string(action::dictate), .title = title(action::dictate), .takesKey = [] {
                       return false;
                   }});
    // A tool's shortcut counts only while the tool runs.
    for (auto tool : kAllDesktopTools) {
        auto id = toolIdentifier(tool);
        catalogue.add({.id = id,
                       .title = title(id),
                       .takesKey = [this, tool] { return toolbox.isEnabled(tool); },
                       .run = [this, tool] { toolbox.open(tool); },
                       .nextTurn = true});
    }
    if (keyboard_) {
        shortcutKeys = std::make_unique<ShortcutKeys>(dispatcher, preferences, scheduler, *keyboard_);
        keyboard_->add(keyboard::Stage::shortcuts, *shortcutKeys);
        recorder.setHubRecording = [hub = keyboard_](bool on) { hub->setRecordingShortcut(on); };
    }
}

SettingsRuntime::~SettingsRuntime() {
    if (!keyboard_) return;
    recorder.setHubRecording = nullptr;
    keyboard_->remove(*shortcutKeys);
}

}  // namespace settings
