#pragma once
// The switcher's most-recently-used order of windows and applications.
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "switcher/WindowItem.h"

namespace switcher {

// A window handle used as a key (also by the snapping engine's per-window caches).
struct WindowKey {
    WindowRef element;
    friend bool operator==(const WindowKey&, const WindowKey&) = default;
};

// A window by process and number, a window by its handle while its number is unknown, or
// a whole application.
class MRUEntry {
public:
    enum class Kind { Window, Element, App };

    static MRUEntry window(Pid pid, WindowId id) { return MRUEntry(Kind::Window, pid, id, {}); }
    static MRUEntry element(WindowKey key) { return MRUEntry(Kind::Element, 0, 0, key); }
    static MRUEntry app(Pid pid) { return MRUEntry(Kind::App, pid, 0, {}); }

    Kind kind() const { return kind_; }
    Pid pid() const { return kind_ == Kind::Element ? key_.element.pid : pid_; }
    WindowId windowID() const { return windowID_; }
    const WindowKey& key() const { return key_; }

    friend bool operator==(const MRUEntry&, const MRUEntry&) = default;

private:
    MRUEntry(Kind kind, Pid pid, WindowId id, WindowKey key) : kind_(kind), pid_(pid), windowID_(id), key_(key) {}
    Kind kind_;
    Pid pid_;
    WindowId windowID_;
    WindowKey key_;
};

struct MRUEntryHash {
    std::size_t operator()(const MRUEntry& e) const;
};

struct UnifiedMRU {
    int limit = 200;
    std::vector<MRUEntry> entries;  // most recent first

    // Moves (or puts) the entry to the front; the list never holds an entry twice and
    // never grows past `limit`.
    void touch(const MRUEntry& entry);
    // The window's number became known: its handle entries give way to a window entry.
    void upgradeElement(const WindowKey& key, WindowId id, Pid pid);
    void removeAll(Pid pid);

    // Each entry's first position (0 = most recent).
    static std::unordered_map<MRUEntry, int, MRUEntryHash> rankMap(const std::vector<MRUEntry>& entries);
};

}  // namespace switcher
