/*
 * Keeps a pasteboard in memory and converts simple simulated images. write and copy both replace
 * the items and raise the change count, but only copy notifies the observers, and only write can
 * be refused or adds to writes_. Images use a small layout of their own: the PNG signature, width,
 * height, then one word for each pixel.
 */
#include "platform/sim/SimPasteboard.h"

#include <algorithm>

namespace platform::sim {

std::int64_t SimPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

// Nothing means the pasteboard could not be read; an empty list means it holds no items.
std::optional<std::vector<std::vector<std::string>>> SimPasteboard::itemTypes() {
    std::lock_guard lock(mutex_);
    if (unreadable) return std::nullopt;
    std::vector<std::vector<std::string>> out;
    for (const auto& item : items_) {
        auto& types = out.emplace_back();
        for (const auto& [type, bytes] : item.representations) types.push_back(type);
    }
    return out;
}

std::optional<Bytes> SimPasteboard::data(std::size_t item, const std::string& type) {
    // Runs before the lock is taken, so the hook can change the items between a caller's listing
    // and this read.
    if (duringRead) duringRead();
    std::lock_guard lock(mutex_);
    if (item >= items_.size()) return std::nullopt;
    for (const auto& [t, bytes] : items_[item].representations)
        if (t == type) return bytes;
    return std::nullopt;
}

bool SimPasteboard::write(const std::vector<PasteboardItem>& items) {
    std::lock_guard lock(mutex_);
    if (refuseWrites) return false;
    items_ = items;
    ++count_;
    ++writes_;
    return true;
}

void SimPasteboard::copy(std::vector<PasteboardItem> items) {
    {
        // This lock ends before the observers are told, so they can read the new items.
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        ++count_;
    }
    std::lock_guard lock(observerMutex_);
    observers_.notify();
}

Pasteboard::ObserverId SimPasteboard::observeChanges(std::function<void()> observer) {
    std::lock_guard lock(observerMutex_);
    return observers_.add(std::move(observer));
}

// Waits while copy is notifying on another thread.
void SimPasteboard::unobserveChanges(ObserverId id) {
    std::lock_guard lock(observerMutex_);
    observers_.remove(id);
}

void SimPasteboard::copyText(const std::string& text) { copy({textItem(text)}); }

std::vector<PasteboardItem> SimPasteboard::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

int SimPasteboard::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

PasteboardItem textItem(const std::string& text) {
    return itemOf({{"text/plain;charset=utf-8", text}});
}

PasteboardItem itemOf(std::vector<std::pair<std::string, std::string>> representations) {
    PasteboardItem item;
    for (auto& [type, text] : representations) item.representations.emplace_back(type, Bytes(text.begin(), text.end()));
    return item;
}

std::optional<Bytes> SimImageTranscoder::tiffToPng(const Bytes& tiff) const {
    // Only the little-endian TIFF header is accepted; one that begins with MM gives nothing.
    static const Bytes tiffSignature{'I', 'I', 42, 0};
    static const Bytes pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (tiff.size() < tiffSignature.size() || !std::equal(tiffSignature.begin(), tiffSignature.end(), tiff.begin()))
        return std::nullopt;
    Bytes png = pngSignature;
    // The bytes after the four of the signature carry over unchanged, so decode accepts the result
    // if they hold a size and its pixels.
    png.insert(png.end(), tiff.begin() + 4, tiff.end());
    return png;
}

namespace {

const Bytes kSimPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Low byte first: 0x01020304 goes out as 04 03 02 01.
void putWord(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The caller must know that four bytes exist at this place. The cast precedes the shift so that a
// high top byte stays out of an int's sign bit.
std::uint32_t wordAt(const Bytes& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return v;
}

}  // namespace

std::optional<Image> SimImageTranscoder::decode(const Bytes& data, std::int64_t maxPixels) const {
    // Refused data counts too.
    ++decodes_;
    const std::size_t header = kSimPngSignature.size() + 8;
    if (data.size() < header || !std::equal(kSimPngSignature.begin(), kSimPngSignature.end(), data.begin()))
        return std::nullopt;
    std::int64_t width = wordAt(data, 8), height = wordAt(data, 12);
    // The declared size is judged before anything is allocated.
    if (width <= 0 || height <= 0 || width > maxPixels / height) return std::nullopt;
    // Cannot overflow, as the division above keeps the product within maxPixels: for 1000, 40 by
    // 25 passes and 41 by 25 does not.
    auto count = static_cast<std::size_t>(width * height);
    // Counts whole pixels present; extra bytes at the end are ignored. A 2 by 2 image needs 16 +
    // 16 = 32 bytes.
    if ((data.size() - header) / 4 < count) return std::nullopt;
    Image image{static_cast<int>(width), static_cast<int>(height), {}};
    image.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) image.pixels[i] = wordAt(data, header + 4 * i);
    return image;
}

// declared changes only the size in the header, not the pixels written, so a test can promise more
// than the data holds and see decode refuse it.
Bytes encodedImage(const Image& image, std::optional<std::pair<std::uint32_t, std::uint32_t>> declared) {
    Bytes out = kSimPngSignature;
    auto [w, h] = declared.value_or(std::pair<std::uint32_t, std::uint32_t>(image.width, image.height));
    putWord(out, w);
    putWord(out, h);
    for (auto pixel : image.pixels) putWord(out, pixel);
    return out;
}

}  // namespace platform::sim
