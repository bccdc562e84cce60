// Text from a screen area with the real recogniser: a rendered line of text on the simulated
// screen is chosen, recognised by tesseract, copied and recorded under Brisklet.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "clipboard/ScreenTools.h"
#include "../HistoryFixture.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/sim/SimScreenPicker.h"
#include "support/QtTestApp.h"

namespace {

// The screen as Qt draws it: `text` at 18 px in `ink` on `paper`.
platform::Image renderedScreen(const QString& text, QColor ink, QColor paper) {
    QImage image(480, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRect(20, 30, 440, 40), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    platform::Image out{image.width(), image.height(), {}};
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        out.pixels.insert(out.pixels.end(), row, row + image.width());
    }
    return out;
}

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
        picker.choice = base::Rect{10, 20, 460, 60};
        platform::linux_desktop::TesseractRecognizer recognizer("C.UTF-8");
        base::SerialQueue queue("ocr-test", base::SerialQueue::Mode::Inline);
        std::vector<std::string> notices;
        std::vector<clipboard::ScreenResult> shown;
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
        picker.finish();
        rig.tick();
        EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041 due") << ::testing::PrintToString(notices);
        ASSERT_EQ(history->store().items.size(), 1u);
        EXPECT_EQ(history->store().items[0].sourceName, "Brisklet");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(recognizer.languages(), "eng");
    }
}

TEST(ScreenTextRecognition, ALocaleNamesItsLanguageData) {
    struct Case {
        const char* locale;
        const char* name;
    };
    for (auto [locale, name] : {Case{"de_DE.UTF-8", "deu"}, Case{"pt_BR", "por"}, Case{"en_GB.UTF-8", ""},
                                Case{"C", ""}, Case{"", ""}}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(platform::linux_desktop::tesseractLanguage(locale), name);
    }
}

}  // namespace
