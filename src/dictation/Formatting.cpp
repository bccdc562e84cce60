/*
 * Cleans up dictated text: drops hesitation sounds, turns spoken commands and punctuation words
 * into characters, applies the user's replacement rules and breaks long runs into paragraphs.
 * formatText converts UTF-8 to UTF-16, hands the text through these passes as the writing mode
 * asks, and converts back. Each pass works on the previous one's result, so their order is part of
 * the behaviour. Offsets are UTF-16 code units throughout. Matching that fails midway leaves the
 * text as it stood before that rule.
 */
#include "dictation/Formatting.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>

#include <array>
#include <memory>
#include <optional>

#include "dictation/Regex.h"
#include "dictation/VoiceOptions.h"

namespace dictation {

namespace {

using icu::UnicodeString;

WordSet words(std::initializer_list<const char*> list) {
    WordSet set;
    for (auto* w : list) set.insert(w);
    return set;
}

// A pattern of this file's own; they all compile.
Regex compiled(const char16_t* pattern) { return *Regex::compile(UnicodeString(pattern)); }

bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// Combining marks count, so a word with separate accents stays whole; digits, apostrophes and
// hyphens end it.
bool isLetter(char16_t c) {
    // A surrogate is of category Cs, so it always ends a word.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string lowered(const UnicodeString& text, int32_t start, int32_t end) {
    UnicodeString word(text, start, end - start);
    word.toLower(icu::Locale::getRoot());
    return toUtf8(word);
}

struct Command {
    const char16_t* phrase;
    const char16_t* output;
};
constexpr std::array<Command, 6> kCommands{{{u"new paragraph", u"\n\n"},
                                            {u"new line", u"\n"},
                                            {u"question mark", u"?"},
                                            {u"exclamation mark", u"!"},
                                            {u"exclamation point", u"!"},
                                            {u"full stop", u"."}}};

// replacement already holds the space that follows a mark; a line break gets none, since the next
// line must not begin with a blank.
struct CommandRule {
    Regex phrase;
    UnicodeString replacement;
    bool lineBreak;
};

// The commands and punctuation words are found by their phrase; the spaces and marks before
// one (its lead) are then taken by walking back. A pattern that began with the lead would be
// tried at every position of the text.
const std::vector<CommandRule>& commandRules() {
    static const std::vector<CommandRule> rules = [] {
        std::vector<CommandRule> out;
        for (auto& c : kCommands) {
            UnicodeString output(c.output);
            bool lineBreak = output.charAt(0) == u'\n';
            // One mark after the phrase and the blanks behind it are swallowed too, because a
            // recogniser may punctuate the command itself: "new line. next" leaves "next" directly
            // after the break.
            UnicodeString pattern = UnicodeString(u"\\b") + UnicodeString(c.phrase) + u"\\b[.,?!]?[ \\t]*";
            out.push_back({*Regex::compile(pattern), lineBreak ? output : output + u" ", lineBreak});
        }
        return out;
    }();
    return rules;
}

bool isMark(char16_t c) { return c == u'.' || c == u',' || c == u'?' || c == u'!' || c == u';' || c == u':'; }

// Where the lead that ends at `end` begins, not before `floor`: spaces and tabs, and with
// `marks` also the marks ".,?!;:" (what "(?:[ \t]*[.,?!;:])*[ \t]*" matches).
int32_t leadStart(const UnicodeString& text, int32_t end, int32_t floor, bool marks) {
    int32_t start = end;
    while (start > floor && (isSpaceOrTab(text.charAt(start - 1)) || (marks && isMark(text.charAt(start - 1))))) --start;
    return start;
}

}  // namespace

// Neighbours that show the spoken word is meant as a noun, as in "trial period", "period of" or
// "oxford comma". Entries must be lower case, since they are compared with words that lowered()
// has folded. The sets are built on first use and live until the program ends, so references to
// them may be kept.
const BlockingWords& blockingWords() {
    static const BlockingWords sets{
        .periodBefore = words({"a", "an", "the", "this", "that", "my", "our", "your", "its", "their", "his", "her",
                               "each", "every", "any", "some", "one", "same", "next", "last", "first", "second",
                               "third", "grace", "time", "trial", "waiting", "billing", "notice", "pay", "vesting",
                               "retention", "warranty", "quiet", "return", "holding", "probation", "repayment",
                               "lockup", "cooling", "short", "long", "brief", "extended", "certain", "given", "entire",
                               "whole", "free", "test", "evaluation", "settlement", "reporting", "accounting", "tax",
                               "audit", "fiscal", "review", "comment", "blackout", "enrollment", "open", "closed",
                               "busy", "slow", "peak", "warm", "cold", "dry", "wet", "dark", "golden", "modern",
                               "early", "late", "middle", "medieval", "victorian", "classical", "ancient", "baroque",
                               "renaissance", "romantic", "jurassic", "triassic", "cretaceous", "glacial", "orbital",
                               "rotation", "gestation", "incubation", "menstrual", "probationary", "introductory",
                               "transition", "transitional"}),
        .periodAfter = words({"of",      "for",     "in",      "on",      "at",      "from",    "to",
                              "between", "during",  "after",   "before",  "is",      "was",     "are",
                              "were",    "will",    "would",   "has",     "have",    "had",     "ends",
                              "ended",   "starts",  "started", "begins",  "began",   "lasts",   "lasted",
                              "expires", "expired", "applies", "applied", "covers",  "covered", "remains",
                              "remaining", "until", "through", "without", "with",    "piece",   "drama",
                              "film",    "costume", "table",   "pain",    "cramps"}),
        .colonBefore = words({"a", "an", "the", "this", "that", "my", "our", "your", "his", "her", "their", "sigmoid",
                              "ascending", "descending", "transverse", "healthy", "inflamed", "irritable", "large",
                              "lower", "upper", "entire", "whole", "semi", "double", "missing", "extra"}),
        .colonAfter = words({"cancer", "polyp", "polyps", "screening", "surgery", "health", "cleanse", "cleansing",
                             "issue", "issues", "problem", "problems", "disease", "infection", "inflammation", "biopsy",
                             "exam", "scope", "is", "was"}),
        .commaBefore =
            words({"a", "the", "this", "that", "oxford", "serial", "trailing", "missing", "extra", "inverted"}),
        .punctuationNounBefore = words({"a", "an", "the", "this", "that", "trailing", "missing", "extra"}),
    };
    return sets;
}

// Reads back over blanks and then letters. Anything else directly before the blanks, such as a
// comma, digit or line break, gives an empty string: in "the trial period" offset 9 gives "trial",
// in "trial, " offset 7 gives nothing.
std::string precedingWord(const UnicodeString& text, int32_t offset) {
    int32_t end = std::min(offset, text.length());
    while (end > 0 && isSpaceOrTab(text.charAt(end - 1))) --end;
    int32_t start = end;
    while (start > 0 && isLetter(text.charAt(start - 1))) --start;
    return start == end ? std::string() : lowered(text, start, end);
}

std::string followingWord(const UnicodeString& text, int32_t offset) {
    int32_t start = std::max(offset, 0);
    while (start < text.length() && isSpaceOrTab(text.charAt(start))) ++start;
    int32_t end = start;
    while (end < text.length() && isLetter(text.charAt(end))) ++end;
    return start == end ? std::string() : lowered(text, start, end);
}

// Skips leading blanks and changes only a lower-case first character; digits, marks and capitals
// stay. The replacement can be longer than the original, as ß becomes SS, so offsets to its right
// may move.
void capitalizeFirstLetter(UnicodeString& text, int32_t offset) {
    int32_t start = std::max(offset, 0);
    while (start < text.length() && isSpaceOrTab(text.charAt(start))) ++start;
    if (start >= text.length()) return;
    if (!u_isULowercase(text.char32At(start))) return;
    // The whole user-perceived character, marks included.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = start + U16_LENGTH(text.char32At(start));
    if (U_SUCCESS(status)) {
        it->setText(text);
        int32_t next = it->following(start);
        if (next != icu::BreakIterator::DONE) end = next;
    }
    UnicodeString cluster(text, start, end - start);
    cluster.toUpper(icu::Locale::getRoot());
    text.replace(start, end - start, cluster);
}

// Matches are collected first and removed from last to first, so the offsets of those not yet
// handled stay valid. A removed filler passes its capital on to the next word only if it followed
// a line break or one of ".!?", or had a mark other than a comma behind it.
UnicodeString stripFillers(const UnicodeString& text) {
    static const Regex filler = compiled(u"\\b(?:uh+|um+|erm+|hmm+)\\b([,.!?])?\\s*");
    struct Match {
        int32_t start, end;
        std::optional<char16_t> mark;
    };
    std::vector<Match> matches;
    auto m = filler.matcher(text);
    if (!m) return text;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
        Match found{m->start(status), m->end(status), std::nullopt};
        if (m->start(1, status) >= 0) found.mark = text.charAt(m->start(1, status));
        matches.push_back(found);
    }
    if (matches.empty() || U_FAILURE(status)) return text;
    UnicodeString copy = text;
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        bool capitalised = u_isUUppercase(copy.char32At(it->start));
        bool endedSentence = it->mark && *it->mark != u',';
        int32_t before = it->start;
        while (before > 0 && isSpaceOrTab(copy.charAt(before - 1))) --before;
        if (before > 0) {
            char16_t c = copy.charAt(before - 1);
            endedSentence = endedSentence || c == u'\n' || c == u'\r' || c == u'.' || c == u'!' || c == u'?';
        }
        copy.remove(it->start, it->end - it->start);
        if (capitalised && endedSentence) capitalizeFirstLetter(copy, it->start);
    }
    return copy;
}

