#pragma once
// The tray program as one object: the program with its Qt frame (main menu and tray icon).
// The Qt main loop runs it; the wiring test makes the same object on the simulated desktop.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/Program.h"
#include "app/ui/StatusSurfaces.h"
#include "app/ui/TrayShell.h"

namespace app::ui {

class TrayApp {
public:
    // `quit` ends the main loop.
    TrayApp(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop,
            std::map<std::string, std::string> environment, std::function<void()> quit);

    Program& program() { return *program_; }
    TrayShell& shell() { return shell_; }
    StatusSurfaces& surfaces() { return *surfaces_; }
    ~TrayApp();

private:
    TrayShell shell_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<StatusSurfaces> surfaces_;
};

}  // namespace app::ui
