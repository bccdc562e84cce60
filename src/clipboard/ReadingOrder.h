#pragma once
// Recognised text lines put back in reading order, and the size a capture is recognised at.
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

// One recognised line of text. The box is in fractions of the image, origin bottom-left, y up.
struct RecognizedFragment {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
};

// Whether `a` reads before `b`: the higher one first, unless their centres lie within a
// thousandth of each other, then the one further left.
bool readsBefore(const RecognizedFragment& a, const RecognizedFragment& b);

// Lines top to bottom joined by line feeds, the pieces of a line left to right by one space.
// Blank fragments are dropped; nothing left gives the empty text.
std::string assembleReadingOrder(std::vector<RecognizedFragment> fragments);

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// The size a capture is recognised at: twice as wide and high when it is narrower than
// 1000 px or lower than 140 px, as long as both doubled sides stay within 4096 px.
PixelSize recognitionSize(PixelSize capture);

}  // namespace clipboard
