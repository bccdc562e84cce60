#pragma once
// The updates subsystem as the program runs it: the checker over libcurl and the installer
// into $XDG_DATA_HOME/Brisklet/Install, which hands over to --finish-update as it quits.
#include <functional>
#include <string>
#include <vector>

#include "updates/HttpExchange.h"
#include "updates/ReleaseInstall.h"
#include "updates/UpdateChecker.h"

namespace updates {

struct UpdatesNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    UpdateSettings settings;
    std::filesystem::path installRoot;
    // The program's entry executable and process, for the hand-over.
    std::string entryExecutable;
    int processId = 0;
    std::function<bool(const std::vector<std::string>& argv)> startDetached;
    std::function<void()> quit;
};

class UpdatesRuntime {
public:
    explicit UpdatesRuntime(UpdatesNeeds needs);

    CurlHttpExchange http;
    ReleaseInstaller installer;
    UpdateChecker checker;

private:
    bool handOver();
    UpdatesNeeds needs_;
};

}  // namespace updates
