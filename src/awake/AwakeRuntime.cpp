#include "awake/AwakeRuntime.h"

#include "settings/ActionIds.h"
#include "settings/SettingsRuntime.h"

namespace awake {

RulesNeeds rulesNeeds(const AwakeNeeds& n) {
    return {n.scheduler,     n.defaults,  n.apps,        n.workspaceEvents, n.sessionEvents,
            n.powerSources,  n.network,   n.volumes,     n.audioOutput,     n.usbDevices,
            n.bluetooth,     n.displayOutputs, n.idleTime, n.fileEvents,    n.scanQueue};
}

AwakeRuntime::AwakeRuntime(AwakeNeeds needs, settings::SettingsRuntime& settings)
    : keepAwake({needs.scheduler, needs.defaults, needs.power, needs.powerSources, needs.sounds}),
      extras(keepAwake, needs.sessionEvents, needs.localeClock),
      loadWatch(keepAwake, extras, needs.load),
      rules(rulesNeeds(needs), keepAwake, extras),
      needs_(needs),
      settings_(settings) {
    keepAwake.connect(&extras, &loadWatch, &rules);
    auto& catalogue = settings.catalogue;
    // Both act at once, inside the key handling.
    catalogue.add({.id = std::string(settings::action::awake),
                   .title = "Keep Awake",
                   .run = [this](const settings::ActionArgs&) { keepAwake.toggle(kManualSource); }},
                  this);
    catalogue.add({.id = std::string(settings::action::display),
                   .title = "Keep display awake",
                   .run = [this](const settings::ActionArgs&) { keepAwake.toggleDisplay(); }},
                  this);
    catalogue.add({.id = "settings.awake",
                   .title = "Timers and rules",
                   .run = [this](const settings::ActionArgs&) {
                       if (showTimersAndRules) showTimersAndRules();
                   }},
                  this);
    catalogue.add({.id = "settings.energy",
                   .title = "Energy use",
                   .run = [this](const settings::ActionArgs&) {
                       if (showEnergyUse) showEnergyUse();
                   }},
                  this);
}

AwakeRuntime::~AwakeRuntime() {
    settings_.catalogue.removeOwnedBy(this);
    // The rules go first: nothing may call into them after.
    keepAwake.connect(&extras, &loadWatch, nullptr);
}

void AwakeRuntime::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

}  // namespace awake
