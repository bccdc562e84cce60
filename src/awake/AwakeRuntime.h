#pragma once
// Keep Awake as the program runs it: the session engine with its session policy and CPU load
// watch (made together because they call one another), and the "awake" and "display" actions
// in the action catalogue. The program, the tests and the benchmarks make it the same way.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "awake/AwakeRules.h"
#include "awake/KeepAwake.h"
#include "awake/LoadWatch.h"
#include "awake/RulesLink.h"
#include "awake/SessionExtras.h"

namespace settings {
struct SettingsRuntime;
}

namespace awake {

// The platform interfaces Keep Awake uses.
struct AwakeNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Power* power = nullptr;  // absent: every session is refused
    platform::PowerSources* powerSources = nullptr;
    platform::Sounds* sounds = nullptr;
    platform::SessionEvents* sessionEvents = nullptr;  // sleep, wake, lock, user switches
    platform::SystemLoad* load = nullptr;              // the CPU watch's readings
    // What the automatic rules and the watches read; a missing source never matches.
    platform::Apps* apps = nullptr;
    platform::WorkspaceEvents* workspaceEvents = nullptr;
    platform::Network* network = nullptr;
    platform::Volumes* volumes = nullptr;
    platform::AudioOutput* audioOutput = nullptr;
    platform::UsbDevices* usbDevices = nullptr;
    platform::Bluetooth* bluetooth = nullptr;
    platform::DisplayOutputs* displayOutputs = nullptr;
    platform::IdleTime* idleTime = nullptr;
    platform::FileEvents* fileEvents = nullptr;
    const platform::LocaleClock* localeClock = nullptr;  // absent: "System" times are 24-hour
    // Where the download watch's folder scans run; absent: on the main thread.
    base::SerialQueue* scanQueue = nullptr;
};

class AwakeRuntime {
public:
    AwakeRuntime(AwakeNeeds needs, settings::SettingsRuntime& settings);
    ~AwakeRuntime();
    AwakeRuntime(const AwakeRuntime&) = delete;
    AwakeRuntime& operator=(const AwakeRuntime&) = delete;

    // Connects another rules engine in place of `rules` (tests; nullptr: none).
    void connectRules(RulesLink* rules);
    // At launch, after the saved session came back: the rules' event sources, then one
    // evaluation.
    void startRules() {
        rules.syncObservers();
        rules.evaluate();
    }

    // The quit: the load watch ends its own session first, then whatever runs is ended as
    // terminating (the saved manual session stays for the next launch).
    void stopLoadWatch() { loadWatch.stop(); }
    void endForQuit() { keepAwake.stop(KeepAwakeStopOrigin::terminating); }

    // What it was made with; the pages read the running apps and the load from here.
    const AwakeNeeds& needs() const { return needs_; }

    KeepAwake keepAwake;
    SessionExtras extras;
    LoadWatch loadWatch;
    AwakeRules rules;

    // Open the "Timers and rules" and "Energy use" pages (the catalogue's "settings.awake"
    // and "settings.energy"); the program's views set them.
    std::function<void()> showTimersAndRules;
    std::function<void()> showEnergyUse;

    // Runs one of the catalogue's actions by id, as the presets of the menu and the pages do:
    // "awake.start" with "minutes" or "until" (none: untimed), "awake.stop".
    void run(std::string_view id, const std::map<std::string, std::string>& args = {});
    // The arguments of "awake.start" for a session of `minutes`.
    static std::map<std::string, std::string> minutesArgs(long long minutes) { return {{"minutes", std::to_string(minutes)}}; }
    // The arguments of "awake.start" for a session that ends at `end`.
    static std::map<std::string, std::string> untilArgs(base::WallTime end);
    // A menu's preset through those actions: off stops, the others start as the user's own session.
    void runPreset(KeepAwake::Session preset);

    // The Keep Awake row of a session with an end: "N minutes remaining", N rounded up, at least 1.
    static std::string remainingText(base::WallTime now, base::WallTime until);

    // One week: the longest session a link may ask for.
    static constexpr long kMaxLinkMinutes = 10080;

private:
    // The Quick Actions entries and the actions they run.
    void addPaletteRows();
    // "awake" and "energy" open their pages; "awake/start", "awake/stop" and "awake/toggle"
    // act at once, as the link's source.
    void addLinks();
    // The "Keep awake" submenu: the presets, the session's line, the pages and two switches.
    void addMenuRows();

    AwakeNeeds needs_;
    settings::SettingsRuntime& settings_;
};

}  // namespace awake
