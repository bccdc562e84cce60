// Text from a screen area and a pixel's colour on the simulated desktop: what reaches the
// clipboard, the history and the result, and what a cancel or a failure leaves alone.
#include <gtest/gtest.h>

#include "clipboard/ScreenTools.h"
#include "HistoryFixture.h"
#include "platform/sim/SimScreenPicker.h"
#include "settings/ToolSettings.h"

namespace {

using clipboard::ScreenResult;
using clipboard::ScreenTools;
using platform::RecognizedLine;

std::string clipboardText(const platform::sim::SimPasteboard& pasteboard) {
    auto items = pasteboard.items();
    if (items.empty() || items[0].representations.empty()) return {};
    auto& bytes = items[0].representations[0].second;
    return {bytes.begin(), bytes.end()};
}

struct ScreenRig : clipboard_test::HistoryRig {
    platform::sim::SimScreenPicker picker;
    platform::sim::SimTextRecognizer recognizer;
    base::SerialQueue queue{"screen-tools-test", base::SerialQueue::Mode::Inline};
    std::unique_ptr<clipboard::ClipboardHistory> history = start();
    bool historyOn = true;
    std::vector<std::string> notices;
    std::vector<ScreenResult> shown;
    ScreenTools tools{{.scheduler = desk.scheduler,
                       .defaults = desk.defaults,
                       .pasteboard = pasteboard,
                       .picker = picker,
                       .recognizer = &recognizer,
                       .apps = &desk.sim.apps,
                       .queue = queue,
                       .history = [this] { return historyOn ? history.get() : nullptr; },
                       .notice = [this](const std::string& t) { notices.push_back(t); },
                       .showResult = [this](const ScreenResult& r) { shown.push_back(r); }}};

