// A picked colour written in each format: 8-bit components and hue, saturation and lightness
// rounded with halves away from zero, out-of-range components clamped, the stored format name.
#include <gtest/gtest.h>

#include "clipboard/ColorFormat.h"

using namespace clipboard;

namespace {

PickedColor bytes(double r, double g, double b) { return {r / 255, g / 255, b / 255}; }

}  // namespace

TEST(ColorFormat, WritesEveryFormat) {
    struct Case {
        const char* name;
        PickedColor color;
        const char *hex, *rgb, *hsl, *swiftUI;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"blue", bytes(37, 99, 235), "#2563EB", "rgb(37, 99, 235)", "hsl(221, 83%, 53%)",
              "Color(red: 0.145, green: 0.388, blue: 0.922)"},
             {"white", {1, 1, 1}, "#FFFFFF", "rgb(255, 255, 255)", "hsl(0, 0%, 100%)",
              "Color(red: 1.000, green: 1.000, blue: 1.000)"},
             {"black", {0, 0, 0}, "#000000", "rgb(0, 0, 0)", "hsl(0, 0%, 0%)",
              "Color(red: 0.000, green: 0.000, blue: 0.000)"},
             {"grey", bytes(128, 128, 128), "#808080", "rgb(128, 128, 128)", "hsl(0, 0%, 50%)",
              "Color(red: 0.502, green: 0.502, blue: 0.502)"},
             {"red", {1, 0, 0}, "#FF0000", "rgb(255, 0, 0)", "hsl(0, 100%, 50%)",
              "Color(red: 1.000, green: 0.000, blue: 0.000)"},
             {"green", {0, 1, 0}, "#00FF00", "rgb(0, 255, 0)", "hsl(120, 100%, 50%)",
              "Color(red: 0.000, green: 1.000, blue: 0.000)"},
             {"blue primary", {0, 0, 1}, "#0000FF", "rgb(0, 0, 255)", "hsl(240, 100%, 50%)",
              "Color(red: 0.000, green: 0.000, blue: 1.000)"},
             // Red is largest and green below blue: the hue comes out negative first.
             {"magenta-like", bytes(255, 0, 128), "#FF0080", "rgb(255, 0, 128)", "hsl(330, 100%, 50%)",
              "Color(red: 1.000, green: 0.000, blue: 0.502)"},
             // A wide-gamut colour: components beyond 0..1 are clamped first.
             {"wide gamut", {1.08, -0.02, 0.5}, "#FF0080", "rgb(255, 0, 128)", "hsl(330, 100%, 50%)",
              "Color(red: 1.000, green: 0.000, blue: 0.500)"},
             // 0.5 × 255 = 127.5 and 0.25 × 255 = 63.75: the half goes up, away from zero.
             {"half", {0.5, 0.25, 0.75}, "#8040BF", "rgb(128, 64, 191)", "hsl(270, 50%, 50%)",
              "Color(red: 0.500, green: 0.250, blue: 0.750)"},
             // Lightness 0.125 × 100 = 12.5 and saturation 1: halves of the percentages go up.
             {"dark", {0.25, 0, 0}, "#400000", "rgb(64, 0, 0)", "hsl(0, 100%, 13%)",
              "Color(red: 0.250, green: 0.000, blue: 0.000)"},
             // Hue 0.5 / 0.75 × 60 + 120 = 160 exact; a lightness of 37.5% rounds to 38.
             {"teal", {0, 0.75, 0.5}, "#00BF80", "rgb(0, 191, 128)", "hsl(160, 100%, 38%)",
              "Color(red: 0.000, green: 0.750, blue: 0.500)"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatColor(c.color, ColorFormat::Hex), c.hex);
        EXPECT_EQ(formatColor(c.color, ColorFormat::Rgb), c.rgb);
        EXPECT_EQ(formatColor(c.color, ColorFormat::Hsl), c.hsl);
        EXPECT_EQ(formatColor(c.color, ColorFormat::SwiftUI), c.swiftUI);
    }
}

TEST(ColorFormat, StoredNameReadsAsHexUnlessKnown) {
    for (auto format : kColorFormats) EXPECT_EQ(colorFormatFromName(colorFormatName(format)), format);
    EXPECT_EQ(colorFormatName(ColorFormat::SwiftUI), "swiftUI");
    for (auto name : {"HEX", "RGB", "swiftui", "", "cmyk"}) EXPECT_EQ(colorFormatFromName(name), ColorFormat::Hex) << name;
    EXPECT_EQ(colorFormatFromName(std::nullopt), ColorFormat::Hex);
}
