#pragma once
// Image thumbnails of clipboard entries, by entry identifier. At most 48 are kept: a 49th
// empties the cache rather than picking which one to drop. Every flush advances the
// generation, so a decode that started before it knows to drop its result. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace clipboard {

// What the history does to the thumbnails when entries go away.
class ThumbnailSink {
public:
    virtual ~ThumbnailSink() = default;
    virtual void removeThumbnail(const std::string& id) = 0;
    virtual void flushThumbnails() = 0;
};

template <typename Image>
class ThumbnailCache final : public ThumbnailSink {
public:
    static constexpr std::size_t kCapacity = 48;

    std::optional<Image> cached(const std::string& id) const {
        auto it = images_.find(id);
        return it == images_.end() ? std::nullopt : std::optional<Image>(it->second);
    }
    // Keeps a decoded thumbnail unless the cache was flushed since `startedAt`.
    bool store(const std::string& id, Image image, std::uint64_t startedAt) {
        if (startedAt != generation_) return false;
        if (images_.size() >= kCapacity) images_.clear();
        images_[id] = std::move(image);
        return true;
    }
    std::uint64_t generation() const { return generation_; }
    std::size_t size() const { return images_.size(); }

    void removeThumbnail(const std::string& id) override { images_.erase(id); }
    void flushThumbnails() override {
        ++generation_;
        images_.clear();
    }

private:
    std::unordered_map<std::string, Image> images_;
    std::uint64_t generation_ = 0;
};

}  // namespace clipboard