    ScreenRig() {
        // A 200×100 screen: white, with one blue pixel at (7, 3).
        picker.screen = {200, 100, std::vector<std::uint32_t>(200 * 100, 0xFFFFFFFF)};
        picker.screen.pixels[3 * 200 + 7] = 0xFF2563EB;
    }
    void finish() {
        picker.finish();
        tick();
    }
};

TEST(ScreenText, CopiesRecordsUnderBriskletAndShowsTheText) {
    ScreenRig rig;
    rig.picker.choice = base::Rect{10, 10, 120, 40};
    // Lines as the recogniser reports them (its order is not the reading order), in the pixels
    // of the doubled capture.
    rig.recognizer.answer.lines = {{"due", {10, 50, 40, 20}}, {"Invoice 2041", {10, 10, 150, 20}}};
    rig.tools.captureText();
    EXPECT_TRUE(rig.tools.capturing());
    rig.finish();

    EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041\ndue");
    ASSERT_EQ(rig.history->store().items.size(), 1u);
    EXPECT_EQ(rig.history->store().items[0].sourceName, "Brisklet");
    ASSERT_EQ(rig.shown.size(), 1u);
    EXPECT_EQ(rig.shown[0].text, "Invoice 2041\ndue");
    EXPECT_EQ(rig.shown[0].targetPid, clipboard_test::HistoryRig::kEditor);
    EXPECT_FALSE(rig.tools.capturing());
    // A 120×40 capture is recognised at twice its size.
    EXPECT_EQ(rig.recognizer.sizes, (std::vector<std::pair<int, int>>{{240, 80}}));
    // The watcher adopted the write: it does not record it again under the app in front.
    rig.desk.advance(std::chrono::seconds(2));
    rig.tick();
    EXPECT_EQ(rig.history->store().items.size(), 1u);
}

TEST(ScreenText, ASecondStartWaitsForTheFirstAndEscChangesNothing) {
    ScreenRig rig;
    rig.pasteboard.copyText("the user's copy");
    rig.tick();
    auto before = rig.history->store().items.size();
    rig.tools.captureText();
    rig.tools.captureText();
    rig.tools.pickColor();
    EXPECT_EQ(rig.picker.starts, 1);
    rig.finish();  // Esc: no choice scripted
    EXPECT_FALSE(rig.tools.capturing());
    EXPECT_EQ(clipboardText(rig.pasteboard), "the user's copy");
    EXPECT_EQ(rig.history->store().items.size(), before);
    EXPECT_TRUE(rig.notices.empty());
    EXPECT_TRUE(rig.shown.empty());
    rig.tools.captureText();
    EXPECT_EQ(rig.picker.starts, 2);
}

TEST(ScreenText, FailuresSayWhyAndLeaveTheClipboard) {
    struct Case {
        const char* name;
        std::optional<std::string> pickFailure;
        platform::Recognition recognition;
        std::string notice;
    };
    for (auto& c : std::vector<Case>{
             {"grab refused", "the pointer is grabbed by another client", platform::Recognition{}, "Could not start screen capture: the pointer is grabbed by another client"},
             {"recogniser error", std::nullopt, {.lines = {}, .error = "no data"}, "Text recognition failed: no data"},
             {"nothing found", std::nullopt, platform::Recognition{}, "No text found in selected area."},
             {"only blanks", std::nullopt, {.lines = {{"  \n", {0, 0, 5, 5}}}, .error = std::nullopt}, "No text found in selected area."},
         }) {
        SCOPED_TRACE(c.name);
        ScreenRig rig;
        rig.pasteboard.copyText("kept");
        rig.tick();
        rig.picker.choice = base::Rect{0, 0, 50, 50};
        rig.picker.failure = c.pickFailure;
        rig.recognizer.answer = c.recognition;
        rig.tools.captureText();
        rig.finish();
        EXPECT_EQ(rig.notices, std::vector<std::string>{c.notice});
        EXPECT_EQ(clipboardText(rig.pasteboard), "kept");
        EXPECT_TRUE(rig.shown.empty());
        EXPECT_FALSE(rig.tools.capturing());
    }
}

TEST(ScreenText, ARefusedWriteKeepsTheContentAndSaysSo) {
    ScreenRig rig;
    rig.pasteboard.copyText("kept");
    rig.tick();
    rig.pasteboard.refuseWrites = true;
    rig.picker.choice = base::Rect{0, 0, 50, 50};
    rig.recognizer.answer.lines = {{"text", {0, 0, 10, 10}}};
    rig.tools.captureText();
    rig.finish();
    EXPECT_EQ(clipboardText(rig.pasteboard), "kept");
    EXPECT_EQ(rig.notices, std::vector<std::string>{"Unable to copy this item."});
    EXPECT_TRUE(rig.shown.empty());
}

TEST(ScreenText, WithTheHistoryOffTheTextIsStillCopiedAndShown) {
    ScreenRig rig;
    rig.historyOn = false;
    rig.picker.choice = base::Rect{0, 0, 50, 50};
    rig.recognizer.answer.lines = {{"text", {0, 0, 10, 10}}};
    rig.tools.captureText();
    rig.finish();
    EXPECT_EQ(clipboardText(rig.pasteboard), "text");
    EXPECT_EQ(rig.shown.size(), 1u);
    EXPECT_TRUE(rig.history->store().items.empty());
}

TEST(ScreenText, LineBoxesBecomeBottomLeftFractions) {
    // A 200×100 image: a box at the top-left corner sits at the top of the fraction space.
    auto f = ScreenTools::fragments({{"a", {0, 0, 50, 10}}, {"b", {100, 90, 100, 10}}}, 200, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[0].x, 0);
    EXPECT_DOUBLE_EQ(f[0].y, 0.9);
    EXPECT_DOUBLE_EQ(f[0].width, 0.25);
    EXPECT_DOUBLE_EQ(f[0].height, 0.1);
    EXPECT_DOUBLE_EQ(f[1].x, 0.5);
    EXPECT_DOUBLE_EQ(f[1].y, 0);
    EXPECT_TRUE(ScreenTools::fragments({{"a", {0, 0, 1, 1}}}, 0, 10).empty());
}

TEST(ScreenText, DoublingKeepsFlatColoursAndEdges) {
    platform::Image image{2, 1, {0xFF000000, 0xFFFFFFFF}};
    auto big = ScreenTools::scaled(image, {4, 2});
    ASSERT_EQ(big.pixels.size(), 8u);
    EXPECT_EQ(big.pixels[0], 0xFF000000u);
    EXPECT_EQ(big.pixels[3], 0xFFFFFFFFu);
    EXPECT_EQ(big.pixels[4], big.pixels[0]);
    EXPECT_EQ(ScreenTools::scaled(image, {2, 1}).pixels, image.pixels);
}

TEST(ColorPick, CopiesThePixelInTheChosenFormat) {
    struct Case {
        std::optional<std::string> stored;
        std::string copied;
    };
    for (auto& c : std::vector<Case>{{std::nullopt, "#2563EB"},
                                     {"rgb", "rgb(37, 99, 235)"},
                                     {"hsl", "hsl(221, 83%, 53%)"},
                                     {"HEX", "#2563EB"}}) {
        SCOPED_TRACE(c.copied);
        ScreenRig rig;
        if (c.stored) rig.desk.defaults.set(settings::kColorPickerFormat, *c.stored);
        rig.picker.choice = base::Rect{7, 3, 1, 1};
        rig.tools.pickColor();
        EXPECT_EQ(rig.picker.mode, platform::PickMode::point);
        rig.finish();
        EXPECT_EQ(clipboardText(rig.pasteboard), c.copied);
        ASSERT_EQ(rig.history->store().items.size(), 1u);
        EXPECT_EQ(rig.history->store().items[0].sourceName, "Brisklet");
        ASSERT_EQ(rig.shown.size(), 1u);
        ASSERT_TRUE(rig.shown[0].color);
        EXPECT_NEAR(rig.shown[0].color->blue, 235 / 255.0, 1e-9);
        EXPECT_FALSE(rig.tools.capturing());
    }
}

}  // namespace
