#pragma once
// Turning recognised speech into written text by a writing mode's switches and rules: fillers
// go, spoken commands and punctuation words become characters (but not where the word is a
// noun: "a grace period", "the colon"), the user's replacement lines apply, paragraphs break.
// Pure functions: no state, no failure, any thread.
//
// Offsets are UTF-16 code units, as the regular-expression engine counts them.
#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dictation {

struct WritingMode;

using WordSet = std::unordered_set<std::string>;

// The words that, just before or after a spoken punctuation word, show it is meant as a noun.
struct BlockingWords {
    WordSet periodBefore, periodAfter, colonBefore, colonAfter, commaBefore, punctuationNounBefore;
};
const BlockingWords& blockingWords();

// Fillers, commands, punctuation words, replacement lines, paragraphs and the final trim.
std::string formatText(const WritingMode& mode, std::string_view text);

icu::UnicodeString stripFillers(const icu::UnicodeString& text);
icu::UnicodeString applySpokenCommands(const icu::UnicodeString& text);
icu::UnicodeString replaceSpokenPunctuation(const icu::UnicodeString& text, const icu::UnicodeString& word,
                                            const icu::UnicodeString& symbol, const WordSet& blockedBefore,
                                            const WordSet& blockedAfter);
icu::UnicodeString applyReplacementLines(const icu::UnicodeString& text, const icu::UnicodeString& lines);
icu::UnicodeString breakParagraphs(const icu::UnicodeString& text);

// The lower-cased word ending right before `offset` once spaces and tabs are skipped, or "".
std::string precedingWord(const icu::UnicodeString& text, int32_t offset);
// The lower-cased word starting at `offset` once spaces and tabs are skipped, or "".
std::string followingWord(const icu::UnicodeString& text, int32_t offset);
// Upper-cases the first character from `offset` on (after spaces and tabs) when it is lower case.
void capitalizeFirstLetter(icu::UnicodeString& text, int32_t offset);

// The lines of a text split at every kind of line break, empty ones left out.
std::vector<icu::UnicodeString> splitLines(const icu::UnicodeString& text);
// Without spaces (Unicode space separators) and tabs at either end.
icu::UnicodeString trimSpacesAndTabs(const icu::UnicodeString& text);
// Without white space and line breaks at either end.
icu::UnicodeString trimWhitespace(const icu::UnicodeString& text);

}  // namespace dictation
