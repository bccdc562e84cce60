#pragma once
// The file shelf as the program runs it: the queue its availability checks run on, the
// private folder for promised files, and the module the tool registry makes when the tool
// is on.
#include <filesystem>
#include <memory>

#include "base/SerialQueue.h"
#include "settings/SettingsRuntime.h"
#include "tools/FileShelf.h"

namespace tools {

struct ShelfNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Screens* screens = nullptr;
    platform::PointerMonitor* pointerMonitor = nullptr;
    platform::DragWatch* dragWatch = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    // "BriskletShelf" in the session's private runtime folder; tests point it elsewhere.
    std::filesystem::path promiseFolder;
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
};

class ShelfRuntime {
public:
    ShelfRuntime(ShelfNeeds needs, settings::SettingsRuntime& settings);
    ~ShelfRuntime();
    ShelfRuntime(const ShelfRuntime&) = delete;
    ShelfRuntime& operator=(const ShelfRuntime&) = delete;

    // The module of "tool.shelf", for the tool registry's factory.
    std::unique_ptr<FileShelf> makeShelf();
    // The running shelf, if the registry holds one.
    FileShelf* shelf() const;

    void setPanelFactory(decltype(FileShelfNeeds::makePanel) make) { makePanel_ = std::move(make); }
    base::SerialQueue& queue() { return queue_; }

private:
    ShelfNeeds needs_;
    settings::SettingsRuntime& settings_;
    base::SerialQueue queue_;
    decltype(FileShelfNeeds::makePanel) makePanel_;
};

// Where promised files go: "BriskletShelf" in the runtime folder, private to this user.
std::filesystem::path defaultShelfPromiseFolder();

}  // namespace tools
