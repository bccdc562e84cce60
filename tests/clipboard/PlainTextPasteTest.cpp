// Paste as plain text: which copies are stripped, what the pasteboard holds after, and what
// the user is told; a refused write keeps the user's copy.
#include <gtest/gtest.h>

#include "clipboard/PlainTextPaste.h"
#include "platform/sim/SimPasteboard.h"

using namespace clipboard;
using platform::PasteboardItem;
using platform::sim::itemOf;
using platform::sim::SimPasteboard;
using platform::sim::textItem;

namespace {

// Two spaces follow \b0: the first ends the control word, the second is text. The font table gives
// no text and \par gives a line feed, so the result is "Bold words\n".
constexpr std::string_view kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  words\\par}";

// The view seam's HTML reader, played by a tag stripper.
std::optional<std::string> stripTags(std::string_view html) {
    // Drops whatever stands between angle brackets and keeps the rest, so "<p>Only
    // <i>HTML</i></p>" becomes "Only HTML". Entities are not decoded, so test input should not
    // contain them.
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    // Markup without text counts as no result, not as an empty string.
    if (out.empty()) return std::nullopt;
    return out;
}

// Gives the board's plain text, or a marker in angle brackets when there is not exactly one item
// or the UTF-8 type is missing. The marker then shows up in the failed comparison and tells what
// the board held.
std::string plainOf(SimPasteboard& board) {
    auto items = board.items();
    if (items.size() != 1) return "<" + std::to_string(items.size()) + " items>";
    for (auto& [type, bytes] : items[0].representations)
        if (type == "text/plain;charset=utf-8") return std::string(bytes.begin(), bytes.end());
    return "<no plain text>";
}

}  // namespace

