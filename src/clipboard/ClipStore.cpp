/*
 * Keeps one ordered list of clipboard entries and applies its limits as entries arrive or become
 * pins. New copies come through insert, which places them in front and evicts old unpinned entries
 * to make room; entries read from disk come through the two restore methods, which skip what does
 * not fit instead of evicting. Both routes compare clips by content, while pin, remove and find go
 * by id. Pinned and unpinned entries share the list and differ by a flag, so counts and byte
 * totals are worked out afresh at each use.
 */
#include "clipboard/ClipStore.h"

#include <algorithm>
#include <random>
#include <string_view>
#include <unordered_set>

#include "clipboard/Text.h"

namespace clipboard {

// Each thread has its own generator, so calls need no lock. The masks overwrite the version digit
// and the two variant bits: a third group drawn as ABCD becomes 4BCD, and a fourth drawn as FFFF
// becomes BFFF.
std::string newEntryId() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uint64_t hi = random(), lo = random();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

// Ids are compared as plain strings, so one spelling is needed. Only the shape is checked; the
// version and variant digits may hold any hexadecimal value.
std::optional<std::string> canonicalEntryId(std::string_view textValue) {
    if (textValue.size() != 36) return std::nullopt;
    std::string out(textValue);
    for (std::size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash) {
            if (c != '-') return std::nullopt;
            continue;
        }
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    return out;
}

namespace {
std::size_t totalBytes(const std::vector<ClipStore::Entry>& entries, bool pinned) {
    std::size_t total = 0;
    for (const auto& e : entries)
        if (e.pinned == pinned) total += e.clip.bytes();
    return total;
}

// Must agree with ClipEqual: clips that compare equal have to hash alike, or the set would miss
// duplicates. Mix in a field only if Clip's equality compares it too.
struct ClipHash {
    std::size_t operator()(const Clip* c) const {
        auto mix = [](std::size_t h, std::size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); };
        std::size_t h = static_cast<std::size_t>(c->kind) * 2 + (c->png ? 1 : 0);
        h = mix(h, std::hash<std::string_view>{}(c->text));
        for (const auto& p : c->paths) h = mix(h, std::hash<std::string_view>{}(p));
        std::string_view bytes(reinterpret_cast<const char*>(c->data.data()), c->data.size());
        return mix(h, std::hash<std::string_view>{}(bytes));
    }
};
struct ClipEqual {
    bool operator()(const Clip* a, const Clip* b) const { return *a == *b; }
};
// The clips already held, so a restore checks each record once rather than against every entry.
using ClipSet = std::unordered_set<const Clip*, ClipHash, ClipEqual>;

// The set points into `entries`, so that vector must not grow or shift while the set is in use.
// `extra` is room for the clips the caller will add.
ClipSet clipsOf(const std::vector<ClipStore::Entry>& entries, std::size_t extra) {
    ClipSet set;
    set.reserve(entries.size() + extra);
    for (const auto& e : entries) set.insert(&e.clip);
    return set;
}
}  // namespace

// The new list is built in `rest` and assigned to `items` only at the end, so an early return
// leaves the store as it was. A repeated copy keeps its old source names where the new copy brings
// none.
bool ClipStore::insert(const Clip& clip, std::optional<std::string> sourceName,
                       std::optional<std::string> sourceBundleID, base::WallTime copiedAt) {
    auto duplicate = std::find_if(items.begin(), items.end(), [&](const Entry& e) { return e.clip == clip; });
    std::size_t size = clip.bytes();
    bool pinnedDuplicate = duplicate != items.end() && duplicate->pinned;
    // An empty clip is refused. A repeat of a pinned clip is measured against the pins' budget,
    // where its bytes already count.
    if (size < 1 || size > (pinnedDuplicate ? pinnedBytes : bytes)) return false;

    Entry placed;
    if (duplicate != items.end()) {
        placed = *duplicate;
        if (sourceName) placed.sourceName = std::move(sourceName);
        if (sourceBundleID) placed.sourceBundleID = std::move(sourceBundleID);
        placed.copiedAt = copiedAt;
    } else {
        placed = Entry{newEntryId(), clip, false, std::move(sourceName), std::move(sourceBundleID), copiedAt};
    }

    std::vector<Entry> rest;
    rest.reserve(items.size() + 1);
    for (const auto& e : items)
        if (e.id != placed.id) rest.push_back(e);

    // `total` starts with the new clip, `count` without it: with a limit of 50 and 50 other
    // unpinned entries, one is evicted and the new one makes 50 again.
    if (!placed.pinned) {
        std::size_t count = 0, total = size;
        for (const auto& e : rest)
            if (!e.pinned) {
                ++count;
                total += e.clip.bytes();
            }
        auto last = rest.size();
        while (count >= limit || total > bytes) {
            // The oldest unpinned entry is the one nearest the end.
            while (last > 0 && rest[last - 1].pinned) --last;
            // Reached only with a limit of 0: with no unpinned entry left, `total` is just `size`,
            // which passed the check above.
            if (last == 0) return false;
            --last;
            total -= rest[last].clip.bytes();
            --count;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(last));
        }
    }
    rest.insert(rest.begin(), std::move(placed));
    items = std::move(rest);
    return true;
}

