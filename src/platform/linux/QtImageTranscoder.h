#pragma once
// Re-encodes copied images with Qt's image readers (TIFF through the image formats plugin).
#include "platform/ImageTranscoder.h"

namespace platform::linux_desktop {

class QtImageTranscoder final : public ImageTranscoder {
public:
    std::optional<Bytes> tiffToPng(const Bytes& tiff) const override;
};

}  // namespace platform::linux_desktop
