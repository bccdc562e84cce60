// Text from a screen area and from a copied image with the real decoder and recogniser: a
// rendered line of text is chosen on the simulated screen (or copied as a PNG), recognised by
// tesseract, copied and recorded under Brisklet; images too large are refused unread.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "clipboard/ScreenTools.h"
#include "../HistoryFixture.h"
#include "platform/linux/QtImageTranscoder.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/sim/SimScreenPicker.h"
#include "support/QtTestApp.h"

namespace {

// The screen as Qt draws it: `text` at 18 px in `ink` on `paper`.
platform::Image renderedScreen(const QString& text, QColor ink, QColor paper) {
    // Four bytes per pixel make each row 480 × 4 = 1920 bytes with no padding. The inks and papers
    // passed in are opaque, so the premultiplied values equal the plain colours.
    QImage image(480, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(20, 30, 440, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The painter has to finish with the image before its pixels are read below.
    painter.end();
    platform::Image out{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        // Qt keeps this format as native 32-bit words, 0xAARRGGBB, so a row is copied as `width`
        // words. The rows follow one another from the top, giving 480 × 120 = 57,600 pixels.
        auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        out.pixels.insert(out.pixels.end(), row, row + image.width());
    }
    return out;
}

// Reads only the first representation of the first item, whatever its type. No items and an empty
// text both come back as an empty string, so a failed copy shows up as a plain mismatch in the
// tests.
std::string clipboardText(const platform::sim::SimPasteboard& pasteboard) {
    auto items = pasteboard.items();
    if (items.empty() || items[0].representations.empty()) return {};
    auto& bytes = items[0].representations[0].second;
    return {bytes.begin(), bytes.end()};
}

TEST(ScreenTextRecognition, ADraggedAreaOfRenderedTextLandsOnTheClipboardAndInTheHistory) {
    testing_support::qtApp();
    struct Case {
        const char* name;
        QColor ink, paper;
    };
    // White on blue gives nothing unless the recogniser inverts dark backgrounds.
    for (auto& c : {Case{"dark on white", Qt::black, Qt::white}, Case{"white on blue", Qt::white, QColor(0x25, 0x63, 0xEB)}}) {
        SCOPED_TRACE(c.name);
        clipboard_test::HistoryRig rig;
        auto history = rig.start();
        platform::sim::SimScreenPicker picker;
        picker.screen = renderedScreen("Invoice 2041 due", c.ink, c.paper);
        // Read as origin and size, this leaves a 10 px margin on every side of the text box drawn
        // at (20, 30), 440×40. It is set before the capture starts.
        picker.choice = base::Rect{10, 20, 460, 60};
        platform::linux_desktop::TesseractRecognizer recognizer("C.UTF-8");
        base::SerialQueue queue("ocr-test", base::SerialQueue::Mode::Inline);
        std::vector<std::string> notices;
        std::vector<clipboard::ScreenResult> shown;
        // The callbacks capture locals by reference, so the tools are declared after everything
        // they use and are destroyed first. No decoder is passed, because a screen area arrives as
        // pixels already.
        clipboard::ScreenTools tools({.scheduler = rig.desk.scheduler,
                                      .defaults = rig.desk.defaults,
                                      .pasteboard = rig.pasteboard,
                                      .picker = picker,
                                      .recognizer = &recognizer,
                                      .apps = &rig.desk.sim.apps,
                                      .queue = queue,
                                      .history = [&] { return history.get(); },
                                      .notice = [&](const std::string& t) { notices.push_back(t); },
                                      .showResult = [&](const clipboard::ScreenResult& r) { shown.push_back(r); }});
        tools.captureText();
        // The capture stays open until the picker finishes with its preset choice; the tick then
        // lets scheduled work run before the checks.
        picker.finish();
        rig.tick();
        EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041 due") << ::testing::PrintToString(notices);
        // Fatal on a mismatch, because the next line indexes the first item.
        ASSERT_EQ(history->store().items.size(), 1u);
        EXPECT_EQ(history->store().items[0].sourceName, "Brisklet");
        ASSERT_EQ(shown.size(), 1u);
        // The C locale adds no language to the English data.
        EXPECT_EQ(recognizer.languages(), "eng");
    }
}

platform::Bytes pngOf(const QImage& image) {
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return {png.begin(), png.end()};
}

// The CRC-32 that PNG chunks carry, worked out bit by bit: the register starts as all ones and is
// inverted at the end.
std::uint32_t crc32Of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The PNG with its header's size replaced (and the header's checksum made right): a small
// file that declares `width`×`height` pixels.
platform::Bytes declaring(platform::Bytes png, std::uint32_t width, std::uint32_t height) {
    // Writes big-endian, as PNG stores its numbers: 30000 is 0x7530 and becomes 00 00 75 30. `png`
    // is the function's own copy, so one source image can serve several cases.
    auto put = [&png](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // Signature (8), length (4), "IHDR" (4), width, height, five bytes more, then the CRC of
    // the type and the data.
    put(16, width);
    put(20, height);
    // Must follow both size writes, since the sum covers them. The type starts at 8 + 4 = 12 and
    // runs with its data for 4 + 13 = 17 bytes, which puts the checksum at 12 + 17 = 29.
    put(29, crc32Of(png.data() + 12, 17));
    return png;
}

TEST(ScreenTextRecognition, TheDecoderRefusesImagesLargerThanTheBoundBeforeReadingThem) {
    testing_support::qtApp();
    QImage dot(3, 2, QImage::Format_ARGB32);
    dot.fill(QColor(0x25, 0x63, 0xEB));
    auto png = pngOf(dot);
    platform::linux_desktop::QtImageTranscoder decoder;
    // The untouched PNG has to decode first; otherwise the refusals below could come from a bad
    // source image and not from the altered size.
    auto image = decoder.decode(png, clipboard::kMaxImageTextPixels);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // Six pixels for 3×2, each with full alpha in the top byte.
    EXPECT_EQ(image->pixels, std::vector<std::uint32_t>(6, 0xFF2563EB));
    struct Case {
        const char* name;
        platform::Bytes data;
    };
    // 7,000×7,000 stays under the toolkit's own limit of 256 MB: only our bound refuses it.
    for (auto& c : {Case{"30000x30000", declaring(png, 30000, 30000)}, Case{"7000x7000", declaring(png, 7000, 7000)},
                    Case{"truncated", platform::Bytes(png.begin(), png.begin() + 40)},
                    Case{"not an image", platform::Bytes{'h', 'e', 'l', 'l', 'o'}}, Case{"empty", {}}}) {
        SCOPED_TRACE(c.name);
        // The header ends at byte 33, so the 40-byte case still declares a valid 3×2 size and
        // fails on its missing pixel data instead. The 7,000×7,000 case would need 196,000,000
        // bytes at four per pixel.
        EXPECT_FALSE(decoder.decode(c.data, clipboard::kMaxImageTextPixels));
    }
}

TEST(ScreenTextRecognition, ACopiedPngsTextReachesTheClipboardAndTheHistory) {
    testing_support::qtApp();
    clipboard_test::HistoryRig rig;
    auto history = rig.start();
    platform::sim::SimScreenPicker picker;
    platform::linux_desktop::TesseractRecognizer recognizer("C.UTF-8");
    platform::linux_desktop::QtImageTranscoder decoder;
    base::SerialQueue queue("ocr-image-test", base::SerialQueue::Mode::Inline);
    std::vector<clipboard::ScreenResult> shown;
    clipboard::ScreenTools tools({.scheduler = rig.desk.scheduler,
                                  .defaults = rig.desk.defaults,
                                  .pasteboard = rig.pasteboard,
                                  .picker = picker,
                                  .recognizer = &recognizer,
                                  .decoder = &decoder,
                                  .queue = queue,
                                  .history = [&] { return history.get(); },
                                  .showResult = [&](const clipboard::ScreenResult& r) { shown.push_back(r); }});
    auto screen = renderedScreen("Invoice 2041 due", Qt::black, Qt::white);
    // QImage wraps these pixels without copying them, so `screen` must outlive `picture`.
    QImage picture(reinterpret_cast<const uchar*>(screen.pixels.data()), screen.width, screen.height,
                   QImage::Format_ARGB32_Premultiplied);
    // One entry per call, in call order: nothing for success, the message for a failure.
    std::vector<std::optional<std::string>> outcomes;
    for (auto& data : {pngOf(picture), declaring(pngOf(picture), 30000, 30000)})
        tools.recognizeImage(data, std::nullopt, [&](std::optional<std::string> failure) { outcomes.push_back(failure); });
    rig.tick();
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{std::nullopt, "Could not read image data."}));
    // The refused image came second, yet the first one's text is still on the clipboard, and the
    // single history entry and single result below show that it added neither.
    EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041 due");
    ASSERT_EQ(history->store().items.size(), 1u);
    EXPECT_EQ(history->store().items[0].sourceName, "Brisklet");
    EXPECT_EQ(shown.size(), 1u);
}

TEST(ScreenTextRecognition, ALocaleNamesItsLanguageData) {
    struct Case {
        const char* locale;
        const char* name;
    };
    // Covers a locale with and without an encoding suffix. English gives an empty name just as "C"
    // and an empty locale do, as it needs no data beyond the default.
    for (auto [locale, name] : {Case{"de_DE.UTF-8", "deu"}, Case{"pt_BR", "por"}, Case{"en_GB.UTF-8", ""},
                                Case{"C", ""}, Case{"", ""}}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(platform::linux_desktop::tesseractLanguage(locale), name);
    }
}

}  // namespace