// Each command rebuilds the text from the gaps between its matches and passes the result to the
// next. In "hello new line world" the match covers 6 to 15 and its lead starts at 5, so the output
// is "hello", the break, then "world".
UnicodeString applySpokenCommands(const UnicodeString& text) {
    UnicodeString current = text;
    for (auto& rule : commandRules()) {
        auto m = rule.phrase.matcher(current);
        if (!m) continue;
        UnicodeString out;
        int32_t copied = 0;
        UErrorCode status = U_ZERO_ERROR;
        while (m->find(status) && U_SUCCESS(status)) {
            // A break keeps the mark before it, so "hello, new line" retains the comma. A spoken
            // mark replaces it: "really, question mark" becomes "really? ".
            int32_t start = leadStart(current, m->start(status), copied, !rule.lineBreak);
            out.append(current, copied, start - copied).append(rule.replacement);
            copied = m->end(status);
        }
        if (U_FAILURE(status) || copied == 0) continue;
        out.append(current, copied, current.length() - copied);
        current = std::move(out);
    }
    return current;
}

// Matches are found on the unchanged text and judged afterwards by the words on either side. "we
// agree period thanks" becomes "we agree. thanks", while "the trial period ends" is kept because
// "trial" is in the blocking set. The next word's case is not touched.
UnicodeString replaceSpokenPunctuation(const UnicodeString& text, const UnicodeString& word,
                                       const UnicodeString& symbol, const WordSet& blockedBefore,
                                       const WordSet& blockedAfter) {
    auto pattern = Regex::compile(UnicodeString(u"\\b") + escapedPattern(word) + UnicodeString(u"\\b[.,?!]?[ \\t]*"));
    if (!pattern) return text;
    struct Match {
        int32_t start, end;
        bool leadHasMark;
    };
    std::vector<Match> matches;
    auto m = pattern->matcher(text);
    if (!m) return text;
    UErrorCode status = U_ZERO_ERROR;
    int32_t previousEnd = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t wordStart = m->start(status);
        int32_t start = leadStart(text, wordStart, previousEnd, true);
        bool mark = false;
        for (int32_t i = start; i < wordStart; ++i) mark = mark || isMark(text.charAt(i));
        previousEnd = m->end(status);
        matches.push_back({start, previousEnd, mark});
    }
    if (matches.empty() || U_FAILURE(status)) return text;
    UnicodeString insertion = symbol.charAt(0) == u'\n' ? symbol : symbol + u" ";
    UnicodeString copy = text;
    // Last to first: the text right of a match already carries the later replacements.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        std::string before = precedingWord(copy, it->start);
        std::string after = followingWord(copy, it->end);
        // A mark before the spoken word shows that the preceding word closed its own clause, so
        // that word no longer blocks: "in the trial, period" becomes "in the trial. " although
        // "trial" is listed.
        if (!it->leadHasMark && !before.empty() && blockedBefore.contains(before)) continue;
        if (!after.empty() && blockedAfter.contains(after)) continue;
        copy.replace(it->start, it->end - it->start, insertion);
    }
    return copy;
}

