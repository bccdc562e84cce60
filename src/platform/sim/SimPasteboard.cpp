#include "platform/sim/SimPasteboard.h"

#include <algorithm>

namespace platform::sim {

std::int64_t SimPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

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
    static const Bytes tiffSignature{'I', 'I', 42, 0};
    static const Bytes pngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (tiff.size() < tiffSignature.size() || !std::equal(tiffSignature.begin(), tiffSignature.end(), tiff.begin()))
        return std::nullopt;
    Bytes png = pngSignature;
    png.insert(png.end(), tiff.begin() + 4, tiff.end());
    return png;
}

}  // namespace platform::sim
