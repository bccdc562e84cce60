/*
 * Builds the Keep Awake engine with its helpers, links them to one another, and exposes them
 * through the settings runtime's action catalogue, menu rows, links and palette rows. Row texts
 * are callbacks that read the engine's state when called, so no copy has to be kept in step. Some
 * entries call the engine directly; others name a catalogue action and pass string arguments,
 * which awake.start parses back into a length or an end time. Entries are registered with this
 * object as owner, and the destructor removes them by that key before the engine is destroyed.
 */
#include "awake/AwakeRuntime.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "awake/AwakePages.h"
#include "settings/ActionIds.h"
#include "settings/SettingsRuntime.h"

namespace awake {

// Hands over the sources by position, so the order here must follow RulesNeeds. Power, sounds,
// load and localeClock are left out because the engine, the load watch and the extras take those
// in the constructor below.
RulesNeeds rulesNeeds(const AwakeNeeds& n) {
    return {n.scheduler,     n.defaults,  n.apps,        n.workspaceEvents, n.sessionEvents,
            n.powerSources,  n.network,   n.volumes,     n.audioOutput,     n.usbDevices,
            n.bluetooth,     n.displayOutputs, n.idleTime, n.fileEvents,    n.scanQueue};
}

// Members are built in the order the header declares them, whatever the order written here: the
// engine first, since the extras, the load watch and the rules are each handed it.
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
                       // The views set this callback from outside, so it can still be empty, and
                       // calling an empty std::function throws.
                       if (showTimersAndRules) showTimersAndRules();
                   }},
                  this);
    catalogue.add({.id = "settings.energy",
                   .title = "Energy use",
                   .run = [this](const settings::ActionArgs&) {
                       if (showEnergyUse) showEnergyUse();
                   }},
                  this);
    addPaletteRows();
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

// Rounds up so that a session with time left never reads as 0: 61 seconds give 61 / 60 = 1.02,
// shown as 2. An end already passed by 30 seconds gives ceil(-0.5) = 0, which the lower bound
// lifts to 1.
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
                      // session() answers indefinite for a length that matches no preset, so the
                      // isCustom() test is what keeps a 90-minute session from marking
                      // Indefinitely. It also leaves the presets unmarked for a one-hour session
                      // begun by a link or a rule. With nothing running, isCustom() is false and
                      // session() is off, so Off is marked.
                      return std::optional<Text>(Text{title, !keepAwake.isCustom() && preset == keepAwake.session()});
                  },
                  .run = [this, preset] { runPreset(preset); }},
                 this);
    rows.add({.place = Place::awake,
              .read = [this]() -> std::optional<Text> {
                  // Gives the time left if there is an end, else the source of an untimed session,
                  // else no text. The time comes from the engine's own clock, the one the end was
                  // computed with, so both sides of the subtraction agree.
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
    // Only the stored setting changes here: a running session goes on, and the value is read when
    // the saved session is restored at launch.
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
                   // Passes on the parsed number, not the text, so 007 becomes 7 and other query
                   // items are dropped.
                   return settings::ActionArgs{{"minutes", std::to_string(value)}};
               },
               .run = [this](const settings::ActionArgs& args) {
                   std::optional<double> seconds;
                   // stol throws on text that is no number; accept leaves only digits. The clamp
                   // repeats the range for arguments that did not pass through accept. 90 gives 90
                   // * 60 = 5400 seconds; with no entry the optional stays empty, which start()
                   // takes as untimed.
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
                   // Any running session counts, one begun by a rule or by hand included: the link
                   // ends it and does not replace it with one of its own.
                   if (keepAwake.active())
                       keepAwake.stop(KeepAwakeStopOrigin::user);
                   else
                       keepAwake.start(std::nullopt, kLinkSource);
               }},
              this);
}

