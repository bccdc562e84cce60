// Plain text from RTF: copies from word processors, and broken or hostile documents, which
// give their text so far (or none) without crashing or taking long.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "clipboard/RtfText.h"
#include "support/BlackBox.h"

using namespace clipboard;

namespace {

// Read in binary so that line ends and bytes above 127 arrive unchanged. A file that cannot be
// opened gives an empty string, which the reader answers with no value, so the comparison fails
// instead of passing unnoticed.
std::string fixture(const std::string& name) {
    std::ifstream in(testing_support::fixturePath("rtf/" + name), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(RtfText, ReadsWordProcessorCopies) {
    EXPECT_EQ(rtfToPlainText(fixture("writer-copy.rtf")),
              "Invoice 2041 due on 17 December \u2013 please pay \u00BB50 \u20AC\u00AB.\n"
              "Caf\u00E9 na\u00EFve r\u00E9sum\u00E9\tsee example.org/pay.\n");
    // A table cell ends with a tab, the last one in its row included, and a row ends with a line
    // feed.
    EXPECT_EQ(rtfToPlainText(fixture("word-table.rtf")),
              "Quarterly \u201Ctotals\u201D\U0001F60A\nNorth\t1,204\t\nSouth\t987\t\n");
}

TEST(RtfText, SmallDocuments) {
    struct Case {
        const char* name;
        std::string in;
        // No value means that the input is not RTF, which differs from a document whose text is
        // empty.
        std::optional<std::string> out;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"not RTF", "Hello", std::nullopt},
             {"empty", "", std::nullopt},
             {"plain", "{\\rtf1 Hello}", "Hello"},
             {"escapes", "{\\rtf1 a\\\\b\\{c\\}d}", "a\\b{c}d"},
             {"special spaces and hyphens", "{\\rtf1 a\\~b\\_c\\-d}", "a\u00A0b\u2011cd"},
             {"line breaks in the source are not text", "{\\rtf1 one\r\ntwo\\line three}", "onetwo\nthree"},
             {"unknown optional group", "{\\rtf1 {\\*\\unknown secret}shown}", "shown"},
             {"picture data", "{\\rtf1 a{\\pict\\pngblip 89504e47}b}", "ab"},
             {"Windows-1252 byte", "{\\rtf1\\ansi \\'80 \\'e9}", "\u20AC \u00E9"},
             {"unicode with stand-in", "{\\rtf1 \\u233?t\\u233?}", "\u00E9t\u00E9"},
             {"no stand-in", "{\\rtf1\\uc0\\u233 e}", "\u00E9e"},
             {"two-character stand-in", "{\\rtf1\\uc2\\u233\\'65\\'27x}", "\u00E9x"},
             {"stand-in ends with its group", "{\\rtf1\\uc2 {\\u233}xy}", "\u00E9xy"},
             {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8694?}", "\U0001F60A"},
             {"text after the document", "{\\rtf1 in} out", "in"},
         }) {
        EXPECT_EQ(rtfToPlainText(c.in), c.out) << c.name;
    }
}

// Whatever the input, some text or none, at once: the whole table runs in milliseconds.
TEST(RtfText, HostileDocuments) {
    struct Case {
        const char* name;
        std::string in;
        // A plain string will do here, since the inputs all start with the RTF opening and so must
        // give a value, even if an empty one.
        std::string out;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"extra closing braces", "{\\rtf1 a}}} b", "a"},
             {"closing before opening", "{\\rtf1 }}}}{{{{x", ""},
             {"never closed", "{\\rtf1 {a{b", "ab"},
             {"100,000 nested groups", "{\\rtf1 " + repeat("{", 100000) + "deep" + repeat("}", 100000) + " after}",
              "deep after"},
             {"100,000 groups never closed", "{\\rtf1 " + repeat("{", 100000) + "deep", "deep"},
             {"100,000 hidden groups", "{\\rtf1 " + repeat("{\\*", 100000) + "x" + repeat("}", 100000) + "seen}",
              "seen"},
             {"binary with a huge count", "{\\rtf1 a\\bin99999999999999999999 xyz}", "a"},
             {"binary holding braces", "{\\rtf1 a\\bin3 {}}b}", "ab"},
             {"binary with a negative count", "{\\rtf1 a\\bin-5 b}", "ab"},
             {"unicode without a number", "{\\rtf1 a\\u b}", "ab"},
             {"unicode out of range", "{\\rtf1 a\\u99999999999?b}", "ab"},
             {"unicode far below range", "{\\rtf1 a\\u-99999999?b}", "ab"},
             {"unicode zero", "{\\rtf1 a\\u0?b}", "ab"},
             {"lone high surrogate", "{\\rtf1 \\u55357?x}", "\uFFFDx"},
             {"lone high surrogate at the end", "{\\rtf1 x\\u55357?", "x\uFFFD"},
             {"lone low surrogate", "{\\rtf1 \\u56842?x}", "\uFFFDx"},
             {"huge stand-in length", "{\\rtf1\\uc99999999999 \\u233" + repeat("?", 40) + "}", "\u00E9" + repeat("?", 24)},
             {"letters after the unicode word", "{\\rtf1 a\\uABC b}", "ab"},
             {"truncated hex", "{\\rtf1 Hello \\'e", "Hello "},
             {"bad hex", "{\\rtf1 a\\'zzb}", "azzb"},
             {"half a hex escape", "{\\rtf1 a\\'ezb}", "azb"},
             {"truncated control", "{\\rtf1 Hello\\", "Hello"},
             {"truncated paragraph", "{\\rtf1 Hello\\par", "Hello\n"},
             {"truncated unicode", "{\\rtf1 \\u", ""},
             {"only the opening", "{\\rtf1", ""},
             {"a 100,000-letter control word", "{\\rtf1 \\" + repeat("a", 100000) + " x}", "x"},
             {"a 100,000-digit number", "{\\rtf1 \\fs" + repeat("9", 100000) + " x}", "x"},
             {"NUL bytes", std::string("{\\rtf1 a\0b\\'00c}", 16), "abc"},
         }) {
        auto text = rtfToPlainText(c.in);
        // Checked with ASSERT because the next line reads the value; a case without one ends the
        // whole table.
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(*text, c.out) << c.name;
    }
}
