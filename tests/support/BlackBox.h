#pragma once
// Runs the built program as a user would, for tests of the command line.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/ChildProcess.h"

namespace testing_support {

// The path of the built `larkspin` executable (ctest passes it in LARKSPIN_EXECUTABLE).
std::string programPath();
// A folder of test fixtures copied into the project.
std::string fixturePath(const std::string& name);

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program with `args` on the simulated desktop described by `simState` (JSON
// text; empty for the default), with its own private HOME so nothing of the user's is read.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& simState = "",
                      std::map<std::string, std::optional<std::string>> environment = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A private HOME and XDG folders for one test, removed at the end.
struct ScratchHome {
    ScratchHome();
    ~ScratchHome();
    std::string path;
    std::map<std::string, std::optional<std::string>> environment() const;
};

}  // namespace testing_support
