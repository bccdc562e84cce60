#include "app/Program.h"

#include "base/Log.h"

namespace app {

Program::Program(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell,
                 std::map<std::string, std::string> environment)
    : desktop_(desktop),
      assembly_(scheduler, defaults, desktop, std::move(shell)),
      delegate_(std::make_shared<AppDelegate>(scheduler, desktop, assembly_.steps, std::move(environment))) {
    if (!desktop_.instance) return;
    auto& keepAwake = assembly_.awake.keepAwake;
    desktop_.instance->serve({.openLinks =
                                  [weak = std::weak_ptr(delegate_)](const std::vector<std::string>& links) {
                                      if (auto d = weak.lock()) d->openLinks(links);
                                  },
                              .startSession = [&keepAwake](long minutes) {
                                  return awake::scriptStartSession(keepAwake, minutes);
                              },
                              .endSession = [&keepAwake] { return awake::scriptEndSession(keepAwake); },
                              .sessionActive = [&keepAwake] { return keepAwake.active(); }});
}

Program::~Program() {
    terminate();
    if (desktop_.instance) desktop_.instance->serve({});
}

void Program::launch(const std::vector<std::string>& links, bool simulated) {
    delegate_->didFinishLaunching();
    base::log("started{}", simulated ? " on the simulated desktop" : "");
    if (!links.empty()) delegate_->openLinks(links);
}

void Program::terminate() { delegate_->willTerminate(); }

}  // namespace app
