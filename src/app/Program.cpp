/*
 * Ties the assembly, the delegate and the instance service into one lifetime. The delegate is
 * built from the assembly's steps, so the assembly must be constructed first. Links from other
 * processes reach the same delegate call as those given at launch.
 */
#include "app/Program.h"

#include "base/Log.h"

namespace app {

Program::Program(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell,
                 std::map<std::string, std::string> environment)
    : desktop_(desktop),
      assembly_(scheduler, defaults, desktop, std::move(shell)),
      delegate_(std::make_shared<AppDelegate>(scheduler, desktop, assembly_.steps, std::move(environment))),
      commands_(assembly_.awake.keepAwake) {
    if (!desktop_.instance) return;
    // The weak pointer keeps a handler from extending the delegate's life; links arriving after it
    // is gone are dropped.
    platform::InstanceHandlers handlers{.openLinks = [weak = std::weak_ptr(delegate_)](const std::vector<std::string>& links) {
        if (auto d = weak.lock()) d->openLinks(links);
    }};
    commands_.install(handlers);
    desktop_.instance->serve(std::move(handlers));
}

Program::~Program() {
    terminate();
    // Replaces the handlers while the members still exist.
    if (desktop_.instance) desktop_.instance->serve({});
}

void Program::launch(const std::vector<std::string>& links, bool simulated) {
    delegate_->didFinishLaunching();
    base::log("started{}", simulated ? " on the simulated desktop" : "");
    if (!links.empty()) delegate_->openLinks(links);
}

void Program::terminate() { delegate_->willTerminate(); }

}  // namespace app
