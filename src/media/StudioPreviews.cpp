/*
 * Decodes image files in the background and keeps the answers by path. The first preview call
 * makes an entry and queues the decode; the answer is posted back, fills the entry and tells the
 * observers. An entry is thus in one of three states: waiting, decoded with a picture, or decoded
 * without one.
 */
#include "media/StudioPreviews.h"

#include <algorithm>
#include <set>

#include "media/MediaEngine.h"

namespace media {

StudioPreviews::StudioPreviews(base::Scheduler& scheduler, base::SerialQueue& queue, Decoder decoder)
    : scheduler_(scheduler), queue_(queue), decoder_(std::move(decoder)) {}

StudioPreviews::~StudioPreviews() { *alive_ = false; }

const Preview* StudioPreviews::preview(const std::filesystem::path& path) {
    if (auto it = entries_.find(path); it != entries_.end()) return it->second.preview ? &*it->second.preview : nullptr;
    if (!hasExtensionIn(path, imageExtensions())) return nullptr;
    // Entered before the decode is queued, so that a second ask meanwhile finds it and starts no
    // other.
    entries_[path] = Entry{};
    queue_.async([this, scheduler = &scheduler_, alive = alive_, decoder = decoder_, path] {
        auto decoded = decoder(path, kPreviewSide);
        scheduler->post([this, alive, path, decoded = std::move(decoded)]() mutable {
            if (!*alive) return;
            auto it = entries_.find(path);
            // Left the queue meanwhile, or already answered.
            if (it == entries_.end() || it->second.decoded) return;
            it->second.decoded = true;
            // The buffer must match the size exactly: 80 × 60 pixels need 19,200 bytes. A rejected
            // answer leaves the entry without a picture, and it is not tried again until keepOnly
            // drops the path.
            bool shown = decoded && decoded->width > 0 && decoded->height > 0 &&
                         decoded->rgba.size() == std::size_t(decoded->width) * std::size_t(decoded->height) * 4;
            if (shown) it->second.preview = std::move(decoded);
            if (shown) observers_.notify();
        });
    });
    return nullptr;
}

const Preview* StudioPreviews::ready(const std::filesystem::path& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.preview ? &*it->second.preview : nullptr;
}

bool StudioPreviews::awaiting(const std::filesystem::path& path) const {
    auto it = entries_.find(path);
    return it != entries_.end() && !it->second.decoded;
}

void StudioPreviews::keepOnly(const std::vector<std::filesystem::path>& paths) {
    std::set<std::filesystem::path> kept(paths.begin(), paths.end());
    // Pointers that preview() or ready() gave out for the erased paths are invalid from here on.
    std::erase_if(entries_, [&](const auto& entry) { return !kept.contains(entry.first); });
}

}  // namespace media
