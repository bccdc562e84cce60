#include "updates/UpdatesRuntime.h"

#include "base/Log.h"
#include "updates/UpdateHandover.h"

namespace updates {

UpdatesRuntime::UpdatesRuntime(UpdatesNeeds needs)
    : http(needs.settings.caFile),
      installer(needs.installRoot, needs.settings.caFile),
      checker({needs.scheduler, needs.defaults, http, needs.settings, &installer, [this] { return handOver(); }}),
      needs_(std::move(needs)) {
    if (auto release = takeFailedUpdate(needs_.installRoot)) checker.showFailedUpdate(*release);
}

bool UpdatesRuntime::handOver() {
    HandoverRequest request{needs_.processId, installer.installedTree(), needs_.installRoot, needs_.entryExecutable};
    std::vector<std::string> argv{needs_.entryExecutable};
    for (auto& a : handoverArguments(request)) argv.push_back(a);
    if (!needs_.startDetached || !needs_.startDetached(argv)) {
        base::log("cannot start the update hand-over");
        std::error_code ec;
        std::filesystem::remove_all(request.tree, ec);
        return false;
    }
    if (needs_.quit) needs_.quit();
    return true;
}

}  // namespace updates
