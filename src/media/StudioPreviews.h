#pragma once
// The small pictures on the studio's rows: image files are decoded at most 80 pixels on the
// longer side (the window's decoder then brings them to its row's size) on a queue of their
// own, never on the main thread, and kept by path, so a row drawn again does not decode again.
// Other files and images that cannot be decoded have none; their rows show the file's icon.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/Observers.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"

namespace media {

inline constexpr int kPreviewSide = 80;

// 8-bit RGBA, rows packed.
struct Preview {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    bool operator==(const Preview&) const = default;
};

class StudioPreviews {
public:
    // Decodes the file upright within side × side pixels; nothing when it cannot. Runs on the
    // queue.
    using Decoder = std::function<std::optional<Preview>(const std::filesystem::path&, int side)>;
    StudioPreviews(base::Scheduler& scheduler, base::SerialQueue& queue, Decoder decoder);
    ~StudioPreviews();
    StudioPreviews(const StudioPreviews&) = delete;
    StudioPreviews& operator=(const StudioPreviews&) = delete;

    // The preview of `path`, once decoded; nothing before that and for files without one. The
    // first ask for an image file (by its extension, in any case) starts its decode.
    const Preview* preview(const std::filesystem::path& path);
    // The preview of `path` if it has been decoded; starts nothing.
    const Preview* ready(const std::filesystem::path& path) const;
    // Whether the decode of `path` has been asked for and has not answered yet.
    bool awaiting(const std::filesystem::path& path) const;
    // Forgets the previews of every path not in `paths` (files that left the queue): a file
    // queued again is decoded anew.
    void keepOnly(const std::vector<std::filesystem::path>& paths);

    // Told on the main thread when a decode has answered with a preview.
    base::ObserverId observe(std::function<void()> fn) { return observers_.add(std::move(fn)); }
    void unobserve(base::ObserverId id) { observers_.remove(id); }

private:
    struct Entry {
        bool decoded = false;
        std::optional<Preview> preview;
    };
    base::Scheduler& scheduler_;
    base::SerialQueue& queue_;
    Decoder decoder_;
    std::map<std::filesystem::path, Entry> entries_;
    // Answers that arrive after the previews are gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Observers<> observers_;
};

}  // namespace media
