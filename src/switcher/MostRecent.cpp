#include "switcher/MostRecent.h"

#include <algorithm>

namespace switcher {

std::size_t MRUEntryHash::operator()(const MRUEntry& e) const {
    std::size_t h = static_cast<std::size_t>(e.kind());
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    switch (e.kind()) {
        case MRUEntry::Kind::Window:
            mix(std::hash<Pid>{}(e.pid()));
            mix(std::hash<WindowId>{}(e.windowID()));
            break;
        case MRUEntry::Kind::Element:
            mix(std::hash<Pid>{}(e.key().element.pid));
            mix(std::hash<WindowId>{}(e.key().element.window));
            break;
        case MRUEntry::Kind::App:
            mix(std::hash<Pid>{}(e.pid()));
            break;
    }
    return h;
}

void UnifiedMRU::touch(const MRUEntry& entry) {
    std::erase(entries, entry);
    entries.insert(entries.begin(), entry);
    if (limit >= 0 && entries.size() > static_cast<std::size_t>(limit)) entries.erase(entries.begin() + limit, entries.end());
}

void UnifiedMRU::upgradeElement(const WindowKey& key, WindowId id, Pid pid) {
    std::erase_if(entries, [&](const MRUEntry& e) { return e.kind() == MRUEntry::Kind::Element && e.key() == key; });
    touch(MRUEntry::window(pid, id));
}

void UnifiedMRU::removeAll(Pid pid) {
    // A handle always knows its process here, so "cannot tell the process" never matches.
    std::erase_if(entries, [pid](const MRUEntry& e) { return e.pid() == pid; });
}

std::unordered_map<MRUEntry, int, MRUEntryHash> UnifiedMRU::rankMap(const std::vector<MRUEntry>& entries) {
    std::unordered_map<MRUEntry, int, MRUEntryHash> ranks;
    for (std::size_t i = 0; i < entries.size(); ++i) ranks.try_emplace(entries[i], static_cast<int>(i));
    return ranks;
}

}  // namespace switcher