// Empty lines are dropped, which also makes a carriage return and line feed pair count as one
// break.
std::vector<UnicodeString> splitLines(const UnicodeString& text) {
    std::vector<UnicodeString> lines;
    int32_t start = 0;
    auto flush = [&](int32_t end) {
        if (end > start) lines.emplace_back(text, start, end - start);
    };
    for (int32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.charAt(i);
        if (c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            flush(i);
            start = i + 1;
        }
    }
    flush(text.length());
    return lines;
}

namespace {
// Steps by whole code points, so a surrogate pair is never cut. Text of blanks only ends with
// start equal to end and gives an empty string.
template <typename Blank>
UnicodeString trimmedBy(const UnicodeString& text, Blank blank) {
    int32_t start = 0, end = text.length();
    while (start < end) {
        UChar32 c = text.char32At(start);
        if (!blank(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = text.char32At(end - 1);
        if (!blank(c)) break;
        end -= U16_LENGTH(c);
    }
    return UnicodeString(text, start, end - start);
}
}  // namespace

// Line breaks are not space separators and stay; trimWhitespace below takes them as well. A
// no-break space counts as blank here.
UnicodeString trimSpacesAndTabs(const UnicodeString& text) {
    return trimmedBy(text, [](UChar32 c) { return c == u'\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

UnicodeString trimWhitespace(const UnicodeString& text) {
    return trimmedBy(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

// Each line is one rule, run in order on the result of the rules before, so the output of "btw =>
// by the way" can feed a later one. Only the first arrow divides, and a line without one is
// ignored. An empty right side deletes what the left matches.
UnicodeString applyReplacementLines(const UnicodeString& text, const UnicodeString& replacements) {
    UnicodeString out = text;
    for (auto& line : splitLines(replacements)) {
        int32_t arrow = line.indexOf(u"=>");
        if (arrow < 0) continue;
        UnicodeString left = trimSpacesAndTabs(UnicodeString(line, 0, arrow));
        UnicodeString right = trimSpacesAndTabs(UnicodeString(line, arrow + 2));
        right.findAndReplace(UnicodeString(u"\\n"), UnicodeString(u"\n"));
        if (left.isEmpty()) continue;
        // After "re:" the rest is a regular expression and the right side a template: "re:(\d+)
        // percent => $1%" turns "50 percent" into "50%". A plain rule matches whole words, and its
        // right side is escaped so that a dollar sign stays one.
        if (left.startsWith(UnicodeString(u"re:"))) {
            UnicodeString pattern(left, 3);
            if (pattern.isEmpty() || !Regex::compile(pattern, false)) continue;
            // A rule that fails (a bad group in its template, or matching that runs too long)
            // leaves the text as it was.
            if (auto rule = Regex::compile(pattern)) rule->replaceAll(out, right);
        } else if (auto rule = Regex::compile(wholeWordPattern(left))) {
            rule->replaceAll(out, escapedTemplate(right));
        }
    }
    return out;
}

// $1 keeps the blanks that end the third sentence, so the second pattern must follow to remove
// them: "A. B. C. D." first gets its break after "C. " and then loses that blank. A newline cannot
// be part of a run, so counting starts again after it.
UnicodeString breakParagraphs(const UnicodeString& text) {
    static const Regex threeSentences = compiled(u"((?:[^\\n.!?]+[.!?][ \\t]+){3})(?=\\S)");
    static const Regex blanksAtLineEnd = compiled(u"[ \\t]+\\n");
    UnicodeString out = text;
    threeSentences.replaceAll(out, UnicodeString(u"$1\n\n"));
    blanksAtLineEnd.replaceAll(out, UnicodeString(u"\n"));
    return out;
}

// Fillers go first so that "new uh line" is read as a command. The user's rules then see finished
// punctuation, and paragraphs come after both because they are counted by sentence marks. Trimming
// removes the space left behind a closing mark: "hello comma world full stop" goes through "hello
// comma world. " and "hello, world. " to "hello, world.".
std::string formatText(const WritingMode& mode, std::string_view input) {
    UnicodeString text = fromUtf8(input);
    if (mode.fillers) text = stripFillers(text);
    if (mode.commands) {
        text = applySpokenCommands(text);
        auto& sets = blockingWords();
        static const WordSet none;
        struct Word {
            const char16_t* word;
            const char16_t* symbol;
            const WordSet& before;
            const WordSet& after;
        };
        for (const Word& w : {Word{u"period", u".", sets.periodBefore, sets.periodAfter},
                              Word{u"comma", u",", sets.commaBefore, none},
                              Word{u"semicolon", u";", sets.punctuationNounBefore, none},
                              Word{u"colon", u":", sets.colonBefore, sets.colonAfter},
                              Word{u"ellipsis", u"\u2026", sets.punctuationNounBefore, none}})
            text = replaceSpokenPunctuation(text, UnicodeString(w.word), UnicodeString(w.symbol), w.before, w.after);
    }
    if (!mode.replacements.empty()) text = applyReplacementLines(text, fromUtf8(mode.replacements));
    if (mode.paragraphs) text = breakParagraphs(text);
    return toUtf8(trimWhitespace(text));
}

}  // namespace dictation
