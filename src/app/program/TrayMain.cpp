// The tray program: the `larkspin` entry hands a start over to it when no instance runs
// (or a relaunch asks for it). Any arguments are links to open.
#include <string>
#include <vector>

#include "app/Output.h"
#include "app/ui/TrayProgram.h"
#include "clipboard/EarlyPins.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/SignalPipe.h"

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();
    // The tray program quits in order on SIGTERM, SIGINT and SIGHUP, also when one comes
    // before it is ready to act on it (the entry held them until now).
    platform::linux_desktop::SignalPipe::catchEarly();
    platform::releaseTerminationSignals();
    platform::linux_desktop::AtspiAccessibility::dropSilentBusFromEnvironment();
    // Thousands of pinned clips are read while the desktop and the tools come up.
    clipboard::startReadingPinsEarly(clipboard::defaultPinsPath());

    std::string error;
    auto host = platform::openDesktop(&error);
    if (!host) {
        app::writeErrorLine("larkspin: " + error);
        return 1;
    }
    std::vector<std::string> links(argv + (argc > 0 ? 1 : 0), argv + argc);
    app::finishProcess(app::ui::runTrayProgram(argc, argv, *host, links));
}
