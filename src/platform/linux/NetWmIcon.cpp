/*
 * Walks a packed list of icon pictures, remembers the offset and size of the best one so far, and
 * converts pixels only once the choice is final. The walk ends quietly at the first implausible or
 * cut-off picture, and the best one found before it still counts. The caller's words are only
 * read; the result holds its own copy.
 */
#include "platform/linux/NetWmIcon.h"

#include <algorithm>

namespace platform::linux_desktop {

namespace {
// Larger sides than any icon has: a bad header stops the reading instead of being believed.
constexpr std::uint32_t kLongestSide = 4096;

// Adding 127 before dividing rounds to the nearest value: alpha 128 with channel 100 gives 12927 /
// 255 = 50. Opaque pixels skip the arithmetic because they would come out unchanged.
std::uint32_t premultiplied(std::uint32_t argb) {
    std::uint32_t a = argb >> 24;
    if (a == 0xFF) return argb;
    auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (scale((argb >> 16) & 0xFF) << 16) | (scale((argb >> 8) & 0xFF) << 8) | scale(argb & 0xFF);
}
}  // namespace

std::optional<Image> pickNetWmIcon(std::span<const std::uint32_t> words, int pixels) {
    struct Found {
        std::size_t at;
        std::uint32_t width, height;
    };
    std::optional<Found> best;
    auto side = [](const Found& f) { return std::max(f.width, f.height); };
    auto wanted = static_cast<std::uint32_t>(std::max(pixels, 1));
    std::size_t at = 0;
    while (words.size() - at >= 2) {
        std::uint32_t width = words[at], height = words[at + 1];
        if (width == 0 || height == 0 || width > kLongestSide || height > kLongestSide) break;
        std::size_t count = std::size_t(width) * height;
        // The loop condition guarantees two words here, so the unsigned subtraction cannot wrap.
        // Comparing what is left with count also avoids adding to the offset before it is known to
        // fit.
        if (words.size() - at - 2 < count) break;
        Found f{at + 2, width, height};
        if (!best) {
            best = f;
        } else {
            bool fits = side(f) >= wanted, bestFits = side(*best) >= wanted;
            // With 32 wanted and sides 16, 64, 48 in turn, 64 replaces 16 because it fits, then 48
            // replaces 64 because it is smaller and still fits.
            if (fits ? !bestFits || side(f) < side(*best) : !bestFits && side(f) > side(*best)) best = f;
        }
        at += 2 + count;
    }
    if (!best) return std::nullopt;
    Image image;
    image.width = static_cast<int>(best->width);
    image.height = static_cast<int>(best->height);
    auto source = words.subspan(best->at, std::size_t(best->width) * best->height);
    image.pixels.resize(source.size());
    std::ranges::transform(source, image.pixels.begin(), premultiplied);
    return image;
}

}  // namespace platform::linux_desktop
