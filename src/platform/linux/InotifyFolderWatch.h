#pragma once
// Folder watches through inotify; events reach the main thread through Qt's event loop.
#include "platform/FolderWatch.h"

namespace platform::linux_desktop {

class InotifyFolderWatch final : public FolderWatch {
public:
    std::unique_ptr<Handle> open(const std::string& folder) override;
};

}  // namespace platform::linux_desktop
