#pragma once
// The text formats of a picked colour, as the picker copies them and the result card offers them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace clipboard {

enum class ColorFormat { Hex, Rgb, Hsl, SwiftUI };

inline constexpr std::array<ColorFormat, 4> kColorFormats{ColorFormat::Hex, ColorFormat::Rgb, ColorFormat::Hsl,
                                                          ColorFormat::SwiftUI};

// The stored name of a format ("hex", "rgb", "hsl", "swiftUI").
std::string_view colorFormatName(ColorFormat format);
// The stored "colorPicker.format" value: anything missing or unknown (names are case-sensitive) is hex.
ColorFormat colorFormatFromName(std::optional<std::string_view> name);

// A colour's red, green and blue as fractions; values outside 0..1 are clamped when written.
struct PickedColor {
    double red = 0, green = 0, blue = 0;
};

std::string formatColor(PickedColor color, ColorFormat format);

}  // namespace clipboard
