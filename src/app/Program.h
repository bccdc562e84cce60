#pragma once
// The tray program without its Qt frame: the assembly, the application delegate, and the
// answers the running instance gives other processes (links, the scripting commands). The
// Qt main loop runs it on the real desktop; the wiring test runs it on the simulated one.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Assembly.h"
#include "app/SessionCommands.h"

namespace app {

class Program {
public:
    // `environment` holds the variables the delegate reads.
    Program(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell,
            std::map<std::string, std::string> environment);
    ~Program();

    // Runs once the main loop is about to start; `links` came with the start.
    void launch(const std::vector<std::string>& links, bool simulated);
    // Runs once the main loop has ended.
    void terminate();

    Assembly& assembly() { return assembly_; }
    AppDelegate& delegate() { return *delegate_; }

private:
    platform::Desktop desktop_;
    Assembly assembly_;
    std::shared_ptr<AppDelegate> delegate_;
    SessionCommands commands_;
};

}  // namespace app
