#pragma once
// Text recognition on an image: the lines of text it finds, each with its box.
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "platform/WindowCapture.h"

namespace platform {

struct RecognizedLine {
    std::string text;
    // In the image's pixels, origin top-left.
    base::Rect box;
};

struct Recognition {
    std::vector<RecognizedLine> lines;
    // Set when recognition could not run (no language data, a refused image).
    std::optional<std::string> error;
};

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Blocking; called off the main thread, one call at a time.
    virtual Recognition recognize(const Image& image) = 0;
};

}  // namespace platform
