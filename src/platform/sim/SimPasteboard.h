#pragma once
// The simulated pasteboard: items with their representations and a change count that every
// write raises. Tests play other applications with `copy`, or drive `write` as the program.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "base/Observers.h"
#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"

namespace platform::sim {

class SimPasteboard final : public Pasteboard {
public:
    std::int64_t changeCount() const override;
    std::optional<std::vector<std::vector<std::string>>> itemTypes() override;
    std::optional<Bytes> data(std::size_t item, const std::string& type) override;
    bool write(const std::vector<PasteboardItem>& items) override;
    ObserverId observeChanges(std::function<void()> observer) override;
    void unobserveChanges(ObserverId id) override;

    // Another application copies these items (the observers hear of it).
    void copy(std::vector<PasteboardItem> items);
    void copyText(const std::string& text);
    std::vector<PasteboardItem> items() const;
    // The program's own writes so far.
    int writes() const;

    // An owner that answers no type list.
    bool unreadable = false;
    // A write that fails (the content stays).
    bool refuseWrites = false;
    // Runs inside every `data` call (a test can copy again "while" the bytes travel).
    std::function<void()> duringRead;

private:
    mutable std::mutex mutex_;
    std::vector<PasteboardItem> items_;
    std::int64_t count_ = 0;
    int writes_ = 0;
    std::recursive_mutex observerMutex_;
    base::Observers<> observers_;
};

// One text representation, the usual shape of a copy.
PasteboardItem textItem(const std::string& text);
PasteboardItem itemOf(std::vector<std::pair<std::string, std::string>> representations);

// Turns "TIFF" bytes (starting with the little-endian TIFF signature) into "PNG" bytes made
// of the PNG signature and the same payload; anything else does not transcode. Decodes "PNG"
// bytes whose payload is a width and a height (32 bits each, little-endian) followed by as
// many 32-bit pixels, as `encodedImage` makes them.
class SimImageTranscoder final : public ImageTranscoder {
public:
    std::optional<Bytes> tiffToPng(const Bytes& tiff) const override;
    std::optional<Image> decode(const Bytes& data, std::int64_t maxPixels) const override;
    // How many decodes were asked for (on any thread).
    int decodes() const { return decodes_; }

private:
    mutable std::atomic<int> decodes_ = 0;
};

// "PNG" bytes the simulated decoder reads back as `image`; `declared` replaces the size in
// the header (the pixels stay those of `image`).
Bytes encodedImage(const Image& image, std::optional<std::pair<std::uint32_t, std::uint32_t>> declared = std::nullopt);

}  // namespace platform::sim
