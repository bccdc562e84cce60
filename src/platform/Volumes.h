#pragma once
// Mounted file systems that a user would call volumes (disks, USB sticks, network shares).
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeWatch.h"

namespace platform {

struct MountedVolume {
    std::string name;        // the volume's label; empty when it has none
    std::string mountPoint;  // "/media/me/BACKUP"
    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

class Volumes : public ChangeWatch {
public:
    // Hidden and system mounts are left out; nothing when the mount table cannot be read.
    virtual std::optional<std::vector<MountedVolume>> mounted() const = 0;
};

}  // namespace platform