TEST(PlainTextPaste, StripsOnlySingleTextCopies) {
    struct Case {
        const char* name;
        std::vector<PasteboardItem> copy;
        std::optional<std::string> plain;  // nothing: left untouched
    };
    // Plain text is used when it is not empty; otherwise RTF or HTML is read. An image with RTF is
    // stripped, but an image with only a plain caption is left alone, as stripping would lose the
    // picture. The password hint counts even with blanks around it (" secret\n"), while another
    // value such as "public" does not block. A copy that is already plain is still written again,
    // which drops its custom type.
    for (const auto& c : std::initializer_list<Case>{
             {"styled text", {itemOf({{"text/plain;charset=utf-8", "Bold words"}, {"text/html", "<b>Bold</b> words"}})},
              "Bold words"},
             {"RTF only", {itemOf({{"text/rtf", std::string(kRtf)}})}, "Bold words\n"},
             {"HTML only, empty plain text", {itemOf({{"text/plain", ""}, {"text/html", "<p>Only <i>HTML</i></p>"}})},
              "Only HTML"},
             {"already plain", {itemOf({{"text/plain;charset=utf-8", "plain"}, {"x-custom/thing", "x"}})}, "plain"},
             {"image with RTF", {itemOf({{"image/png", "PNG"}, {"text/rtf", std::string(kRtf)}})}, "Bold words\n"},
             {"image with a plain caption", {itemOf({{"image/png", "PNG"}, {"text/plain", "shot.png"}})}, std::nullopt},
             {"two items", {textItem("a"), textItem("b")}, std::nullopt},
             {"copied files", {itemOf({{"text/uri-list", "file:///tmp/a"}, {"text/plain", "/tmp/a"}})}, std::nullopt},
             {"concealed", {itemOf({{"text/plain", "pw"}, {"org.nspasteboard.ConcealedType", ""}})}, std::nullopt},
             {"a password manager's secret",
              {itemOf({{"text/plain", "pw"}, {"text/html", "<b>pw</b>"}, {"x-kde-passwordManagerHint", " secret\n"}})},
              std::nullopt},
             {"a secret on another item", {textItem("a"), itemOf({{"x-kde-passwordManagerHint", "secret"}})}, std::nullopt},
             {"another hint", {itemOf({{"text/html", "<b>Bold</b> words"}, {"x-kde-passwordManagerHint", "public"}})},
              "Bold words"},
             {"generated", {itemOf({{"text/plain", "x"}, {"Pasteboard generator type", "y"}})}, std::nullopt},
             {"excluded source", {itemOf({{"text/plain", "x"}, {"org.nspasteboard.source", "org.keepassxc.keepassxc"}})},
              std::nullopt},
             {"no text at all", {itemOf({{"image/png", "PNG"}})}, std::nullopt},
             {"broken RTF only", {itemOf({{"text/rtf", "not rtf"}})}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        SimPasteboard board;
        board.copy(c.copy);
        PlainTextPaste paste(board, stripTags);
        auto result = paste.strip("");
        if (c.plain) {
            EXPECT_EQ(result.outcome, PlainTextPaste::Strip::stripped);
            EXPECT_EQ(result.text, *c.plain);
            EXPECT_EQ(plainOf(board), *c.plain);
            EXPECT_EQ(board.items()[0].representations.size(), 3u);  // the plain-text types only
        } else {
            EXPECT_EQ(result.outcome, PlainTextPaste::Strip::noText);
            // The board's copy() plays the user and is not counted as a write, so zero means that
            // strip left the board alone.
            EXPECT_EQ(board.writes(), 0);
        }
    }
}

TEST(PlainTextPaste, StepsAndNotices) {
    using Front = PlainTextPaste::Front;
    // One row holds the four arguments of run, the copy on the board, and what must come of it. An
    // empty front means that no application is in front; an empty pasteInto means that no paste is
    // to be sent.
    struct Case {
        const char* name;
        bool secure;
        std::optional<Front> front;
        std::string ignored;
        bool canPaste;
        std::vector<PasteboardItem> copy;
        std::optional<std::string_view> notice;
        std::optional<int> pasteInto;
        bool written;
    };
    auto styled = [] { return std::vector{itemOf({{"text/plain", "Hi"}, {"text/html", "<b>Hi</b>"}})}; };
    // The rows fall into two groups. A password field, an excluded application or a copy without
    // usable text stops before the write, so the user's copy stays styled. With no way to send
    // keys, or nothing else in front, the text is still stripped and the user is asked to press
    // the keys. The third field of Front marks the program itself: process 7 carries an excluded
    // identifier and is written all the same.
    for (const auto& c : std::initializer_list<Case>{
             {"pastes into the app in front", false, Front{"org.gnome.gedit", 42}, "", true, styled(), std::nullopt, 42,
              true},
             {"password field", true, Front{"org.gnome.gedit", 42}, "", true, styled(), kPlainPastePaused, {}, false},
             {"user-excluded app", false, Front{"org.gnome.gedit", 42}, "org.gnome.gedit", true, styled(),
              kPlainPasteExcluded, {}, false},
             {"built-in excluded app", false, Front{"org.keepassxc.keepassxc", 42}, "", true, styled(),
              kPlainPasteExcluded, {}, false},
             {"app without an identifier is not tested", false, Front{std::nullopt, 42}, "", true, styled(),
              std::nullopt, 42, true},
             {"the program itself is never excluded", false, Front{"org.keepassxc.keepassxc", 7, true}, "", true,
              styled(), kPlainPastePressKeys, {}, true},
             {"cannot send keys", false, Front{"org.gnome.gedit", 42}, "", false, styled(), kPlainPastePressKeys, {},
              true},
             {"nothing in front", false, std::nullopt, "", true, styled(), kPlainPastePressKeys, {}, true},
             {"no text", false, Front{"org.gnome.gedit", 42}, "", true, {textItem("a"), textItem("b")},
              kPlainPasteNoText, {}, false},
         }) {
        SCOPED_TRACE(c.name);
        SimPasteboard board;
        board.copy(c.copy);
        PlainTextPaste paste(board, stripTags);
        auto out = paste.run(c.secure, c.front, c.ignored, c.canPaste);
        // The notice constants are string views while the outcome holds a string, so the expected
        // value is converted before comparing.
        EXPECT_EQ(out.notice, c.notice ? std::optional<std::string>(*c.notice) : std::nullopt);
        EXPECT_EQ(out.pasteInto, c.pasteInto);
        EXPECT_EQ(board.writes(), c.written ? 1 : 0);
        // The outcome asks for adoption exactly when a write took place, so that the history can
        // take that write as the program's own.
        EXPECT_EQ(out.adopt.has_value(), c.written);
    }
}

// A refused write leaves the user's copy where it was and says so; it never reads as "no text".
TEST(PlainTextPaste, RefusedWriteKeepsTheCopy) {
    SimPasteboard board;
    auto copy = itemOf({{"text/plain", "Hi"}, {"text/html", "<b>Hi</b>"}});
    board.copy({copy});
    // Set after the copy is on the board, so that the refusal meets only the write made by run.
    board.refuseWrites = true;
    PlainTextPaste paste(board, stripTags);
    // An ordinary editor is in front, keys can be sent and the copy has text, so the refused write
    // is the one thing in the way.
    auto out = paste.run(false, PlainTextPaste::Front{"org.gnome.gedit", 42}, "", true);
    EXPECT_EQ(out.notice, std::string(kPlainPasteWriteFailed));
    EXPECT_FALSE(out.adopt);
    // A paste sent now would put the styled copy into the editor, so no target may be given.
    EXPECT_FALSE(out.pasteInto);
    // The count is asserted first because the next line indexes the first item.
    ASSERT_EQ(board.items().size(), 1u);
    EXPECT_EQ(board.items()[0].representations, copy.representations);
}