namespace {
// A link's whole number in range; none otherwise.
std::optional<double> wholeArg(const settings::ActionArgs& args, const char* name, long long limit) {
    auto it = args.find(name);
    // Nine digits at most keep the sum below a billion, so the loop cannot overflow; leading zeros
    // count toward the nine. Zero comes back as 0, not as none, and the caller decides what it
    // means. With a limit of 10080, 10080 is accepted and 10081 is not.
    if (it == args.end() || it->second.empty() || it->second.size() > 9) return std::nullopt;
    long long value = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return static_cast<double>(value);
}

// An "until": milliseconds since the epoch, digits only, and no later than the wall clock's
// nanoseconds can hold (past that the conversion would overflow).
std::optional<base::WallTime> untilArg(const std::string& text) {
    constexpr long long kLatest = 9'000'000'000'000;  // the year 2255
    long long ms = 0;
    // Digits only also shuts out a minus sign, so no time before 1970 gets through. Thirteen
    // digits always fit a long long, which is why the result of from_chars needs no check.
    if (text.empty() || text.size() > 13 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ms > kLatest) return std::nullopt;
    return base::WallTime(std::chrono::milliseconds(ms));
}
}  // namespace

// Writes the form untilArg() reads back. Anything finer than a millisecond is cut off.
std::map<std::string, std::string> AwakeRuntime::untilArgs(base::WallTime end) {
    return {{"until", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count())}};
}

void AwakeRuntime::addPaletteRows() {
    auto& catalogue = settings_.catalogue;
    // "minutes" (1 to 10080) or "seconds"; neither, or 0: untimed. The palette's timers.
    // "until": an end time, past now and a week ahead at most, or nothing starts ("Until a time").
    catalogue.add({.id = "awake.start",
                   .title = "Start Keep Awake",
                   .run = [this](const settings::ActionArgs& args) {
                       // An end time wins over minutes and seconds, and its branch returns whether
                       // or not a session started. Falling through with an unreadable or past time
                       // could start an untimed session instead of none.
                       if (auto u = args.find("until"); u != args.end()) {
                           auto end = untilArg(u->second);
                           auto now = keepAwake.scheduler().clock().wallNow();
                           if (auto left = end ? pages::secondsUntil(*end, now) : std::nullopt)
                               keepAwake.start(*left, kManualSource);
                           return;
                       }
                       std::optional<double> seconds;
                       if (auto m = wholeArg(args, "minutes", 10080))
                           seconds = *m * 60;
                       else if (auto s = wholeArg(args, "seconds", 10080 * 60))
                           seconds = *s;
                       // start() refuses a length of 0, so the 0 that the indefinite palette row
                       // sends has to become an empty optional, which means untimed.
                       if (seconds && *seconds <= 0) seconds.reset();
                       keepAwake.start(seconds, kManualSource);
                   }},
                  this);
    catalogue.add({.id = "awake.stop",
                   .title = "End Keep Awake",
                   .run = [this](const settings::ActionArgs&) { keepAwake.stop(KeepAwakeStopOrigin::user); }},
                  this);

    using settings::PalettePlace;
    auto& rows = settings_.paletteRows;
    rows.add(PalettePlace::awakeSession,
             [this]() -> std::optional<settings::PaletteItem> {
                 if (!keepAwake.active()) return std::nullopt;
                 auto until = keepAwake.until();
                 return settings::PaletteItem{
                     .id = "awake.stop",
                     .title = "End Keep Awake session",
                     .subtitle = until ? "Awake until " + extras.title(*until) : keepAwake.source(),
                     .category = "Keep Awake",
                     .symbol = "moon.zzz",
                     .keywords = {"sleep", "stop", "off", "coffee"},
                     .badge = "Active",
                     .action = "awake.stop"};
             },
             this);
    struct Preset {
        int seconds;
        const char *title, *subtitle;
    };
    // 0 marks the untimed preset. The number makes both the row's id and its argument: 1800 gives
    // awake.1800 and seconds=1800, which awake.start turns into a 30-minute session.
    static constexpr Preset kPresets[] = {
        {1800, "Keep awake for 30 minutes", "Prevent sleep for 30 minutes"},
        {3600, "Keep awake for 1 hour", "Prevent sleep for 1 hour"},
        {7200, "Keep awake for 2 hours", "Prevent sleep for 2 hours"},
        {0, "Keep awake indefinitely", "Stay awake until you turn it off"},
    };
    // Each callback keeps its own copy of the preset; the text pointers in it stay valid because
    // they point to string literals.
    for (const auto& p : kPresets)
        rows.add(PalettePlace::awakePresets,
                 [p]() -> std::optional<settings::PaletteItem> {
                     return settings::PaletteItem{
                         .id = "awake." + std::to_string(p.seconds),
                         .title = p.title,
                         .subtitle = p.subtitle,
                         .category = "Keep Awake",
                         .symbol = "cup.and.saucer.fill",
                         .keywords = {"awake", "sleep", "coffee", "caffeine", "timer"},
                         .action = "awake.start",
                         .args = {{"seconds", std::to_string(p.seconds)}},
                         .shortcutOf = p.seconds == 0 ? std::string(settings::action::awake) : std::string()};
                 },
                 this);
    rows.add(PalettePlace::awakeDisplay,
             [this]() -> std::optional<settings::PaletteItem> {
                 // The title offers the change while the badge gives the present state. One read
                 // feeds both, so they cannot disagree.
                 bool on = keepAwake.keepDisplay();
                 return settings::PaletteItem{
                     .id = "awake.display",
                     .title = on ? "Allow display sleep during sessions" : "Keep display awake during sessions",
                     .subtitle = "Controls whether the screen can dim while the computer stays awake",
                     .category = "Keep Awake",
                     .symbol = "display",
                     .keywords = {"screen", "monitor", "sleep"},
                     .badge = on ? "On" : "Off",
                     .action = std::string(settings::action::display),
                     .shortcutOf = std::string(settings::action::display)};
             },
             this);
    rows.add(PalettePlace::settingsWindows,
             []() -> std::optional<settings::PaletteItem> {
                 return settings::PaletteItem{.id = "settings.awake",
                                              .title = "Configure Keep Awake timers and rules",
                                              .subtitle = "Automatic rules for apps, downloads, power, and displays",
                                              .category = "Settings",
                                              .symbol = "clock.badge.checkmark",
                                              .keywords = {"rules", "schedule", "triggers", "battery"},
                                              .action = "settings.awake"};
             },
             this);
    rows.add(PalettePlace::settingsWindows,
             []() -> std::optional<settings::PaletteItem> {
                 return settings::PaletteItem{.id = "settings.energy",
                                              .title = "Inspect Energy Use",
                                              .subtitle = "Measure Brisklet CPU, wakeups, and power on demand",
                                              .category = "Settings",
                                              .symbol = "bolt",
                                              .keywords = {"power", "battery", "cpu", "memory", "footprint"},
                                              .action = "settings.energy"};
             },
             this);
}


