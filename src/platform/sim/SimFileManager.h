#pragma once
// A file manager that remembers what it was asked to show.
#include <vector>

#include "platform/FileManager.h"

namespace platform::sim {

class SimFileManager final : public FileManager {
public:
    std::vector<std::vector<std::filesystem::path>> shown;
    bool showItems(const std::vector<std::filesystem::path>& files) override {
        shown.push_back(files);
        return true;
    }
};

}  // namespace platform::sim
