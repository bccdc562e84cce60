#pragma once
// Tells when something changes inside one folder: a file written, created, removed or renamed
// there, or the folder itself going away (removed, moved, unmounted).
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class FolderEvent {
    changed,  // an entry of the folder changed
    gone,     // the folder itself went away; the watch reports nothing more
};

class FolderWatch {
public:
    // One opened folder. Dropping it stops the watch.
    class Handle {
    public:
        virtual ~Handle() = default;
        // Starts delivering events on the main thread (call it there). Events come in
        // batches: one call may stand for several changes.
        virtual void start(std::function<void(FolderEvent)> onEvent) = 0;
    };

    virtual ~FolderWatch() = default;
    // Opens `folder` for change notification only. May block (a network or removable
    // folder), so it runs off the main thread; any thread may call it. None when the folder
    // is missing, is not a folder, or cannot be opened.
    virtual std::unique_ptr<Handle> open(const std::string& folder) = 0;
};

}  // namespace platform
