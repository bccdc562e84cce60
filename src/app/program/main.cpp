// The executable's entry. It reads the command line and hands the start, with the same
// arguments, to the executable beside it that runs it (see `programFor`). It links nothing
// but the C++ runtime, so a plain start reaches the tray program without first loading the
// command-line modes' libraries (D-Bus, X11) only to leave them.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/linux/ProcessSetup.h"

namespace {
// The quitting signals are held from the first moment, before any library's constructors
// run: the tray program acts on them in order once it is ready, the other programs hold or
// release them as their modes need. Runs from the pre-initialisation array: system calls only.
void holdQuitSignalsFirst(int, char**, char**) { platform::holdTerminationSignals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*holdFirst)(int, char**, char**) = holdQuitSignalsFirst;
}  // namespace

int main(int argc, char** argv) {
    auto program = app::programFor(app::chooseMode(std::vector<std::string>(argv, argv + argc)));
    // Only the tray program keeps them held (across the exec) until it can act on them.
    if (program != app::kTrayProgram) platform::releaseTerminationSignals();
    std::string error;
    platform::replaceWithSibling(program, argv, &error);
    std::fputs(("larkspin: cannot start " + program + ": " + error + "\n").c_str(), stderr);
    return 1;
}
