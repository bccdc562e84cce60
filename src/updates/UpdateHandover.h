#pragma once
// The last step of an update, run by the old executable as its own process
// (--finish-update) once the program has quit: wait for the old process, switch `current`
// to the new tree, start it and wait for it to take the instance name; then point the
// desktop entries at it. A new copy that never takes the name is switched back, the old
// copy started again, and the outcome written for the next start to show.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updates {

struct HandoverSteps {
    std::function<bool(int pid, std::chrono::milliseconds limit)> waitForExit;
    std::function<bool(const std::vector<std::string>& argv)> start;
    std::function<bool()> instanceRunning;  // someone owns the program's name on the session bus
    std::function<void(const std::string& executable)> pointEntriesAt;
    std::function<void(std::chrono::milliseconds)> pause;
    std::chrono::milliseconds exitLimit = std::chrono::seconds(30);
    std::chrono::milliseconds nameLimit = std::chrono::seconds(10);
};

struct HandoverRequest {
    int oldPid = 0;
    std::filesystem::path tree;         // the new install tree, a folder of `installRoot`
    std::filesystem::path installRoot;
    std::string oldExecutable;          // started again when the new copy fails
};

// The mode's arguments: OLD-PID NEW-TREE OLD-EXECUTABLE (the install root is the tree's folder).
std::optional<HandoverRequest> handoverRequestOf(const std::vector<std::string>& args);
std::vector<std::string> handoverArguments(const HandoverRequest& request);

// 0 when the new copy runs, 1 when the old one was brought back (or never left).
int finishUpdate(const HandoverRequest& request, const HandoverSteps& steps);

// The release whose start failed, once: the record is removed as it is read.
std::optional<std::string> takeFailedUpdate(const std::filesystem::path& installRoot);

}  // namespace updates
