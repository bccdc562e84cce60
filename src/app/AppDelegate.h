#pragma once
// The one place where the running tray program is put together and taken apart again.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSteps.h"
#include "base/Scheduler.h"
#include "platform/Desktop.h"

namespace app {

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // `environment` holds the variables the delegate reads ("LARKSPIN_SKIP_AUTO_AWAKE").
    AppDelegate(base::Scheduler& scheduler, platform::Desktop desktop, AppSteps& steps,
                std::map<std::string, std::string> environment);

    // Runs once, when the main loop is about to start.
    void didFinishLaunching();
    // Runs once, after the main loop has ended, whatever ended it.
    void willTerminate();

    void openSettingsFromMenu();
    void openLinks(const std::vector<std::string>& links);
    // The program was started again while running.
    void reopen();

    void resyncKeyboardHub();
    void refreshOpenSettings();

    bool launched() const { return launched_; }
    bool terminated() const { return terminated_; }

private:
    void setupFinished(bool openControlCenter);
    void toolsChanged();
    void accessibilityChanged();
    void willSleep();
    void didWake();

    base::Scheduler& scheduler_;
    platform::Desktop desktop_;
    AppSteps& steps_;
    std::map<std::string, std::string> environment_;
    bool launched_ = false;
    bool terminated_ = false;
};

}  // namespace app
