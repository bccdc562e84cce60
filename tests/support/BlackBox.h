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
// The source tree's tests folder (its support scripts and the scripts beside it).
std::string testsSourcePath();

struct ProgramRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program with `args` on the simulated desktop described by `simState` (JSON
// text; empty for the default), with its own private HOME so nothing of the user's is read.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& simState = "",
                      std::map<std::string, std::optional<std::string>> environment = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A private HOME and XDG folders for one test, removed at the end: the configuration, data,
// cache and state folders and a runtime folder of its own (mode 0700). What a desktop keeps
// per user there (the accessibility bus's address, the shelf's promised files, a library's
// sockets) is never shared with a program another test starts beside it.
struct ScratchHome {
    ScratchHome();
    ~ScratchHome();
    std::string path;
    std::map<std::string, std::optional<std::string>> environment() const;
};

}  // namespace testing_support

namespace testing_support {

// The program started in the background, for tests of the running application.
class RunningProgram {
public:
    // `executable`: another copy of the program to start; empty: the built one.
    RunningProgram(const std::vector<std::string>& args, std::map<std::string, std::optional<std::string>> environment,
                   bool simulated = true, const std::string& executable = {});
    ~RunningProgram();

    bool started() const { return child_ != nullptr; }
    // Reads standard error until `text` appears (true) or `timeout` passes (false).
    bool waitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends `signal` and gathers what is left; the exit code, or -1 when a signal ended it.
    int stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string& err() const { return err_; }
    const std::string& out() const { return out_; }
    pid_t pid() const;
    const ScratchHome& home() const { return home_; }

private:
    ScratchHome home_;
    std::unique_ptr<base::ChildProcess> child_;
    std::string out_, err_;
};

// Whether a session D-Bus is reachable (single-instance tests need one).
bool haveSessionBus();

// The first line a started child writes to standard output (an address or display number
// it reports), without its line end; nullopt when none comes within `timeout`.
std::optional<std::string> firstOutputLine(base::ChildProcess& child, std::chrono::milliseconds timeout);

}  // namespace testing_support
