// The vocabulary: preferred spellings applied to dictated text, and spellings learned from edits.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/Defaults.h"
#include "dictation/Vocabulary.h"

namespace dictation {
namespace {

// Checks that a list of preferred spellings, one per line, is applied to text, grows from a user's
// edits and survives storage. The same newline-separated string feeds every step: it is split into
// terms, the terms replace matching text whatever its capitalisation, and learning appends new
// lines to it. A second field, stored as "learn", decides whether edits change the list at all.
// The last test takes both fields through JSON and the defaults store, where an incomplete
// document counts as none.
TEST(Vocabulary, AppliesPreferredSpellings) {
    struct Case {
        std::string words, in, out;
    };
    // A term matches only where no letter or digit touches it, so "velmoras" and "velmora2" stay
    // as they are while "velmora's" changes. Both sides are literal: the dot in "node.js" does not
    // match the x of "nodexjs", and the single space in "Blue Harbor" does not match two spaces.
    for (auto& c : std::initializer_list<Case>{
             {"Velmora", "I met velmora and VELMORA", "I met Velmora and Velmora"},
             {"Velmora", "velmoras myvelmora velmora2 2velmora", "velmoras myvelmora velmora2 2velmora"},
             {"Velmora", "(velmora), velmora's", "(Velmora), Velmora's"},
             {"Blue Harbor", "blue harbor and BLUE HARBOR, blue  harbor", "Blue Harbor and Blue Harbor, blue  harbor"},
             {"a$1b\nC\\d", "A$1B and c\\D", "a$1b and C\\d"},  // inserted literally
             {"C++\nnode.js", "c++ nodexjs NODE.JS", "C++ nodexjs node.js"},
             {"  QuillDesk\t\n\n   \nHVAC", "quilldesk hvac", "QuillDesk HVAC"},
             {"Zoë", "zoë ZOË", "Zoë Zoë"},
             {"", "anything at all", "anything at all"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ((Vocabulary{c.words, false}.apply(c.in)), c.out);
    }
}

TEST(Vocabulary, TermsSkipBlankAndOverlongLines) {
    // The two lengths sit on either side of the limit: 127 characters are kept, 128 drop the line.
    std::string longest(127, 'x'), tooLong(128, 'y');
    // 127 characters of two code points each still count as 127.
    std::string composed;
    // Each round adds three UTF-8 bytes, 381 in total, so a limit counted in bytes or code points
    // would drop this term.
    for (int i = 0; i < 127; ++i) composed += "e\u0301";
    // Carriage return, line feed, form feed, U+0085 and U+2029 each end a line here. Blanks around
    // a term are trimmed, but the space inside "Two Words" stays.
    Vocabulary v{"One\r\n  \t \r" + longest + "\n" + tooLong + "\u2029 Two Words \f" + composed + "\u0085three", false};
    EXPECT_EQ(v.terms(), (std::vector<std::string>{"One", longest, "Two Words", composed, "three"}));
    EXPECT_EQ((Vocabulary{tooLong, false}.apply(tooLong)), tooLong);
}

TEST(Vocabulary, LearnsCapitalisedCorrections) {
    struct Case {
        std::string words, before, after, learned;
    };
    // The last column is the whole list after the edit, not just the new word: with "Velmora"
    // listed, joining "quill desk" into "QuillDesk" gives "Velmora\nQuillDesk".
    for (auto& c : std::initializer_list<Case>{
             {"", "my velmora notes", "my Velmora notes", "Velmora"},
             {"Velmora", "my velmora notes", "my Velmora notes", "Velmora"},  // listed already
             {"velmora", "my velmora notes", "my Velmora notes", "velmora"},  // in any capitalisation
             {"Velmora", "the quill desk", "the QuillDesk", "Velmora\nQuillDesk"},
             {"", "h v a c works", "HVAC works", "HVAC"},
             {"", "see you Monday", "see you tuesday", ""},  // no capital
             {"", "Al said", "AI said", ""},               // two characters
             {"", "the blue whale", "the bluewhale", ""},   // joined, but lower case
             {"", "the red car", "the Redcab", ""},        // neither joined nor capitals inside
             {"", "meet jo ann at", "meet JoAnn at", "JoAnn"},
             {"", "meet jo ann at", "meet Joann at", "Joann"},  // the words joined
             {"", "call bob and tim", "call Bob and Tim", "Bob\nTim"},
             {"", "one two three four five", "ONE TWO THREE FOUR FIVE", ""},  // too long a run
             {"", "a b", "a b Extra", ""},                                  // only an insertion
             {"", "a Big b", "a b", ""},                                    // only a removal
             {"", "great idea", "Great Idea", "Great\nIdea"},
             {"", "the ox", "the Ox", ""},                                  // under three characters
             {"", "the acme corp", "the ACME Corporation", "ACME\nCorporation"},
             {"", "", "Velmora", ""},
             {"", "velmora", "", ""},
         }) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        Vocabulary v{c.words, true};
        v.learnEdits(c.before, c.after);
        EXPECT_EQ(v.words, c.learned);
    }

    Vocabulary off{"", false};
    // The same edit teaches "Velmora" in the table above, so only the switched-off flag keeps the
    // list empty here.
    off.learnEdits("my velmora notes", "my Velmora notes");
    EXPECT_EQ(off.words, "");

    // A second such edit adds nothing.
    Vocabulary twice{"", true};
    twice.learnEdits("my velmora notes", "my Velmora notes");
    twice.learnEdits("more velmora notes", "more Velmora notes");
    EXPECT_EQ(twice.words, "Velmora");

    // More than 2000 words on either side: nothing is compared.
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "word ";
    Vocabulary big{"", true};
    // The 2000 filler words and the name make 2001 on each side, one over the limit.
    big.learnEdits(many + "velmora", many + "Velmora");
    EXPECT_EQ(big.words, "");
    // Dropping the first five characters removes one "word ", which leaves 1999 fillers and the
    // name: exactly 2000 is still compared.
    big.learnEdits(many.substr(5) + "velmora", many.substr(5) + "Velmora");
    EXPECT_EQ(big.words, "Velmora");
}

TEST(Vocabulary, Document) {
    using Json = nlohmann::json;
    EXPECT_EQ(vocabularyFromJson(Json{{"words", "A\nB"}, {"learn", true}}), (Vocabulary{"A\nB", true}));
    // Both keys are required and neither value is converted: a number is no word list, and 1 is no
    // boolean.
    EXPECT_FALSE(vocabularyFromJson(Json{{"words", "A"}}));
    EXPECT_FALSE(vocabularyFromJson(Json{{"words", 3}, {"learn", true}}));
    EXPECT_FALSE(vocabularyFromJson(Json{{"words", "A"}, {"learn", 1}}));
    EXPECT_EQ(toJson(Vocabulary{"A", true}), (Json{{"words", "A"}, {"learn", true}}));

    base::Defaults defaults;
    EXPECT_EQ(readVocabulary(defaults), Vocabulary());
    saveVocabulary(defaults, {"Velmora", true});
    EXPECT_EQ(readVocabulary(defaults), (Vocabulary{"Velmora", true}));
    // This replaces the saved document with one lacking "learn". The readable "words" is not
    // salvaged; the result is the plain default.
    defaults.setDocument(kVocabularyKey, Json{{"words", "Velmora"}});
    EXPECT_EQ(readVocabulary(defaults), Vocabulary());
}

}  // namespace
}  // namespace dictation
