/*
 * Writes a picked colour as text in one of four notations and maps these to and from their stored
 * names. formatColor first brings each channel into 0..1, and the helpers it calls count on that
 * range. The lookup by name walks kColorFormats, so a notation absent from that array falls back
 * to hex.
 */
#include "clipboard/ColorFormat.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace clipboard {

std::string_view colorFormatName(ColorFormat format) {
    switch (format) {
    case ColorFormat::Hex: return "hex";
    case ColorFormat::Rgb: return "rgb";
    case ColorFormat::Hsl: return "hsl";
    case ColorFormat::SwiftUI: return "swiftUI";
    }
    return "hex";
}

ColorFormat colorFormatFromName(std::optional<std::string_view> name) {
    if (name)
        for (auto format : kColorFormats)
            if (colorFormatName(format) == *name) return format;
    return ColorFormat::Hex;
}

namespace {

// NaN is tested first because clamping would not bring it into range.
double unit(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
// std::lround rounds halves away from zero, as the written numbers must.
long byte(double v) { return std::lround(v * 255.0); }

std::string hsl(double r, double g, double b) {
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    double d = max - min, l = (max + min) * 0.5, s = 0, h = 0;
    // Equal channels are a grey: hue and saturation stay 0, and for black or white the divisor
    // below would be 0.
    if (d != 0) {
        s = d / (1 - std::fabs(2 * l - 1));
        if (max == r)
            h = std::fmod((g - b) / d, 6.0);
        else if (max == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h *= 60;
        // With red the largest and blue above green the angle is negative: 1, 0, 0.5 gives -30,
        // which becomes 330.
        if (h < 0) h += 360;
    }
    return fmt::format("hsl({}, {}%, {}%)", std::lround(h), std::lround(s * 100), std::lround(l * 100));
}

}  // namespace

std::string formatColor(PickedColor color, ColorFormat format) {
    double r = unit(color.red), g = unit(color.green), b = unit(color.blue);
    switch (format) {
    case ColorFormat::Hex: return fmt::format("#{:02X}{:02X}{:02X}", byte(r), byte(g), byte(b));
    case ColorFormat::Rgb: return fmt::format("rgb({}, {}, {})", byte(r), byte(g), byte(b));
    case ColorFormat::Hsl: return hsl(r, g, b);
    case ColorFormat::SwiftUI: return fmt::format("Color(red: {:.3f}, green: {:.3f}, blue: {:.3f})", r, g, b);
    }
    return {};
}

}  // namespace clipboard
