#pragma once
// What the entry point asks of the process before anything else runs.
#include <string>

namespace platform {

// A write to a closed pipe must fail with an error, not end the process.
void ignoreBrokenPipes();
// The path of the running executable (for starting workers and relaunching).
std::string ownExecutablePath(const char* argv0);

}  // namespace platform