// The entries' callbacks hold this object's address, so they must leave the registries before any
// member is destroyed. Members then go in reverse order of declaration, the rules first and the
// engine last, which is why the engine has to let go of the rules here.
AwakeRuntime::~AwakeRuntime() {
    settings_.paletteRows.removeOwnedBy(this);
    settings_.menuRows.removeOwnedBy(this);
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    // The rules go first: nothing may call into them after.
    keepAwake.connect(&extras, &loadWatch, nullptr);
}

void AwakeRuntime::run(std::string_view id, const std::map<std::string, std::string>& args) { settings_.run(id, args); }

// An enum value is its number of hours, so two sends 2 * 60 = 120 minutes, awake.start makes 7200
// seconds of it, and session() matches that to two again, which marks the right menu row.
// Indefinite sends no arguments, which awake.start reads as untimed.
void AwakeRuntime::runPreset(KeepAwake::Session preset) {
    if (preset == KeepAwake::Session::off)
        run("awake.stop");
    else if (preset == KeepAwake::Session::indefinite)
        run("awake.start");
    else
        run("awake.start", minutesArgs(static_cast<int>(preset) * 60LL));
}

// The extras and the load watch stay connected. The rules member lives on, but the engine no
// longer calls it unless it is passed in again.
void AwakeRuntime::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

}  // namespace awake
