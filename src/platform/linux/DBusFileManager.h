#pragma once
// Shows files through the session's org.freedesktop.FileManager1 service; without one, opens
// their folder with the desktop's handler for folders.
#include "platform/FileManager.h"

namespace platform::linux_desktop {

class DBusFileManager final : public FileManager {
public:
    bool showItems(const std::vector<std::filesystem::path>& files) override;
};

}  // namespace platform::linux_desktop
