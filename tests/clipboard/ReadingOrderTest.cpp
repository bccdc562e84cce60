// Recognised lines put back in reading order, the sizes captures are recognised at, and the
// space put before text inserted after a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "clipboard/LeadingSpace.h"
#include "clipboard/ReadingOrder.h"

using namespace clipboard;

namespace {

// A fragment by its box's vertical centre.
RecognizedFragment fragmentAt(std::string text, double x, double centreY, double height = 0.02, double width = 0.1) {
    return {std::move(text), x, centreY - height / 2, width, height};
}

}  // namespace

TEST(ReadingOrder, AssemblesLinesTopToBottom) {
    struct Case {
        const char* name;
        std::vector<RecognizedFragment> in;
        const char* out;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"nothing", {}, ""},
             {"only blanks", {fragmentAt("   ", 0.1, 0.5), fragmentAt("\t\n", 0.2, 0.4)}, ""},
             {"trimmed, blank dropped", {fragmentAt("  Invoice 2041 due \n", 0.1, 0.5), fragmentAt(" ", 0.5, 0.5)}, "Invoice 2041 due"},
             {"one line given right to left", {fragmentAt("due", 0.6, 0.5), fragmentAt("2041", 0.4, 0.5), fragmentAt("Invoice", 0.1, 0.5)},
              "Invoice 2041 due"},
             {"lines given bottom first", {fragmentAt("third", 0.1, 0.2), fragmentAt("second", 0.1, 0.5), fragmentAt("first", 0.1, 0.8)},
              "first\nsecond\nthird"},
             // Slightly different box heights on one printed line still join with one space.
             {"one printed line", {fragmentAt("world", 0.5, 0.501, 0.024), fragmentAt("Hello", 0.1, 0.5, 0.02)}, "Hello world"},
             // 0.012 away from the line's centre is within 0.55 × 0.024; 0.014 is not.
             {"near the line joins", {fragmentAt("a", 0.1, 0.5, 0.024), fragmentAt("b", 0.3, 0.488, 0.02)}, "a b"},
             {"beyond the reach starts a line", {fragmentAt("a", 0.1, 0.5, 0.024), fragmentAt("b", 0.3, 0.486, 0.02)}, "a\nb"},
             // The reach is measured from the mean centre of the fragments already in the line.
             {"mean of the line",
              {fragmentAt("a", 0.1, 0.5, 0.02), fragmentAt("b", 0.2, 0.49, 0.02), fragmentAt("c", 0.3, 0.486, 0.02)},
              "a b c"},
             {"two columns",
              {fragmentAt("right1", 0.6, 0.8), fragmentAt("left1", 0.1, 0.8), fragmentAt("right2", 0.6, 0.7), fragmentAt("left2", 0.1, 0.7)},
              "left1 right1\nleft2 right2"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assembleReadingOrder(c.in), c.out);
    }
}

TEST(ReadingOrder, SameRowWithinAThousandth) {
    // Centres 0.0005 apart read left to right, 0.002 apart the higher one first.
    EXPECT_TRUE(readsBefore(fragmentAt("left", 0.1, 0.5), fragmentAt("right", 0.5, 0.5005)));
    EXPECT_FALSE(readsBefore(fragmentAt("right", 0.5, 0.5005), fragmentAt("left", 0.1, 0.5)));
    EXPECT_TRUE(readsBefore(fragmentAt("higher", 0.5, 0.502), fragmentAt("lower", 0.1, 0.5)));
    EXPECT_FALSE(readsBefore(fragmentAt("lower", 0.1, 0.5), fragmentAt("higher", 0.5, 0.502)));
}

