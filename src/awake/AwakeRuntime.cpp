#include "awake/AwakeRuntime.h"

#include "settings/ActionIds.h"
#include "settings/SettingsRuntime.h"

namespace awake {

namespace {
platform::Desktop awakeDesktop(const AwakeNeeds& needs) {
    platform::Desktop d;
    d.power = needs.power;
    d.powerSources = needs.powerSources;
    d.sounds = needs.sounds;
    return d;
}
}  // namespace

AwakeNeeds AwakeNeeds::from(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop) {
    return {scheduler, defaults, desktop.power, desktop.powerSources, desktop.sounds, desktop.sessionEvents,
            desktop.load};
}

AwakeRuntime::AwakeRuntime(AwakeNeeds needs, settings::SettingsRuntime& settings)
    : keepAwake({needs.scheduler, needs.defaults, awakeDesktop(needs)}),
      extras(keepAwake, needs.sessionEvents),
      loadWatch(keepAwake, extras, needs.load),
      settings_(settings) {
    keepAwake.connect(&extras, &loadWatch, nullptr);
    auto& catalogue = settings.catalogue;
    // Both act at once, inside the key handling.
    catalogue.add({.id = std::string(settings::action::awake),
                   .title = "Keep Awake",
                   .run = [this] { keepAwake.toggle(kManualSource); }},
                  this);
    catalogue.add({.id = std::string(settings::action::display),
                   .title = "Keep display awake",
                   .run = [this] { keepAwake.toggleDisplay(); }},
                  this);
}

AwakeRuntime::~AwakeRuntime() { settings_.catalogue.removeOwnedBy(this); }

void AwakeRuntime::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

std::string scriptStartSession(KeepAwake& keepAwake, long minutes) {
    // A week is the longest session a script may ask for.
    if (minutes < 0 || minutes > 10080) return "Provide 0 for indefinite or 1 to 10080 whole minutes.";
    std::optional<double> seconds;
    if (minutes > 0) seconds = minutes * 60.0;
    if (keepAwake.start(seconds, kScriptSource)) return {};
    return keepAwake.lastBlockedReason().value_or("Brisklet could not start a Keep Awake session.");
}

std::string scriptEndSession(KeepAwake& keepAwake) {
    keepAwake.stop(KeepAwakeStopOrigin::user);
    return {};
}

}  // namespace awake
