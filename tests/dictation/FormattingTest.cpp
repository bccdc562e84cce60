// Writing-mode formatting, row by row from the examples the mode's rules were written for.
#include <gtest/gtest.h>

#include <string>

#include "dictation/Formatting.h"
#include "dictation/Regex.h"
#include "dictation/VoiceOptions.h"

namespace dictation {
namespace {

// The three switches are positional, so two swapped in a call still compile. Replacement rules
// come as one string with a rule on each line, and an empty string means no rules.
WritingMode mode(bool fillers, bool commands, bool paragraphs, std::string replacements = "") {
    WritingMode m;
    m.fillers = fillers;
    m.commands = commands;
    m.paragraphs = paragraphs;
    m.replacements = std::move(replacements);
    return m;
}

// Each row carries its own mode, so one table can compare several, as the first test does with
// standardMode().
struct Case {
    WritingMode mode;
    std::string in, out;
};

// The input is put in the trace so a failing row can be told from its neighbours, and EXPECT_EQ
// rather than ASSERT_EQ lets the rows after it still run.
void check(std::initializer_list<Case> cases) {
    for (auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(c.mode.format(c.in), c.out);
    }
}

// Trimming covers tabs, line breaks and the ideographic space U+3000 as well as plain blanks.
// Fillers and command words inside the text must come through untouched.
TEST(Formatting, OnlyTrimsWithEverythingOff) {
    check({{mode(false, false, false), "  hello  ", "hello"},
           {mode(false, false, false), "\n\t so um period new line\u3000", "so um period new line"},
           {standardMode(), "uh, gonna", "uh, gonna"}});
}

// A filler matches as a whole word and takes the mark after it along. The next word inherits the
// capital only if the filler was capitalised and a sentence ended there: "Hello. Um, so what"
// becomes "Hello. So what", while "yes. um, fine" keeps its small letter. Spellings are matched
// narrowly, so "hmm" goes but "hm" stays.
TEST(Formatting, Fillers) {
    auto on = mode(true, false, false);
    check({{on, "so um I think", "so I think"},
           {on, "Hello. Um, so what", "Hello. So what"},
           {on, "Um, so what", "so what"},  // nothing before it and a comma after it: no capital
           {on, "Um. so", "So"},
           {on, "Hello.\n  Uhh so", "Hello.\n  So"},
           {on, "well Umm so", "well so"},  // capitalised, but not at a sentence end
           {on, "yes. um, fine", "yes. fine"},  // ended a sentence, but was not capitalised
           {on, "uhh ermm hmmm ok", "ok"},
           {on, "hm er uhm", "hm er uhm"},
           {on, "umbrella hummus", "umbrella hummus"},
           {on, "Um. émile", "Émile"},
           {on, "um uh, hmm.  \n", ""}});
}

// A command replaces the blanks around it and any mark beside it, so "done. question mark" gives
// "done?" and not "done.?". The word after a command keeps its case.
TEST(Formatting, SpokenCommands) {
    auto on = mode(false, true, false);
    check({{on, "first point new line second point", "first point\nsecond point"},
           {on, "is it done question mark yes", "is it done? yes"},
           {on, "wow exclamation point", "wow!"},
           {on, "stop exclamation mark now", "stop! now"},
           {on, "one New Paragraph two", "one\n\ntwo"},
           {on, "one NEW PARAGRAPH. two", "one\n\ntwo"},
           {on, "done. question mark", "done?"},
           {on, "end full stop", "end."},
           {on, "a newline b", "a newline b"}});
}

// These words are also ordinary nouns, so the neighbouring words decide. In "the period ended" the
// word stays, while in "we are done period" nothing blocks it and it becomes a full stop attached
// to "done". In "Period. Comma" the first command yields a full stop, which the comma then
// replaces.
TEST(Formatting, SpokenPunctuationWordsAndTheirNouns) {
    auto on = mode(false, true, false);
    check({{on, "that was the grace period of the trial", "that was the grace period of the trial"},
           {on, "we are done period", "we are done."},
           {on, "chapter 5 period", "chapter 5."},  // a digit is not a word
           {on, "the period ended", "the period ended"},
           {on, "the colon is inflamed", "the colon is inflamed"},
           {on, "note colon buy milk", "note: buy milk"},
           {on, "book colon cancer screening", "book colon cancer screening"},
           {on, "use the oxford comma", "use the oxford comma"},
           {on, "wait comma then go", "wait, then go"},
           {on, "a semicolon", "a semicolon"},
           {on, "first semicolon second", "first; second"},
           {on, "the ellipsis", "the ellipsis"},
           {on, "and then ellipsis", "and then\u2026"},
           {on, "ok. the, period", "ok. the."},  // the lead holds a mark: "the" no longer blocks
           {on, "yes comma period", "yes,"},  // the comma swallows the full stop after it
           {on, "Period. Comma", ","}});     // and the marks before it
}

// A plain rule matches whole words in any case and inserts its right side literally, except that a
// written \n becomes a line break. A rule starting with re: is a pattern whose right side may use
// groups such as $1. Lines may end in \n, \r\n or U+2028, and a bad line is skipped without
// stopping the ones after it.
TEST(Formatting, ReplacementLines) {
    auto rules = [](std::string lines) { return mode(false, false, false, std::move(lines)); };
    check({{rules("gonna => going to"), "Gonna GONNA gonna gonnaa", "going to going to going to gonnaa"},
           {rules("re:(\\d+) percent => $1%"), "50 percent and 7 PERCENT", "50% and 7%"},
           {rules("re:([ => x\ngonna => going to"), "gonna", "going to"},  // an invalid pattern is ignored
           {rules("sign off => Thanks,\\nSee you"), "ok sign off", "ok Thanks,\nSee you"},
           {rules("no arrow here\ngonna => going to"), "gonna", "going to"},
           {rules("=> x"), "a => b", "a => b"},
           {rules("re: => x"), "abc", "abc"},
           {rules("um =>"), "um so um", "so"},  // an empty right side deletes
           {rules("price => $1 \\ each"), "price", "$1 \\ each"},  // literal in a plain rule
           {rules("c++ => C++\r\nq.e.d. => QED"), "c++ and q.e.d.", "C++ and QED"},
           {rules("new york => New York"), "new  york, new york", "new  york, New York"},
           {rules("a => b\u2028b => c"), "a", "c"},  // in order, each on the one before
           {rules("re:(x) => $9\nx => y"), "x", "y"},  // a template naming a missing group is dropped
           {rules("\t re:\\bteh\\b \u00a0=> the"), "Teh cat", "the cat"}});
}

// A break goes in after every third sentence, but only if text follows. An existing line break
// restarts the count: in "A. B.\nC. D. E. F." the three counted are C, D and E, so F starts the
// new paragraph.
TEST(Formatting, ParagraphBreaks) {
    auto on = mode(false, false, true);
    check({{on, "A. B. C. D. E. F.", "A. B. C.\n\nD. E. F."},
           {on, "A. B. C. D. E. F. G.", "A. B. C.\n\nD. E. F.\n\nG."},
           {on, "A. B. C.", "A. B. C."},
           {on, "A. B.\nC. D. E. F.", "A. B.\nC. D. E.\n\nF."},
           {on, "One! Two? Three. four", "One! Two? Three.\n\nfour"}});
    auto both = mode(false, true, true);
    check({{both, "first new line second", "first\nsecond"}});  // blanks before a line break go
}

// Spoken periods must already be marks when sentences are counted: "say.", "works." and "yes."
// make three, so the break lands before "Really". A spoken period does not capitalise what
// follows, hence the small "it" and "yes".
TEST(Formatting, SwitchesWorkTogether) {
    auto all = mode(true, true, true, "gonna => going to");
    EXPECT_EQ(all.format("Um, I'm gonna say period it works period yes period Um. really question mark ok"),
              "I'm going to say. it works. yes.\n\nReally? ok");
}

// The run of a's can be split between the nested repeats in countless ways, and each fails at $
// because "!" follows. The second rule shows that giving up on one pattern leaves the text usable
// for the next.
TEST(Formatting, RunawayPatternIsDropped) {
    auto rules = mode(false, false, false, "re:(a+)+$ => x\nb => c");
    std::string text(20000, 'a');
    text += "! b";
    EXPECT_EQ(rules.format(text), std::string(20000, 'a') + "! c");

    // Given up by the engine's time limit, not finished quickly by luck.
    auto runaway = Regex::compile(icu::UnicodeString(u"(a+)+$"));
    ASSERT_TRUE(runaway);
    icu::UnicodeString u = fromUtf8(text);
    EXPECT_FALSE(runaway->replaceAll(u, icu::UnicodeString(u"x")));
    // A failed replacement must leave the string as it was, with no half-done result.
    EXPECT_EQ(toUtf8(u), text);
}

// Offsets count UTF-16 units: x is at 23, U+1D400 fills 24 and 25, y is at 26 and the length is
// 27. Words come back in lower case, and an empty string means no word is adjacent.
TEST(Formatting, NeighbourWords) {
    icu::UnicodeString text = fromUtf8("the Grace\t period of 5 x\U0001D400y");
    struct Case {
        int32_t offset;
        std::string before, after;
    };
    for (auto& [offset, before, after] : std::initializer_list<Case>{
             {0, "", "the"},
             {9, "grace", "period"},  // skips the tab and the space
             {3, "the", "grace"},
             {20, "of", ""},            // "5" is not a word
             {23, "", "x"},
             {24, "x", ""},              // a surrogate ends a word
             {static_cast<int32_t>(text.length()), "y", ""},
         }) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(precedingWord(text, offset), before);
        EXPECT_EQ(followingWord(text, offset), after);
    }

