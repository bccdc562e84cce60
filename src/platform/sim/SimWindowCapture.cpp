/*
 * Makes window pictures filled with one colour worked out from the window id, in place of real
 * screen contents. The quick path sizes the picture itself from the window's frame and the first
 * screen's scale, while snapshots take the size they are given; both end in the same picture
 * helper. Calls are counted before any refusal, so failed attempts show in the counters too.
 */
#include "platform/sim/SimWindowCapture.h"

#include <algorithm>
#include <cmath>

namespace platform::sim {

std::optional<Image> SimWindowCapture::picture(WindowId id, int width, int height) const {
    Image image;
    image.width = std::max(width, 1);
    image.height = std::max(height, 1);
    // Widening before the multiplication keeps the pixel count from overflowing int.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, colourOf(id));
    return image;
}

std::optional<Image> SimWindowCapture::captureFast(WindowId id, std::uint32_t options, PictureFit fit) {
    ++fastCalls;
    lastOptions = options;
    std::lock_guard lock(mutex_);
    lastFit = fit;
    if (!fastPath || fastFails.contains(id)) return std::nullopt;
    auto* w = world_.findWindow(id);
    if (!w) return std::nullopt;
    // With no screens the scale is 1; a 333 wide window at scale 1.5 gives 499.5, rounded to 500
    // pixels.
    double scale = world_.screens.empty() ? 1 : world_.screens.front().scale;
    return picture(id, static_cast<int>(std::lround(w->frame.width * scale)),
                   static_cast<int>(std::lround(w->frame.height * scale)));
}

std::optional<std::vector<ShareableWindow>> SimWindowCapture::shareableWindows() {
    std::lock_guard lock(mutex_);
    if (!granted) return std::nullopt;
    std::vector<ShareableWindow> out;
    for (auto& w : world_.windows) out.push_back({w.id, w.frame});
    return out;
}

std::optional<Image> SimWindowCapture::snapshot(WindowId id, int width, int height) {
    ++snapshots;
    std::lock_guard lock(mutex_);
    if (!granted || !world_.findWindow(id)) return std::nullopt;
    return picture(id, width, height);
}

}  // namespace platform::sim
