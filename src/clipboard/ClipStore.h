#pragma once
// The ordered list of clipboard entries (newest first) and its limits: a count and a byte
// budget for unpinned entries, a separate byte budget for pins. A plain value: the history
// owns one and hands copies to the files and to search.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "clipboard/Clip.h"

namespace clipboard {

// A fresh random identifier in upper-case UUID text.
std::string newEntryId();
// The identifier in canonical upper-case form, or nothing when the text is not a UUID.
std::optional<std::string> canonicalEntryId(std::string_view text);

class ClipStore {
public:
    struct Entry {
        std::string id;
        Clip clip;
        bool pinned = false;
        std::optional<std::string> sourceName;
        std::optional<std::string> sourceBundleID;
        base::WallTime copiedAt;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::vector<Entry> items;
    std::size_t limit = 50;
    std::size_t bytes = 8'388'608;
    std::size_t pinnedBytes = 16'777'216;

    // Records a copy: a new first entry, or a repeated copy moved to the front with its
    // identifier and pin. False (and nothing changes) when a budget forbids it.
    bool insert(const Clip& clip, std::optional<std::string> sourceName, std::optional<std::string> sourceBundleID,
                base::WallTime copiedAt);
    // Merges the entries read at launch: pins ahead of what is there, history after it.
    void restorePinned(std::vector<Entry> entries);
    void restoreUnpinned(const std::vector<Entry>& entries);
    // Entries matching a search text (case-insensitive), pinned ones first.
    std::vector<Entry> results(std::string_view query) const;
    // Toggles a pin; false when nothing changed.
    bool pin(const std::string& id);
    void remove(const std::string& id);
    void clearUnpinned();

    std::size_t pinnedCount() const;
    std::size_t unpinnedCount() const;
    const Entry* find(const std::string& id) const;
};

}  // namespace clipboard
