#pragma once
// Finding the subject of a photo: the parts of the frame that stand apart from what its edges
// show. Works on plain 8-bit RGB pixels, so that no image library's types cross over.
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace media {

// The longer side, in pixels, at which the subject is looked for; a larger image is searched
// scaled down and its mask scaled back up to the whole frame.
inline constexpr int kSubjectSearchSide = 480;

// 255 on the subject, 0 on the background, one byte per pixel, rows packed.
using SubjectMask = std::vector<std::uint8_t>;
enum class NoSubject {
    none,    // the mask would be empty, or cover nearly the whole frame
    failed,  // the segmentation itself failed
};

// Cuts `rgb` (width × height pixels of 3 bytes, rows packed) with GrabCut: a band along the
// frame's edges is background for certain, everything inside it probably the subject. The
// regions the cut keeps (specks dropped) form the mask. Deterministic for the same pixels.
std::variant<SubjectMask, NoSubject> findSubject(std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace media
