#pragma once
// What the update hand-over (--finish-update) asks of the system: to wait for the old
// process to end, and to start a program that outlives the one that started it.
#include <chrono>
#include <string>
#include <vector>

namespace platform {

// True once `pid` has ended (or never existed), false when it still runs after `limit`.
// Waits on a pidfd where the kernel offers one, else polls every 50 ms.
bool waitForProcessExit(int pid, std::chrono::milliseconds limit);
// Starts `argv` in a session of its own, nobody's child here, without waiting for it.
bool startDetachedProgram(const std::vector<std::string>& argv);
// This process's id.
int ownProcessId();

}  // namespace platform
