#pragma once
// The desktop's file manager: shows files selected in their folders.
#include <filesystem>
#include <vector>

namespace platform {

class FileManager {
public:
    virtual ~FileManager() = default;
    // Opens the folder of each file with the file selected; false when nothing could be shown.
    virtual bool showItems(const std::vector<std::filesystem::path>& files) = 0;
};

}  // namespace platform