void ClipStore::restorePinned(std::vector<Entry> entries) {
    std::size_t total = totalBytes(items, true);
    // Taken from the back, as each would go in front of the last: the pins that fit the
    // budget are the newest ones, and they keep their order ahead of what is there.
    auto held = clipsOf(items, entries.size());
    std::vector<bool> taken(entries.size(), false);
    for (std::size_t i = entries.size(); i-- > 0;) {
        const auto& e = entries[i];
        std::size_t size = e.clip.bytes();
        // The set insert comes last, so an entry turned down for another reason is not marked as
        // held. One that is too big is passed over and the loop goes on: with 10 bytes free and
        // clips of 4, 5 and 6, the 6 is taken, the 5 would make 11, and the 4 makes 10.
        if (!e.pinned || size == 0 || total + size > pinnedBytes || !held.insert(&e.clip).second) continue;
        taken[i] = true;
        total += size;
    }
    // The taken ones close up in place (`held` is not used again), then what was there follows.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (taken[i]) {
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
    entries.insert(entries.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    items = std::move(entries);
}

// Fills the room that is left from the front of `entries`, so earlier ones win.
void ClipStore::restoreUnpinned(const std::vector<Entry>& entries) {
    std::size_t total = totalBytes(items, false);
    std::size_t count = unpinnedCount();
    auto held = clipsOf(items, entries.size());
    // Appended after the checks: `held` points into `items`, which moves as it grows.
    std::vector<const Entry*> taken;
    for (const auto& e : entries) {
        std::size_t size = e.clip.bytes();
        if (e.pinned || size == 0 || count >= limit || total + size > bytes) continue;
        if (!held.insert(&e.clip).second) continue;
        taken.push_back(&e);
        ++count;
        total += size;
    }
    for (const auto* e : taken) items.push_back(*e);
}

// Returns copies, which stay valid when the store changes. Both groups keep the order of `items`,
// and a query of white space alone returns everything.
std::vector<ClipStore::Entry> ClipStore::results(std::string_view query) const {
    auto trimmed = text::trimWhitespace(query);
    std::vector<Entry> pinned, unpinned;
    if (trimmed.empty()) {
        for (const auto& e : items) (e.pinned ? pinned : unpinned).push_back(e);
    } else {
        auto needle = text::fold(trimmed);
        for (const auto& e : items) {
            bool match = (e.clip.kind == Clip::Kind::text && text::containsFolded(e.clip.text, needle)) ||
                         (e.clip.kind != Clip::Kind::text && text::containsFolded(e.clip.title(), needle)) ||
                         (e.sourceName && text::containsFolded(*e.sourceName, needle));
            // A text's title is a cleaned prefix of it; only its joined line breaks can add a match.
            if (!match && e.clip.kind == Clip::Kind::text && e.clip.text.find('\n') != std::string::npos)
                match = text::containsFolded(e.clip.title(), needle);
            if (match) (e.pinned ? pinned : unpinned).push_back(e);
        }
    }
    pinned.insert(pinned.end(), std::make_move_iterator(unpinned.begin()), std::make_move_iterator(unpinned.end()));
    return pinned;
}

bool ClipStore::pin(const std::string& id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Entry& e) { return e.id == id; });
    if (it == items.end()) return false;
    if (it->pinned) {
        it->pinned = false;
        return true;
    }
    // The entry is not pinned yet, so the total lacks its bytes and they are added here.
    // Unpinning, above, needs no such check.
    if (totalBytes(items, true) + it->clip.bytes() > pinnedBytes) return false;
    it->pinned = true;
    return true;
}

void ClipStore::remove(const std::string& id) {
    std::erase_if(items, [&](const Entry& e) { return e.id == id; });
}

void ClipStore::clearUnpinned() {
    std::erase_if(items, [](const Entry& e) { return !e.pinned; });
}

std::size_t ClipStore::pinnedCount() const {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const Entry& e) { return e.pinned; }));
}

std::size_t ClipStore::unpinnedCount() const { return items.size() - pinnedCount(); }

// The pointer leads into `items` and holds only until the list next changes.
const ClipStore::Entry* ClipStore::find(const std::string& id) const {
    auto it = std::find_if(items.begin(), items.end(), [&](const Entry& e) { return e.id == id; });
    return it == items.end() ? nullptr : &*it;
}

}  // namespace clipboard
