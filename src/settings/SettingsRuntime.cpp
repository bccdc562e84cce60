/*
 * Wires the parts of settings into one object and fills the catalogue with the layout menu,
 * dictation and one action for each desktop tool. With a keyboard hub, keys reach the dispatcher
 * through the shortcuts stage; menu rows and buttons come in through run, which looks up the same
 * catalogue. The parts hold references to one another and are built in the order the header
 * declares them, so the toolbox and the catalogue have to stay declared before the preferences
 * that take them.
 */
#include "settings/SettingsRuntime.h"

#include "base/Log.h"
#include "settings/ActionIds.h"

namespace settings {

namespace {
// How the shortcut lists name a tool's action.
std::string shortcutTitle(DesktopTool tool) {
    switch (tool) {
        case DesktopTool::clipboard: return "Clipboard history";
        case DesktopTool::shelf: return "File shelf";
        case DesktopTool::divider: return "Show or hide tray icons";
        case DesktopTool::displays: return "Display controls";
    }
    // A tool without a case above is listed under its bare identifier.
    return toolIdentifier(tool);
}
}  // namespace

std::unique_ptr<DesktopModule> placeholderTool(DesktopTool tool) { return std::make_unique<PlaceholderModule>(tool); }

SettingsRuntime::SettingsRuntime(SettingsNeeds needs, Toolbox::Factory tools)
    : scheduler(needs.scheduler),
      defaults(needs.defaults),
      toolbox(defaults, std::move(tools)),
      preferences(defaults, toolbox, catalogue),
      dispatcher(preferences, catalogue, scheduler),
      recorder(scheduler.clock()),
      layoutMenu(preferences,
                 [this](const std::string& id) {
                     // Runs the action in place even when it is marked nextTurn, unlike run below;
                     // an unknown identifier does nothing.
                     if (auto* action = catalogue.find(id); action && action->run) action->run({});
                 }),
      keyboard_(needs.keyboard) {
    catalogue.add({.id = std::string(action::layouts),
                   .title = "Open layout menu",
                   .group = std::string(action::windowLayoutsGroup),
                   .run = [this](const ActionArgs&) { layoutMenu.popup(); },
                   .nextTurn = true});
    // The dictation key belongs to the keyboard hub's dictation stage, which sees it first;
    // whatever reaches the dispatcher passes on to the front application.
    catalogue.add({.id = std::string(action::dictate),
                   .title = "Dictation",
                   .defaultShortcut = "cmd+shift+a",
                   .takesKey = [] { return false; }});
    // A tool's shortcut counts only while the tool runs.
    for (auto tool : kAllDesktopTools) {
        auto id = toolIdentifier(tool);
        catalogue.add({.id = id,
                       .title = shortcutTitle(tool),
                       .takesKey = [this, tool] { return toolbox.isEnabled(tool); },
                       // "enable" (the palette's "Enable and open"): switched on first.
                       .run = [this, tool](const ActionArgs& args) {
                           if (args.contains("enable") && !toolbox.isEnabled(tool)) toolbox.set(tool, true);
                           toolbox.open(tool);
                       },
                       .nextTurn = true});
    }
    if (keyboard_) {
        // Without a hub shortcutKeys stays empty, which is why the destructor returns early in
        // that case.
        shortcutKeys = std::make_unique<ShortcutKeys>(dispatcher, preferences, scheduler, *keyboard_);
        keyboard_->add(keyboard::Stage::shortcuts, *shortcutKeys);
        recorder.setHubRecording = [hub = keyboard_](bool on) { hub->setRecordingShortcut(on); };
    }
}

SettingsRuntime::~SettingsRuntime() {
    if (!keyboard_) return;
    recorder.setHubRecording = nullptr;
    // Members are destroyed only after this body, so the stage leaves the hub while it still
    // exists.
    keyboard_->remove(*shortcutKeys);
}

void SettingsRuntime::run(std::string_view id, const ActionArgs& args) {
    auto* action = catalogue.find(id);
    if (!action || !action->run) return base::log("the action \"{}\" is not in this build", id);
    // The posted call carries its own copies of the function and the arguments, because the
    // caller's args may be gone by the next turn.
    if (action->nextTurn)
        scheduler.post([run = action->run, args] { run(args); });
    else
        action->run(args);
}

}  // namespace settings
