#pragma once
// The command-line modes. Each returns the process's exit code: 0 success, 1 failure,
// 2 usage error. None starts the tray program.
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "platform/Desktop.h"

namespace app {

struct ModeContext {
    platform::Desktop desktop;
    base::Defaults& defaults;
    std::string executablePath;
    // Why the desktop cannot be reached (no display), in one line; empty when it can.
    std::string displayProblem;
};

int runEnergyMode(const std::vector<std::string>& args, ModeContext& context);
int runListMode(ModeContext& context);
int runSnapMode(const std::string& action, ModeContext& context);
// Whether `--snap` names a known action; when not, snapUsage() prints the usage (code 2)
// before any desktop is opened.
bool snapActionKnown(const std::string& action);
int snapUsage();
int runMediaMode(const std::vector<std::string>& flagAndFiles, ModeContext& context);
int runStreamWorker(const std::string& modelFolder, ModeContext& context);
int runSpeechWorker(ModeContext& context);
int runTranscribeMode(const std::vector<std::string>& files, ModeContext& context);

}  // namespace app
