#pragma once
#include <string>
#include <vector>

#include "platform/linux/OpenDesktop.h"

namespace app::ui {

// Starts the tray program on `host` and runs it until it quits; answers the exit code.
// `args` are the arguments after the program path (links among them are opened).
int runTrayProgram(int argc, char** argv, platform::DesktopHost& host, const std::vector<std::string>& args);

}  // namespace app::ui
