#pragma once
// Re-encodes and decodes copied images with Qt's image readers (TIFF through the image
// formats plugin).
#include "platform/ImageTranscoder.h"

namespace platform::linux_desktop {

class QtImageTranscoder final : public ImageTranscoder {
public:
    std::optional<Bytes> tiffToPng(const Bytes& tiff) const override;
    std::optional<Image> decode(const Bytes& data, std::int64_t maxPixels) const override;
};

}  // namespace platform::linux_desktop
