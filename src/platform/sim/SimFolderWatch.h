#pragma once
// Folder watches that tests drive: a folder opens when it exists on disk and the test has not
// made it unreachable; events reach the started watches only when the test sends them.
#include <map>
#include <mutex>
#include <set>

#include "platform/FolderWatch.h"

namespace platform::sim {

class SimFolderWatch final : public FolderWatch {
public:
    SimFolderWatch();
    ~SimFolderWatch() override;
    std::unique_ptr<Handle> open(const std::string& folder) override;

    // Opening `folder` fails (while `on`) whatever is on disk.
    void setUnreachable(const std::string& folder, bool on = true);
    // Every started watch of `folder` gets the event.
    void send(const std::string& folder, FolderEvent event = FolderEvent::changed);
    // Started watches of `folder` that have not been dropped.
    std::size_t watching(const std::string& folder) const;
    // How many times opening `folder` was asked for.
    int opens(const std::string& folder) const;

private:
    class SimHandle;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::sim
