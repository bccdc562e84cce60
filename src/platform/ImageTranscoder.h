#pragma once
// Re-encodes copied images (TIFF to PNG) and decodes them to pixels. Safe on any thread.
#include <cstdint>
#include <optional>

#include "platform/Pasteboard.h"
#include "platform/WindowCapture.h"

namespace platform {

class ImageTranscoder {
public:
    virtual ~ImageTranscoder() = default;
    // PNG bytes of the first image in `tiff`, or nothing when it cannot be decoded.
    virtual std::optional<Bytes> tiffToPng(const Bytes& tiff) const = 0;
    // The pixels of the first image in `data` (any format the desktop reads), or nothing when
    // it cannot be decoded or has more than `maxPixels` pixels. A file that declares a larger
    // size is refused before its pixels are allocated.
    virtual std::optional<Image> decode(const Bytes& data, std::int64_t maxPixels) const = 0;
};

}  // namespace platform
