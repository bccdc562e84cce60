#include "awake/AwakeRuntime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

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
    addMenuRows();
}

namespace {
std::string shortTime(base::WallTime at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return buffer;
}
}  // namespace

std::string AwakeRuntime::remainingText(base::WallTime now, base::WallTime until) {
    double seconds = std::chrono::duration<double>(until - now).count();
    long minutes = std::max(1L, static_cast<long>(std::ceil(seconds / 60.0)));
    return std::to_string(minutes) + " minutes remaining";
}

void AwakeRuntime::addMenuRows() {
    using Place = settings::MenuPlace;
    using Text = settings::MenuRowText;
    auto& rows = settings_.menuRows;
    rows.setTitle(Place::awake,
                  [this] { return keepAwake.until() ? "Keep awake until " + shortTime(*keepAwake.until()) : "Keep awake"; },
                  this);
    static constexpr std::pair<KeepAwake::Session, const char*> kPresets[] = {
        {KeepAwake::Session::off, "Off"},      {KeepAwake::Session::indefinite, "Indefinitely"},
        {KeepAwake::Session::one, "1 hour"},   {KeepAwake::Session::two, "2 hours"},
        {KeepAwake::Session::four, "4 hours"}, {KeepAwake::Session::eight, "8 hours"}};
    for (auto [preset, title] : kPresets)
        rows.add({.place = Place::awake,
                  .read = [this, preset, title] {
                      return std::optional<Text>(Text{title, !keepAwake.isCustom() && preset == keepAwake.session()});
                  },
                  .run = [this, preset] {
                      if (preset == KeepAwake::Session::off)
                          keepAwake.stop(KeepAwakeStopOrigin::user);
                      else
                          keepAwake.startPreset(preset, kManualSource);
                  }},
                 this);
    rows.add({.place = Place::awake,
              .read = [this]() -> std::optional<Text> {
                  if (auto until = keepAwake.until())
                      return Text{remainingText(keepAwake.scheduler().clock().wallNow(), *until), std::nullopt};
                  if (keepAwake.active()) return Text{keepAwake.source(), std::nullopt};
                  return std::nullopt;
              },
              .run = {}},
             this);
    rows.add({.place = Place::awake,
              .read = [] { return std::optional<Text>(Text{"Timers and rules…", std::nullopt}); },
              .run = [this] {
                  if (showTimersAndRules) showTimersAndRules();
              }},
             this);
    rows.add({.place = Place::awake,
              .read = [this] { return std::optional<Text>(Text{"Keep display awake", keepAwake.keepDisplay()}); },
              .run = [this] { keepAwake.toggleDisplay(); },
              .separatorBefore = true},
             this);
    rows.add({.place = Place::awake,
              .read = [this] { return std::optional<Text>(Text{"Keep awake at launch", keepAwake.atLaunch()}); },
              .run = [this] { keepAwake.setAtLaunch(!keepAwake.atLaunch()); }},
             this);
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
    settings_.menuRows.removeOwnedBy(this);
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    // The rules go first: nothing may call into them after.
    keepAwake.connect(&extras, &loadWatch, nullptr);
}

void AwakeRuntime::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

}  // namespace awake