// Fragments 0.0008 apart, each a little higher and further right than the one before:
// neighbours compare by their left edges, fragments two apart by their heights, so the rule
// is not a strict weak ordering (std::sort with it may read past its range). The text is
// still one line, left to right, whatever order the fragments arrive in.
TEST(ReadingOrder, ChainOfNearRowsIsOneLine) {
    constexpr int kCount = 64;
    std::vector<RecognizedFragment> chain;
    for (int i = 0; i < kCount; ++i)
        chain.push_back(fragmentAt("w" + std::to_string(i), 0.1 + i * 0.01, 0.5 + i * 0.0008, 0.1, 0.005));
    // The rule is cyclic here: 0 before 1, 1 before 2, and 2 before 0.
    ASSERT_TRUE(readsBefore(chain[0], chain[1]));
    ASSERT_TRUE(readsBefore(chain[1], chain[2]));
    ASSERT_TRUE(readsBefore(chain[2], chain[0]));
    std::string expected;
    for (const auto& f : chain) expected += (expected.empty() ? "" : " ") + f.text;

    std::mt19937 random(25);
    for (int round = 0; round < 50; ++round) {
        auto shuffled = chain;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        ASSERT_EQ(assembleReadingOrder(shuffled), expected) << "round " << round;
    }
}

TEST(ReadingOrder, RecognitionSize) {
    struct Case {
        PixelSize capture, recognised;
    };
    for (auto [capture, recognised] : std::initializer_list<Case>{
             {{800, 100}, {1600, 200}},
             {{1200, 139}, {2400, 278}},
             {{999, 2000}, {1998, 4000}},
             {{2048, 100}, {4096, 200}},
             {{1000, 140}, {1000, 140}},
             {{1920, 1080}, {1920, 1080}},
             {{2100, 100}, {2100, 100}},  // the double would be 4200 px wide
             {{900, 2049}, {900, 2049}},
             {{0, 100}, {0, 100}},
             {{100, 0}, {100, 0}},
             {{-5, 10}, {-5, 10}},
         }) {
        EXPECT_EQ(recognitionSize(capture), recognised) << capture.width << "x" << capture.height;
    }
}

TEST(LeadingSpace, AfterAWordOnly) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string_view> value;
        std::optional<Utf16Range> range;
        const char* out;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"after a letter", "world", "hello", Utf16Range{5, 0}, " world"},
             {"after a digit", "apples", "12", Utf16Range{2, 0}, " apples"},
             {"after punctuation", "Then", "Done.", Utf16Range{5, 0}, " Then"},
             {"after a space", "world", "hello ", Utf16Range{6, 0}, "world"},
             {"after a tab", "world", "hello\t", Utf16Range{6, 0}, "world"},
             {"after a line feed", "world", "hello\n", Utf16Range{6, 0}, "world"},
             {"after a no-break space", "world", "hello\u00A0", Utf16Range{6, 0}, "world"},
             {"after an ideographic space", "world", "a\u3000", Utf16Range{2, 0}, "world"},
             {"at the start of the field", "world", "hello", Utf16Range{0, 0}, "world"},
             {"inside a word", "x", "hello", Utf16Range{2, 0}, " x"},
             {"text starts with a space", " world", "hello", Utf16Range{5, 0}, " world"},
             {"text starts with a line feed", "\nworld", "hello", Utf16Range{5, 0}, "\nworld"},
             {"empty text", "", "hello", Utf16Range{5, 0}, ""},
             {"no value", "world", std::nullopt, Utf16Range{5, 0}, "world"},
             {"no range", "world", "hello", std::nullopt, "world"},
             {"range past the value", "world", "hello", Utf16Range{6, 0}, "world"},
             // UTF-16 units: the emoji is two units, so location 2 ends right after it.
             {"after an emoji", "ok", "\U0001F600", Utf16Range{2, 0}, " ok"},
             {"inside a surrogate pair", "ok", "\U0001F600", Utf16Range{1, 0}, " ok"},
             // "e" and a combining acute accent are one character: not blank.
             {"after a combining mark", "ok", "caf" "e\u0301", Utf16Range{5, 0}, " ok"},
             {"carriage return and line feed", "ok", "a\r\n", Utf16Range{3, 0}, "ok"},
             {"a selection after a word", "new", "old word", Utf16Range{4, 4}, "new"},
             {"a selection of a word", "new", "old word", Utf16Range{3, 5}, " new"},
         }) {
        EXPECT_EQ(withLeadingSpace(c.text, c.value, c.range), c.out) << c.name;
    }
}
