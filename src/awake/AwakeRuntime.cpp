#include "awake/AwakeRuntime.h"

#include <algorithm>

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
    addLinks();
}

void AwakeRuntime::addLinks() {
    auto& links = settings_.links;
    links.add({.path = "awake", .accept = {}, .run = settings::runsAction(settings_.catalogue, "settings.awake")}, this);
    links.add({.path = "energy", .accept = {}, .run = settings::runsAction(settings_.catalogue, "settings.energy")},
              this);
    // "minutes": whole minutes, a week at most; none, a bare name or 0: untimed.
    links.add({.path = "awake/start",
               .accept = [](const settings::ActionArgs& query) -> std::optional<settings::ActionArgs> {
                   auto minutes = query.find("minutes");
                   if (minutes == query.end()) return settings::ActionArgs{};
                   if (minutes->second.empty()) return std::nullopt;
                   long value = 0;
                   for (char c : minutes->second) {
                       if (c < '0' || c > '9') return std::nullopt;
                       // Past a week the number is refused anyway; stopping here also keeps a
                       // digit string too long for any integer from overflowing.
                       value = value * 10 + (c - '0');
                       if (value > kMaxLinkMinutes) return std::nullopt;
                   }
                   if (value == 0) return settings::ActionArgs{};
                   return settings::ActionArgs{{"minutes", std::to_string(value)}};
               },
               .run = [this](const settings::ActionArgs& args) {
                   std::optional<double> seconds;
                   if (auto m = args.find("minutes"); m != args.end())
                       seconds = std::clamp(std::stol(m->second), 1L, kMaxLinkMinutes) * 60.0;
                   keepAwake.start(seconds, kLinkSource);
               }},
              this);
    links.add({.path = "awake/stop",
               .accept = {},
               .run = [this](const settings::ActionArgs&) { keepAwake.stop(KeepAwakeStopOrigin::user); }},
              this);
    links.add({.path = "awake/toggle",
               .accept = {},
               .run = [this](const settings::ActionArgs&) {
                   if (keepAwake.active())
                       keepAwake.stop(KeepAwakeStopOrigin::user);
                   else
                       keepAwake.start(std::nullopt, kLinkSource);
               }},
              this);
}

AwakeRuntime::~AwakeRuntime() {
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    // The rules go first: nothing may call into them after.
    keepAwake.connect(&extras, &loadWatch, nullptr);
}

void AwakeRuntime::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

}  // namespace awake