    icu::UnicodeString lower = fromUtf8("x  \u00e9\u0301t\u00e9");
    // The search starts at index 1, so the "x" before it is left alone, the blanks are crossed and
    // the accented letter at index 3 is raised. Its combining accent stays in place.
    capitalizeFirstLetter(lower, 1);
    EXPECT_EQ(toUtf8(lower), "x  \u00c9\u0301t\u00e9");
    icu::UnicodeString digit = fromUtf8("5 apples");
    // A digit ends the search, so the "a" of "apples" is not raised.
    capitalizeFirstLetter(digit, 0);
    EXPECT_EQ(toUtf8(digit), "5 apples");
}

// Only sizes are compared, so adding or removing a blocking word means changing its count here
// too.
TEST(Formatting, WordSetsAreComplete) {
    auto& sets = blockingWords();
    EXPECT_EQ(sets.periodBefore.size(), 96u);
    EXPECT_EQ(sets.periodAfter.size(), 47u);
    EXPECT_EQ(sets.colonBefore.size(), 27u);
    EXPECT_EQ(sets.colonAfter.size(), 20u);
    EXPECT_EQ(sets.commaBefore.size(), 10u);
    EXPECT_EQ(sets.punctuationNounBefore.size(), 8u);
}

}  // namespace
}  // namespace dictation
