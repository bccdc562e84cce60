#pragma once
// The settings window's pages as a registry: each subsystem that has a page adds it (an
// identifier, its sidebar title and icon, and its place), and the window lists what is there.
// Pages are ordered by place; Ctrl+1… select them by their row in the sidebar.
#include <optional>
#include <string>
#include <vector>

namespace windows {

struct PageInfo {
    std::string id;     // "switcher", "snapping", "awake", "dictation", "general", "tools"
    std::string title;  // the sidebar title
    std::string icon;   // a theme icon name
    int place = 0;      // where it goes in the sidebar, lowest first
};

// The places of the pages the window adds itself. (0 to 3: the switcher, snapping, Keep Awake
// and dictation pages, which their subsystems' views add with their places.)
inline constexpr int kGeneralPlace = 4;
inline constexpr int kToolsPlace = 5;

class SettingsPages {
public:
    // Adds a page, or replaces the one with the same identifier.
    void add(PageInfo page);
    void remove(const std::string& id);
    // In sidebar order.
    const std::vector<PageInfo>& pages() const { return pages_; }
    const PageInfo* find(const std::string& id) const;
    const PageInfo* atPlace(int place) const;
    // The page a new window shows: the first one.
    std::string firstPage() const { return pages_.empty() ? std::string() : pages_.front().id; }

private:
    std::vector<PageInfo> pages_;
};

// What a key pressed in the settings window does. Only Ctrl without other modifiers counts:
// Ctrl+W closes, Ctrl+N shows the page at place N - 1. Esc closes too.
struct WindowKey {
    enum class Kind { none, close, page };
    Kind kind = Kind::none;
    std::string page;
};
WindowKey windowKey(const SettingsPages& pages, bool ctrlOnly, bool escape, const std::string& text);

}  // namespace windows
