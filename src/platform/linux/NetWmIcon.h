#pragma once
// The icons a window carries in _NET_WM_ICON: pictures one after another, each its width,
// its height and then its pixels as straight (not premultiplied) ARGB words.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/WindowCapture.h"

namespace platform::linux_desktop {

// The picture nearest `pixels` wide, premultiplied: the smallest at least that large (a
// picture shrinks better than it grows), else the largest. Reading stops at the first
// picture the words do not hold whole; nothing when there is none before it.
std::optional<Image> pickNetWmIcon(std::span<const std::uint32_t> words, int pixels);

}  // namespace platform::linux_desktop
