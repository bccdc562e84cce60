#pragma once
// Re-encodes copied images (TIFF to PNG). Safe on any thread.
#include <optional>

#include "platform/Pasteboard.h"

namespace platform {

class ImageTranscoder {
public:
    virtual ~ImageTranscoder() = default;
    // PNG bytes of the first image in `tiff`, or nothing when it cannot be decoded.
    virtual std::optional<Bytes> tiffToPng(const Bytes& tiff) const = 0;
};

}  // namespace platform
