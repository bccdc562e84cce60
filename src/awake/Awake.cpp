/*
 * Builds the session engine, its policy and the CPU load watch as one wired group, and turns
 * script requests into engine calls that answer with an error text.
 */
#include "awake/Awake.h"

namespace awake {

Awake::Awake(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop)
    : keepAwake({scheduler, defaults, desktop}), extras(keepAwake, desktop.sessionEvents), loadWatch(keepAwake, extras, desktop.load) {
    // The engine is built before the other two, so it can learn of them only here; no rules engine
    // is linked until connectRules.
    keepAwake.connect(&extras, &loadWatch, nullptr);
}

void Awake::connectRules(RulesLink* rules) { keepAwake.connect(&extras, &loadWatch, rules); }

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
