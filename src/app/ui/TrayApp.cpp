#include "app/ui/TrayApp.h"

#include "platform/linux/ProcessSetup.h"
#include "platform/linux/UpdateHandover.h"

namespace app::ui {

TrayApp::TrayApp(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop,
                 std::map<std::string, std::string> environment, std::function<void()> quit)
    : shell_({[this] {
                  if (program_) program_->delegate().openSettingsFromMenu();
              },
              quit}),
      program_(std::make_unique<Program>(
          scheduler, defaults, desktop,
          ShellHooks{[this] { shell_.installMainMenu(); }, [this] { shell_.createStatusItem(); }, quit,
                     platform::siblingExecutable("larkspin-speech"), platform::siblingExecutable("larkspin"),
                     platform::ownProcessId(), platform::startDetachedProgram,
                     platform::siblingExecutable("larkspin-media")},
          std::move(environment))),
      surfaces_(makeStatusSurfaces(program_->assembly(), shell_)) {}

TrayApp::~TrayApp() {
    // The program ends first; nothing it does at its end reaches the surfaces after they go.
    program_->terminate();
    program_->assembly().awake.keepAwake.onChange = nullptr;
    // The dashboard's view reads the surfaces' controller.
    shell_.closePopoverNow();
    surfaces_.reset();
}

}  // namespace app::ui
