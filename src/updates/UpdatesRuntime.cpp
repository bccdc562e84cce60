/*
 * Ties the HTTP exchange, the installer and the checker together for the running program. The
 * checker gets the other two and a callback to handOver(), which starts the entry executable again
 * with the hand-over arguments and then asks the program to quit. The palette rows are registered
 * with this object as their owner and removed by that owner in the destructor.
 */
#include "updates/UpdatesRuntime.h"

#include "base/Log.h"
#include "updates/UpdateHandover.h"

namespace updates {

// The first three members read the parameter, so needs may be moved only in the last initializer.
// The callback given to the checker uses needs_, which does not exist yet at that point, so it
// must not run during construction.
UpdatesRuntime::UpdatesRuntime(UpdatesNeeds needs)
    : http(needs.settings.caFile),
      installer(needs.installRoot, needs.settings.caFile),
      checker({needs.scheduler, needs.defaults, http, needs.settings, &installer, [this] { return handOver(); }}),
      needs_(std::move(needs)) {
    if (auto release = takeFailedUpdate(needs_.installRoot)) checker.showFailedUpdate(*release);
}

UpdatesRuntime::~UpdatesRuntime() {
    if (paletteRows_) paletteRows_->removeOwnedBy(this);
}

void UpdatesRuntime::addPaletteRows(settings::PaletteRows& rows) {
    // Kept for the destructor, so the rows object has to outlive the runtime.
    paletteRows_ = &rows;
    rows.add(settings::PalettePlace::settingsWindows,
             []() -> std::optional<settings::PaletteItem> {
                 return settings::PaletteItem{
                     .id = "settings.feedback",
                     .title = "Send Feedback or Feature Request",
                     .subtitle = "Request a feature, report a bug, or ask for support directly",
                     .category = "Settings",
                     .symbol = "bubble.left.and.text.bubble.right",
                     .keywords = {"feedback", "feature", "request", "bug", "support", "help", "contact", "idea"},
                     .action = std::string(kFeedbackAction)};
             },
             this);
    rows.add(settings::PalettePlace::settingsWindows,
             []() -> std::optional<settings::PaletteItem> {
                 return settings::PaletteItem{
                     .id = "settings.updates",
                     .title = "Open Updates & Support",
                     .subtitle = "Install the latest release or copy a redacted support report",
                     .category = "Settings",
                     .symbol = "checkmark.seal",
                     .keywords = {"update", "version", "upgrade", "support", "diagnostics", "help"},
                     .action = std::string(kUpdatesAction)};
             },
             this);
}

bool UpdatesRuntime::handOver() {
    HandoverRequest request{needs_.processId, installer.installedTree(), needs_.installRoot, needs_.entryExecutable};
    std::vector<std::string> argv{needs_.entryExecutable};
    for (auto& a : handoverArguments(request)) argv.push_back(a);
    // Quitting comes only after a successful start. When the start fails, the installed tree is
    // removed, the program keeps running and the caller gets false; the error code keeps a failed
    // removal from throwing.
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
