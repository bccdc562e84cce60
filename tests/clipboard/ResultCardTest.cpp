// The result card: how long it stays, and that every write from it is adopted by the history,
// so the watcher never records it again under the application in front.
#include <gtest/gtest.h>

#include "clipboard/ResultCard.h"
#include "HistoryFixture.h"

namespace {

using clipboard::ColorFormat;
using clipboard::ResultCard;
using namespace std::chrono_literals;

// The card's callbacks hold a pointer to this rig and look up the history and the paster when
// called, so the rig must stay where it was built. The history is declared before the card and so
// outlives it.
struct CardRig : clipboard_test::HistoryRig {
    std::unique_ptr<clipboard::ClipboardHistory> history = start();
    ResultCard card{{.scheduler = desk.scheduler,
                     .pasteboard = pasteboard,
                     .apps = desk.sim.apps,
                     .trust = &desk.sim.trust,
                     .history = [this] { return history.get(); },
                     .paster = [this] { return runtime.paster(); }}};

    // A screen tool has copied `text` and recorded it, as it does before showing the card.
    void copied(const std::string& text, std::optional<clipboard::PickedColor> color = std::nullopt) {
        clipboard::ScreenTools::copyAsOwn(pasteboard, history.get(), text);
        card.show({.text = text, .color = color, .format = ColorFormat::Hex, .targetPid = kEditor});
    }
    // Lets the watcher look at the pasteboard.
    void watch() {
        desk.advance(2s);
        tick();
    }
    std::string top() const { return history->store().items.empty() ? "" : history->store().items[0].clip.text; }
    // Needs at least one entry, unlike top(), which gives an empty string for an empty history.
    std::optional<std::string> topSource() const { return history->store().items[0].sourceName; }
};

TEST(ResultCard, StaysFiveAndAHalfSecondsWhileThePointerRestsAndTwoPointEightAfter) {
    CardRig rig;
    rig.copied("Invoice 2041 due");
    // 5.4 seconds is just short of the limit; 200 ms more makes 5.6 and is past it.
    rig.desk.advance(5400ms);
    EXPECT_TRUE(rig.card.shown());
    rig.desk.advance(200ms);
    EXPECT_FALSE(rig.card.shown());

    rig.card.show({.text = "again"});
    rig.desk.advance(1s);
    // Hovering stops the countdown after one second, and 30 seconds pass without closing the card.
    // Leaving starts a new wait of 2.8 seconds instead of using up the 4.5 that were left: shown
    // at 2.7, gone at 2.9.
    rig.card.hover(true);
    rig.desk.advance(30s);
    EXPECT_TRUE(rig.card.shown());
    rig.card.hover(false);
    rig.desk.advance(2700ms);
    EXPECT_TRUE(rig.card.shown());
    rig.desk.advance(200ms);
    EXPECT_FALSE(rig.card.shown());
}

TEST(ResultCard, CopyAgainAndPasteNowAreAdoptedNotRecordedUnderTheAppInFront) {
    CardRig rig;
    rig.copied("Invoice 2041 due");
    // Another copy takes the top, so the card's text is now an older entry. Were its next write
    // recorded by the watcher, the top would no longer be "something else".
    rig.pasteboard.copyText("something else");
    rig.watch();
    ASSERT_EQ(rig.top(), "something else");
    auto before = rig.history->store().items.size();

    rig.card.copyAgain();
    EXPECT_TRUE(rig.card.copiedAgain());
    rig.watch();
    EXPECT_EQ(rig.history->store().items.size(), before);
    EXPECT_EQ(rig.top(), "something else");

    ASSERT_TRUE(rig.card.canPasteDirectly());
    rig.card.pasteNow();
    EXPECT_FALSE(rig.card.shown());
    rig.watch();
    EXPECT_EQ(rig.history->store().items.size(), before);
    // One keystroke in total, to the editor: copyAgain writes without pasting.
    EXPECT_EQ(rig.paste.keystrokes, std::vector<platform::Pid>{clipboard_test::HistoryRig::kEditor});
}

TEST(ResultCard, AChipCopiesItsFormatAsTheProgramsOwnCopy) {
    CardRig rig;
    // The parts are fractions of 255, and the hex pairs 25, 63 and EB are 37, 99 and 235, the
    // numbers expected back in the rgb text.
    rig.copied("#2563EB", clipboard::PickedColor{37 / 255.0, 99 / 255.0, 235 / 255.0});
    rig.card.chooseFormat(ColorFormat::Rgb);
    EXPECT_EQ(rig.card.activeValue(), "rgb(37, 99, 235)");
    rig.watch();
    EXPECT_EQ(rig.top(), "rgb(37, 99, 235)");
    EXPECT_EQ(rig.topSource(), "Brisklet");
}

TEST(ResultCard, PasteNowNeedsATrustedDesktopAndAnotherApplication) {
    CardRig rig;
    // Three separate reasons against pasting: the target is the program itself, there is no
    // target, and, with a good target, the desktop is not trusted.
    rig.card.show({.text = "t", .targetPid = rig.desk.sim.apps.currentProcess()});
    EXPECT_FALSE(rig.card.canPasteDirectly());
    rig.card.show({.text = "t"});
    EXPECT_FALSE(rig.card.canPasteDirectly());
    rig.desk.world().trusted = false;
    rig.card.show({.text = "t", .targetPid = clipboard_test::HistoryRig::kEditor});
    EXPECT_FALSE(rig.card.canPasteDirectly());
}

TEST(ResultCard, CountLine) {
    CardRig rig;
    // Blanks in a row separate words once but count as characters: 3 + 2 + 3 + 1 + 5 makes 14. The
    // last text is six bytes but three characters, because the combining accent belongs to the "e"
    // before it.
    for (auto [text, line] : std::initializer_list<std::pair<const char*, const char*>>{
             {"hello", "1 word, 5 chars"},
             {"one  two\tthree", "3 words, 14 chars"},
             {" \n ", "0 words, 3 chars"},
             {"", "0 words, 0 chars"},
             {"e\xCC\x81t\xC3\xA9", "1 word, 3 chars"},
         }) {
        SCOPED_TRACE(text);
        rig.card.show({.text = text});
        EXPECT_EQ(rig.card.countLine(), line);
    }
}

}  // namespace
