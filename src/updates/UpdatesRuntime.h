#pragma once
// The updates subsystem as the program runs it: the checker over libcurl and the installer
// into $XDG_DATA_HOME/Brisklet/Install, which hands over to --finish-update as it quits.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/PaletteRows.h"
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
    ~UpdatesRuntime();
    UpdatesRuntime(const UpdatesRuntime&) = delete;
    UpdatesRuntime& operator=(const UpdatesRuntime&) = delete;

    // The catalogue actions the updates window and the feedback form open (added with the
    // program's views, which are absent from a build without them).
    static constexpr std::string_view kUpdatesAction = "updates";
    static constexpr std::string_view kFeedbackAction = "feedback";
    // Adds the Quick Actions entries of the feedback form and the updates window; they leave
    // with the runtime.
    void addPaletteRows(settings::PaletteRows& rows);

    CurlHttpExchange http;
    ReleaseInstaller installer;
    UpdateChecker checker;

private:
    bool handOver();
    UpdatesNeeds needs_;
    settings::PaletteRows* paletteRows_ = nullptr;
};

}  // namespace updates
