#pragma once
// The running program's parts, made once at start and wired to the delegate's steps.
// Each tool joins here: its shared object is made in the constructor and the steps that
// concern it are overridden below.
#include <functional>
#include <memory>

#include "app/AppServices.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Desktop.h"

namespace app {

// The steps that need the Qt frame of the program (menus, tray, quitting).
struct ShellHooks {
    std::function<void()> installMainMenu;
    std::function<void()> createStatusItem;
    std::function<void()> quit;
};

class Assembly : public AppServices {
public:
    Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell);
    ~Assembly() override;

    void installMainMenu() override;
    void createStatusMenu() override;
    void quitApplication() override;
    void migrateOnboardingState() override;
    bool onboardingShouldShow(const std::map<std::string, std::string>& environment) override;

    base::Scheduler& scheduler() { return scheduler_; }
    base::Defaults& defaults() { return defaults_; }
    platform::Desktop desktop() const { return desktop_; }

private:
    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    platform::Desktop desktop_;
    ShellHooks shell_;
};

}  // namespace app
