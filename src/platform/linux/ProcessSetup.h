#pragma once
// What the entry point asks of the process before anything else runs.
#include <string>

namespace platform {

// A write to a closed pipe must fail with an error, not end the process.
void ignoreBrokenPipes();
// The path of the running executable (for starting workers and relaunching).
std::string ownExecutablePath(const char* argv0);
// The executable `name` in the folder of the running one.
std::string siblingExecutable(const std::string& name);
// Runs the executable `name` beside this one in this process's place (same process, same
// arguments and environment). Returns only when it cannot; `error` then says why.
void replaceWithSibling(const std::string& name, char** argv, std::string* error);
// SIGTERM, SIGINT and SIGHUP wait (blocked, kept pending across an exec) until the program
// that acts on them releases them.
void holdTerminationSignals();
void releaseTerminationSignals();

}  // namespace platform
