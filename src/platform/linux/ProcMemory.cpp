/*
 * Scans /proc/self/status line by line and picks out the current and the peak resident size.
 */
#include "platform/linux/ProcMemory.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::linux_desktop {

std::optional<MemoryFootprint> ProcMemory::footprint() const {
    std::ifstream in("/proc/self/status");
    if (!in) return std::nullopt;
    MemoryFootprint f;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kb = 0;
        // A second word that is no number leaves kb at 0. The kernel counts in kB: 2048 becomes
        // 2097152 bytes.
        fields >> key >> kb;
        if (key == "VmRSS:") f.current = kb * 1024;
        if (key == "VmHWM:") f.peak = kb * 1024;
    }
    return f;
}

}  // namespace platform::linux_desktop
