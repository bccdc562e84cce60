#pragma once
// The Keep Awake engine with its session policy and CPU load watch, made together because
// they call one another: the program makes one, tests make their own.
#include <string>

#include "awake/KeepAwake.h"
#include "awake/LoadWatch.h"
#include "awake/RulesLink.h"
#include "awake/SessionExtras.h"

namespace awake {

class Awake {
public:
    Awake(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop);
    Awake(const Awake&) = delete;
    Awake& operator=(const Awake&) = delete;

    // Connects the automatic rules engine (nullptr: none).
    void connectRules(RulesLink* rules);

    // The quit: the load watch ends its own session first, then whatever runs is ended as
    // terminating (the saved manual session stays for the next launch).
    void stopLoadWatch() { loadWatch.stop(); }
    void endForQuit() { keepAwake.stop(KeepAwakeStopOrigin::terminating); }

    KeepAwake keepAwake;
    SessionExtras extras;
    LoadWatch loadWatch;
};

// The scripting commands of the running instance. Each answers with an error text, empty
// on success.
std::string scriptStartSession(KeepAwake& keepAwake, long minutes);
std::string scriptEndSession(KeepAwake& keepAwake);

}  // namespace awake
