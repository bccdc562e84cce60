// Reading the icons a window carries: which size is picked, and what malformed data gives.
#include <gtest/gtest.h>

#include "platform/linux/NetWmIcon.h"

namespace {

using platform::linux_desktop::pickNetWmIcon;

// Square pictures of the given sides, each filled with its side as the pixel value.
std::vector<std::uint32_t> icons(std::initializer_list<std::uint32_t> sides) {
    // Each picture is its width, its height, then width times height pixels, with no separator, so
    // icons({16}) is 258 words.
    std::vector<std::uint32_t> words;
    for (auto side : sides) {
        words.push_back(side);
        words.push_back(side);
        // The top byte is full alpha, so premultiplying leaves the colour alone and the low bits
        // still tell which picture a pixel came from.
        words.insert(words.end(), std::size_t(side) * side, 0xFF000000u | side);
    }
    return words;
}

TEST(NetWmIcon, PicksTheSmallestAtLeastTheWantedSizeElseTheLargest) {
    struct Case {
        std::vector<std::uint32_t> words;
        int wanted;
        int picked;  // 0: nothing
    };
    auto truncated = icons({16, 64});
    // The 64 picture now lacks its last pixel, so only the whole 16 one is left to pick, although
    // 64 is wanted.
    truncated.resize(truncated.size() - 1);
    // Two sides of 0xFFFFFFFF multiply to 1 in 32 bits, which would seem to fit in the two words
    // that follow.
    for (const auto& c : std::initializer_list<Case>{
             {icons({16, 32, 128}), 64, 128},
             {icons({16, 32}), 64, 32},
             {icons({128, 48, 64}), 48, 48},
             {icons({48}), 64, 48},
             {truncated, 64, 16},
             {{}, 64, 0},
             {{0, 16}, 64, 0},
             {{0xFFFFFFFF, 0xFFFFFFFF, 1, 2}, 64, 0},
             {{16}, 64, 0},
         }) {
        auto image = pickNetWmIcon(c.words, c.wanted);
        if (!c.picked) {
            EXPECT_FALSE(image) << c.words.size() << " words";
            continue;
        }
        ASSERT_TRUE(image) << "wanted " << c.wanted;
        EXPECT_EQ(image->width, c.picked);
        EXPECT_EQ(image->height, c.picked);
        EXPECT_EQ(image->pixels.front() & 0xFFFF, static_cast<std::uint32_t>(c.picked)) << "its own pixels";
    }
}

TEST(NetWmIcon, StraightColoursBecomePremultiplied) {
    // Alpha 0x80 is 128 of 255: red 0xFF becomes 0x80 and green 0x40 becomes 0x20. A fully
    // transparent white pixel becomes plain 0.
    auto image = pickNetWmIcon(std::vector<std::uint32_t>{2, 1, 0x80FF4000, 0x00FFFFFF}, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0x80802000, 0}));
}

}  // namespace
