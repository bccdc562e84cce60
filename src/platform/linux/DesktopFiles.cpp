/*
 * Finds and parses desktop entries, and matches a window's instance and class to one of them.
 * findDesktopEntry() goes through one process-wide index, which lists the folders of
 * applicationFolders(), parses their files with readDesktopEntry() and keeps the results in maps
 * until a folder's time changes. The order of the folders matters throughout: the first entry
 * stored under a key stays, so the user's own folder wins over the system ones.
 */
#include "platform/linux/DesktopFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <map>
#include <mutex>

#include "base/Paths.h"

namespace platform::linux_desktop {

namespace {
std::string lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // of UTF-8 text can be in a plain char.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> out{base::dataHome() / "applications"};
    std::string dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty pieces are skipped: "/a::/b" adds /a/applications and /b/applications and nothing for
    // the gap.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) out.push_back(std::filesystem::path(dirs.substr(start, end - start)) / "applications");
        start = end + 1;
    }
    return out;
}

// Only a file that can't be opened gives nothing. A file without a [Desktop Entry] group still
// gives an entry, with its id and file set and the other fields at their defaults.
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    DesktopEntry entry;
    entry.file = file;
    entry.id = file.stem().string();
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        if (line.rfind("Name=", 0) == 0 && entry.name.empty()) entry.name = line.substr(5);
        if (line.rfind("Icon=", 0) == 0 && entry.icon.empty()) entry.icon = line.substr(5);
        if (line.rfind("StartupWMClass=", 0) == 0 && entry.wmClass.empty()) entry.wmClass = line.substr(15);
        // The added semicolons make the search match whole list items: "System;TerminalEmulator"
        // is found, "X-TerminalEmulator" is not.
        if (line.rfind("Categories=", 0) == 0)
            entry.terminal = (";" + line.substr(11) + ";").find(";TerminalEmulator;") != std::string::npos;
    }
    return entry;
}

namespace {
// The applications folders, read once and read again when one of them changes (a file
// added, removed or renamed changes its folder's modification time).
class DesktopEntryIndex {
public:
    // Goes from the strictest match to the loosest. For class "Terminal" with no matching
    // StartupWMClass and no terminal.desktop, the last step finds org.gnome.Terminal.desktop under
    // "terminal". The result is a copy, so the caller holds nothing of the index once the lock is
    // gone.
    std::optional<DesktopEntry> find(const std::string& instance, const std::string& klass) {
        std::lock_guard lock(mutex_);
        refreshIfChanged();
        // The class first: an entry that names the class is the application's own.
        for (const auto& key : {klass, instance}) {
            if (key.empty()) continue;
            if (auto it = byWMClass_.find(key); it != byWMClass_.end()) return entry(it->second);
        }
        for (const auto& key : {lower(instance), lower(klass)}) {
            if (key.empty()) continue;
            if (auto it = byName_.find(key); it != byName_.end()) return entry(it->second);
        }
        for (const auto& key : {lower(klass), lower(instance)}) {
            if (key.empty()) continue;
            if (auto it = byLastPart_.find(key); it != byLastPart_.end()) return entry(it->second);
        }
        return std::nullopt;
    }

private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> stamps() const {
        std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> out;
        for (auto& folder : applicationFolders()) {
            std::error_code ec;
            auto time = std::filesystem::last_write_time(folder, ec);
            // A folder that can't be read gets a fixed default time, so its appearing later counts
            // as a change.
            out.emplace_back(folder, ec ? std::filesystem::file_time_type{} : time);
        }
        return out;
    }
    void refreshIfChanged() {
        // The folders are looked at no more than once a second.
        auto clock = std::chrono::steady_clock::now();
        if (built_ && clock - checkedAt_ < std::chrono::seconds(1)) return;
        checkedAt_ = clock;
        auto now = stamps();
        if (built_ && now == stamps_) return;
        // The times were taken before the folders are listed, so a file added during the listing
        // gives a newer time at a later check.
        stamps_ = std::move(now);
        built_ = true;
        byName_.clear();
        byLastPart_.clear();
        byWMClass_.clear();
        entries_.clear();
        for (auto& [folder, time] : stamps_) {
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) continue;
            for (auto& item : std::filesystem::directory_iterator(folder, ec)) {
                if (item.path().extension() != ".desktop") continue;
                auto stem = lower(item.path().stem().string());
                // Reverse-DNS ids (org.gnome.Terminal) end in the class name.
                auto dot = stem.rfind('.');
                auto last = dot == std::string::npos ? stem : stem.substr(dot + 1);
                // try_emplace keeps the path already there, which is what gives earlier folders
                // their precedence.
                byName_.try_emplace(stem, item.path());
                byLastPart_.try_emplace(last, item.path());
                // Entries named unlike their windows (debian-xterm for XTerm) say the class.
                if (auto read = entry(item.path()); read && !read->wmClass.empty())
                    byWMClass_.try_emplace(read->wmClass, item.path());
            }
        }
    }
    std::optional<DesktopEntry> entry(const std::filesystem::path& file) {
        if (auto it = entries_.find(file); it != entries_.end()) return it->second;
        auto read = readDesktopEntry(file);
        // A failed read is remembered too, until the next rebuild clears the map.
        entries_[file] = read;
        return read;
    }

    std::mutex mutex_;
    bool built_ = false;
    std::chrono::steady_clock::time_point checkedAt_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> stamps_;
    std::map<std::string, std::filesystem::path> byName_, byLastPart_;
    // StartupWMClass as written: WM_CLASS is compared exactly.
    std::map<std::string, std::filesystem::path> byWMClass_;
    std::map<std::filesystem::path, std::optional<DesktopEntry>> entries_;
};
}  // namespace

std::optional<DesktopEntry> findDesktopEntry(const std::string& instance, const std::string& klass) {
    if (instance.empty() && klass.empty()) return std::nullopt;
    static DesktopEntryIndex index;
    return index.find(instance, klass);
}

}  // namespace platform::linux_desktop
