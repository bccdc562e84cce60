// Text from a screen area, from a copied image and a pixel's colour on the simulated desktop:
// what reaches the clipboard, the history and the result, and what a cancel or a failure
// leaves alone.
#include <gtest/gtest.h>

#include "clipboard/ScreenTools.h"
#include "HistoryFixture.h"
#include "platform/sim/SimScreenPicker.h"
#include "settings/ToolSettings.h"

namespace {

using clipboard::ScreenResult;
using clipboard::ScreenTools;
using platform::RecognizedLine;

// Reads only the first representation of the first item, as raw bytes. An empty pasteboard gives
// an empty string, so a comparison with some text also fails when nothing was written.
std::string clipboardText(const platform::sim::SimPasteboard& pasteboard) {
    auto items = pasteboard.items();
    if (items.empty() || items[0].representations.empty()) return {};
    auto& bytes = items[0].representations[0].second;
    return {bytes.begin(), bytes.end()};
}

// The tools under test over simulated parts. `tools` comes last because it takes references and
// pointers to the members above it: they are built before it and destroyed after it. Keep that
// order when adding a member it uses.
struct ScreenRig : clipboard_test::HistoryRig {
    platform::sim::SimScreenPicker picker;
    platform::sim::SimTextRecognizer recognizer;
    base::SerialQueue queue{"screen-tools-test", base::SerialQueue::Mode::Inline};
    std::unique_ptr<clipboard::ClipboardHistory> history = start();
    bool historyOn = true;
    std::vector<std::string> notices;
    std::vector<ScreenResult> shown;
    // The history is handed over as a function, not a pointer, so a test may clear `historyOn` or
    // reset `history` after construction and the tools find null the next time they ask. The two
    // callbacks only record what they are given, which lets tests count calls as well as compare
    // values.
    ScreenTools tools{{.scheduler = desk.scheduler,
                       .defaults = desk.defaults,
                       .pasteboard = pasteboard,
                       .picker = picker,
                       .recognizer = &recognizer,
                       .decoder = &transcoder,
                       .apps = &desk.sim.apps,
                       .queue = queue,
                       .history = [this] { return historyOn ? history.get() : nullptr; },
                       .notice = [this](const std::string& t) { notices.push_back(t); },
                       .showResult = [this](const ScreenResult& r) { shown.push_back(r); }}};

    ScreenRig() {
        // A 200×100 screen: white, with one blue pixel at (7, 3).
        picker.screen = {200, 100, std::vector<std::uint32_t>(200 * 100, 0xFFFFFFFF)};
        // Pixels lie row by row, so (7, 3) is index 3 × 200 + 7 = 607. The value is alpha, red,
        // green, blue: 0x25, 0x63, 0xEB are 37, 99, 235, the numbers the colour tests expect.
        picker.screen.pixels[3 * 200 + 7] = 0xFF2563EB;
    }
    // Ends the pick with the scripted choice, or as a cancel if there is none, then ticks so that
    // the work following the pick is done before the test looks. The choice and the recogniser's
    // answer must be set before this call.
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
    // "due" is reported first but its top is at 50, below "Invoice 2041" at 10, so the copied text
    // must come out in the opposite order, joined by a line break.
    rig.tools.captureText();
    EXPECT_TRUE(rig.tools.capturing());
    rig.finish();

    EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041\ndue");
    // An assertion rather than an expectation, since the next line would read past the end of an
    // empty list.
    ASSERT_EQ(rig.history->store().items.size(), 1u);
    EXPECT_EQ(rig.history->store().items[0].sourceName, "Brisklet");
    ASSERT_EQ(rig.shown.size(), 1u);
    EXPECT_EQ(rig.shown[0].text, "Invoice 2041\ndue");
    // The result carries the editor's pid although the entry is recorded under Brisklet: one is
    // where the text may go, the other where it came from.
    EXPECT_EQ(rig.shown[0].targetPid, clipboard_test::HistoryRig::kEditor);
    EXPECT_FALSE(rig.tools.capturing());
    // A 120×40 capture is recognised at twice its size.
    EXPECT_EQ(rig.recognizer.sizes, (std::vector<std::pair<int, int>>{{240, 80}}));
    // The watcher adopted the write: it does not record it again under the app in front.
    rig.desk.advance(std::chrono::seconds(2));
    // Moving the clock and then ticking gives the watcher its chance to see the change. Without
    // both, the count below would prove nothing.
    rig.tick();
    EXPECT_EQ(rig.history->store().items.size(), 1u);
}

TEST(ScreenText, ASecondStartWaitsForTheFirstAndEscChangesNothing) {
    ScreenRig rig;
    rig.pasteboard.copyText("the user's copy");
    // The user's copy gets its tick before the entries are counted, so a late record of it cannot
    // be taken for one made by the cancelled capture.
    rig.tick();
    auto before = rig.history->store().items.size();
    rig.tools.captureText();
    rig.tools.captureText();
    rig.tools.pickColor();
    // Three calls, one start: a text capture under way blocks a colour pick as well as a second
    // text capture.
    EXPECT_EQ(rig.picker.starts, 1);
    rig.finish();  // Esc: no choice scripted
    EXPECT_FALSE(rig.tools.capturing());
    EXPECT_EQ(clipboardText(rig.pasteboard), "the user's copy");
    EXPECT_EQ(rig.history->store().items.size(), before);
    EXPECT_TRUE(rig.notices.empty());
    EXPECT_TRUE(rig.shown.empty());
    rig.tools.captureText();
    // The cancel released the tools: the same call that was ignored above now starts a second
    // pick.
    EXPECT_EQ(rig.picker.starts, 2);
}

TEST(ScreenText, FailuresSayWhyAndLeaveTheClipboard) {
    struct Case {
        const char* name;
        std::optional<std::string> pickFailure;
        platform::Recognition recognition;
        std::string notice;
    };
    // The rows fail at successive stages: the pick, the recogniser, then the text itself. A line
    // holding only blanks counts as no text, so it gets the same notice as no lines at all.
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
        // An area is chosen in these cases too, because a pick without one is a cancel, which
        // gives no notice.
        rig.picker.choice = base::Rect{0, 0, 50, 50};
        rig.picker.failure = c.pickFailure;
        rig.recognizer.answer = c.recognition;
        rig.tools.captureText();
        rig.finish();
        // Comparing the whole list also proves that the failure is told once, not only that its
        // wording is right.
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
    // Set only after "kept" is in place, so that the refusal meets the tools' write and not the
    // test's own.
    rig.pasteboard.refuseWrites = true;
    rig.picker.choice = base::Rect{0, 0, 50, 50};
    rig.recognizer.answer.lines = {{"text", {0, 0, 10, 10}}};
    rig.tools.captureText();
    rig.finish();
    EXPECT_EQ(clipboardText(rig.pasteboard), "kept");
    EXPECT_EQ(rig.notices, std::vector<std::string>{"Unable to copy this item."});
    // The recogniser did find text here. The result is shown only once the write has succeeded.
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
    // The history object still exists and is merely hidden from the tools, so its store can be
    // asked whether anything was recorded.
    EXPECT_TRUE(rig.history->store().items.empty());
}

// The clipboard panel's "OCR Text" on an image entry, through the history's entry hook.
struct ImageTextRig : ScreenRig {
    ImageTextRig() {
        // Passing `done` on sends the outcome back to the history that asked, which is why
        // failures appear in its panel's notice and not in `notices`.
        history->setEntryHooks({.recognizeImage = [this](const platform::Bytes& data, std::optional<platform::Pid> target,
                                                         std::function<void(std::optional<std::string>)> done) {
            tools.recognizeImage(data, target, std::move(done));
        }});
        pasteboard.copyText("kept");
        tick();
        history->open();  // over the editor, the card's paste target
        tick();
    }
    // A 60×20 white picture as the panel's entry holds it.
    static clipboard::ClipStore::Entry imageEntry(std::optional<std::pair<std::uint32_t, std::uint32_t>> declared = {}) {
        // Static and free of the rig, so a case table can build entries before any rig exists.
        // `declared` lets the encoded bytes claim another size than the 60×20 pixels they are made
        // from.
        clipboard::ClipStore::Entry e;
        e.id = "img";
        e.clip = clipboard::Clip::makeImage(
            platform::sim::encodedImage({60, 20, std::vector<std::uint32_t>(60 * 20, 0xFFFFFFFF)}, declared), true);
        return e;
    }
};

TEST(ImageText, AnImageEntrysTextIsCopiedRecordedShownAndThePanelCloses) {
    ImageTextRig rig;
    rig.recognizer.answer.lines = {{"Invoice 2041 due", {4, 4, 100, 20}}};
    // The entry is handed over directly and was never put in the store, so whatever the store
    // gains comes from the recognised text.
    rig.history->runEntryAction(clipboard::EntryAction::recognizeText, ImageTextRig::imageEntry());
    // Decoding and recognition are queued; the panel says it is working meanwhile.
    EXPECT_EQ(rig.history->notice(), clipboard::texts::kExtractingText);
    EXPECT_TRUE(rig.panel(*rig.history).open);
    rig.tick();

    EXPECT_EQ(clipboardText(rig.pasteboard), "Invoice 2041 due");
    ASSERT_FALSE(rig.history->store().items.empty());
    // The new text stands at index 0, ahead of "kept", which the rig copied earlier.
    EXPECT_EQ(rig.history->store().items[0].clip.text, "Invoice 2041 due");
    EXPECT_EQ(rig.history->store().items[0].sourceName, "Brisklet");
    EXPECT_FALSE(rig.panel(*rig.history).open);
    ASSERT_EQ(rig.shown.size(), 1u);
    EXPECT_EQ(rig.shown[0].text, "Invoice 2041 due");
    EXPECT_EQ(rig.shown[0].targetPid, clipboard_test::HistoryRig::kEditor);
    EXPECT_TRUE(rig.notices.empty());
    // The decoded pixels reached the recogniser, doubled as a small capture is.
    EXPECT_EQ(rig.recognizer.sizes, (std::vector<std::pair<int, int>>{{120, 40}}));
    // The write was adopted: the watcher does not record it again under the app in front.
    auto count = rig.history->store().items.size();
    rig.desk.advance(std::chrono::seconds(2));
    rig.tick();
    EXPECT_EQ(rig.history->store().items.size(), count);
}

TEST(ImageText, FailuresLeaveTheClipboardAndThePanelAndSayWhy) {
    struct Case {
        const char* name;
        // At four bytes a pixel, 30,000×30,000 would take 3.6 GB, so the declared size has to be
        // checked before decoding.
        platform::Bytes data;
        platform::Recognition recognition;
        bool refuseWrite;
        std::string notice;
        // Whether the recogniser should be reached at all. It notes one size per call, so
        // unreadable data must leave that list empty and the later failures must leave one entry.
        bool recognised;
    };
    auto good = ImageTextRig::imageEntry().clip.data;
    // Usable text, so that in the rows using it the failure can come only from the decoder or the
    // write.
    const platform::Recognition some{.lines = {{"text", {0, 0, 10, 10}}}, .error = std::nullopt};
    for (auto& c : std::vector<Case>{
             {"no text", good, {}, false, "No text found in that image.", true},
             {"only blanks", good, {.lines = {{" \n", {0, 0, 5, 5}}}, .error = std::nullopt}, false,
              "No text found in that image.", true},
             {"recogniser error", good, {.lines = {}, .error = "no language data"}, false,
              "OCR failed: no language data", true},
             {"not an image", {0x89, 'P', 'N', 'G', 1, 2}, some, false, "Could not read image data.", false},
             // A few bytes that declare 30,000×30,000 pixels: refused before any is allocated.
             {"declares 30000x30000", ImageTextRig::imageEntry({{30000, 30000}}).clip.data, some, false,
              "Could not read image data.", false},
             {"write refused", good, some, true, "Unable to copy this item.", true},
         }) {
        SCOPED_TRACE(c.name);
        ImageTextRig rig;
        rig.recognizer.answer = c.recognition;
        rig.pasteboard.refuseWrites = c.refuseWrite;
        auto before = rig.history->store().items.size();
        auto entry = ImageTextRig::imageEntry();
        // Only the bytes are replaced. The clip is still marked as an image, so the action goes
        // through to the decoder instead of being dropped as it is for a text entry.
        entry.clip.data = c.data;
        rig.history->runEntryAction(clipboard::EntryAction::recognizeText, entry);
        rig.tick();
        EXPECT_EQ(rig.history->notice(), c.notice);
        EXPECT_EQ(clipboardText(rig.pasteboard), "kept");
        EXPECT_EQ(rig.history->store().items.size(), before);
        EXPECT_TRUE(rig.panel(*rig.history).open);
        EXPECT_TRUE(rig.shown.empty());
        EXPECT_TRUE(rig.notices.empty());  // told in the panel, not the program-wide notice
        EXPECT_EQ(rig.recognizer.sizes.size(), c.recognised ? 1u : 0u);
    }
}

TEST(ImageText, OnlyImagesAreReadAndAHistoryGoneHearsNothing) {
    ImageTextRig rig;
    rig.recognizer.answer.lines = {{"text", {0, 0, 10, 10}}};
    clipboard::ClipStore::Entry text;
    text.id = "t";
    text.clip = clipboard::Clip::makeText("words");
    // The recogniser has an answer ready, so if the text entry were treated as an image, the
    // clipboard would change from "kept" to "text".
    rig.history->runEntryAction(clipboard::EntryAction::recognizeText, text);
    rig.tick();
    EXPECT_EQ(rig.transcoder.decodes(), 0);
    EXPECT_EQ(clipboardText(rig.pasteboard), "kept");

    // Tools without a decoder read no images; neither do they answer for a history gone.
    ScreenTools blind{{.scheduler = rig.desk.scheduler,
                       .defaults = rig.desk.defaults,
                       .pasteboard = rig.pasteboard,
                       .picker = rig.picker,
                       .recognizer = &rig.recognizer,
                       .queue = rig.queue}};
    EXPECT_FALSE(blind.readsImages());
    EXPECT_TRUE(rig.tools.readsImages());
    rig.history->runEntryAction(clipboard::EntryAction::recognizeText, ImageTextRig::imageEntry());
    // The history goes away after the work was requested and before the tick completes it. The
    // answer must then not be delivered to the destroyed object, while the copy goes ahead.
    rig.history.reset();
    rig.tick();
    EXPECT_EQ(clipboardText(rig.pasteboard), "text");  // copied all the same, as an area's text is
}

TEST(ScreenText, LineBoxesBecomeBottomLeftFractions) {
    // A 200×100 image: a box at the top-left corner sits at the top of the fraction space.
    auto f = ScreenTools::fragments({{"a", {0, 0, 50, 10}}, {"b", {100, 90, 100, 10}}}, 200, 100);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_DOUBLE_EQ(f[0].x, 0);
    // The vertical axis is flipped and measured to the box's lower edge: 1 − (0 + 10) / 100 = 0.9.
    // The second box ends at 90 + 10 = 100, the image's bottom, and so gets 0.
    EXPECT_DOUBLE_EQ(f[0].y, 0.9);
    EXPECT_DOUBLE_EQ(f[0].width, 0.25);
    EXPECT_DOUBLE_EQ(f[0].height, 0.1);
    EXPECT_DOUBLE_EQ(f[1].x, 0.5);
    EXPECT_DOUBLE_EQ(f[1].y, 0);
    // A width of zero leaves nothing to divide by, so the answer is no fragments at all.
    EXPECT_TRUE(ScreenTools::fragments({{"a", {0, 0, 1, 1}}}, 0, 10).empty());
}

TEST(ScreenText, DoublingKeepsFlatColoursAndEdges) {
    platform::Image image{2, 1, {0xFF000000, 0xFFFFFFFF}};
    auto big = ScreenTools::scaled(image, {4, 2});
    ASSERT_EQ(big.pixels.size(), 8u);
    EXPECT_EQ(big.pixels[0], 0xFF000000u);
    // Index 3 ends the first row of four and index 4 begins the second. The outer pixels must keep
    // their pure colours; the two between them are left unchecked, as scaling may blend them.
    EXPECT_EQ(big.pixels[3], 0xFFFFFFFFu);
    EXPECT_EQ(big.pixels[4], big.pixels[0]);
    EXPECT_EQ(ScreenTools::scaled(image, {2, 1}).pixels, image.pixels);
}

TEST(ColorPick, CopiesThePixelInTheChosenFormat) {
    struct Case {
        std::optional<std::string> stored;
        std::string copied;
    };
    // With no stored format the colour is copied as hex, and "HEX" in capitals gives the same. For
    // hsl, the largest and smallest channels are 235 and 37: lightness is 272 / 510 = 53%,
    // saturation 198 / (510 − 272) = 83%, and hue 60 × (4 − 62 / 198) = 221.
    for (auto& c : std::vector<Case>{{std::nullopt, "#2563EB"},
                                     {"rgb", "rgb(37, 99, 235)"},
                                     {"hsl", "hsl(221, 83%, 53%)"},
                                     {"HEX", "#2563EB"}}) {
        SCOPED_TRACE(c.copied);
        ScreenRig rig;
        if (c.stored) rig.desk.defaults.set(settings::kColorPickerFormat, *c.stored);
        // The one blue pixel. A pick that is off by one in either direction would read white and
        // fail in all the formats.
        rig.picker.choice = base::Rect{7, 3, 1, 1};
        rig.tools.pickColor();
        EXPECT_EQ(rig.picker.mode, platform::PickMode::point);
        rig.finish();
        EXPECT_EQ(clipboardText(rig.pasteboard), c.copied);
        ASSERT_EQ(rig.history->store().items.size(), 1u);
        EXPECT_EQ(rig.history->store().items[0].sourceName, "Brisklet");
        ASSERT_EQ(rig.shown.size(), 1u);
        ASSERT_TRUE(rig.shown[0].color);
        // The result holds channels as fractions from 0 to 1, so 235 becomes about 0.92, and they
        // are compared with a tolerance.
        EXPECT_NEAR(rig.shown[0].color->blue, 235 / 255.0, 1e-9);
        EXPECT_FALSE(rig.tools.capturing());
    }
}

}  // namespace
