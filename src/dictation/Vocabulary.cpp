/*
 * Rewrites text in the user's listed spellings and extends that list from corrections. The list
 * lives in one newline-separated string, and both applying and learning read it through terms(),
 * so a line that is dropped there is neither matched nor counted as known. Learning splits both
 * texts into words, aligns them by a longest common subsequence and judges each run of changed
 * words by its shape. The last functions turn the vocabulary into its stored document and back.
 */
#include "dictation/Vocabulary.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "base/Defaults.h"
#include "dictation/Formatting.h"
#include "dictation/Regex.h"

namespace dictation {

namespace {

using icu::UnicodeString;

// Longer lines are ignored as a whole, not cut.
constexpr std::size_t kLongestTerm = 127;
// Texts with more words than this are not compared.
constexpr std::size_t kMostWords = 2000;

// Tests the Unicode Uppercase property; a digit does not have it, so allUpper("MP3") is false.
bool isUpper(UChar32 c) { return u_isUUppercase(c) != 0; }

// The root locale keeps the result independent of the system language; Turkish rules, for one,
// would lower "I" to a dotless i.
std::string lower(const std::string& word) {
    UnicodeString u = fromUtf8(word);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

// `from` counts code points, not bytes: 1 skips the first letter however many bytes it takes.
template <typename Predicate>
bool anyCodePoint(const std::string& word, std::size_t from, Predicate p) {
    UnicodeString u = fromUtf8(word);
    int32_t i = 0;
    for (std::size_t n = 0; i < u.length(); ++n) {
        UChar32 c = u.char32At(i);
        if (n >= from && p(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

bool allUpper(const std::string& word) {
    return !word.empty() && !anyCodePoint(word, 0, [](UChar32 c) { return !isUpper(c); });
}

// Marks, for each word of `a` and `b`, whether a shortest edit script from `a` to `b` removes
// (a) or inserts (b) it: the words outside a longest common subsequence.
void markDifference(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<bool>& gone,
                    std::vector<bool>& added) {
    // The extra row and column stay 0, the value for an exhausted side. With 2000 words on both
    // sides the table has about 4 million entries of two bytes.
    std::size_t n = a.size(), m = b.size();
    // common[i][j]: the longest common subsequence of a[i..] and b[j..]; at most 2000, so 16 bits.
    std::vector<std::uint16_t> common((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return common[i * (m + 1) + j]; };
    // Filled from the ends backwards, because each cell needs its neighbours at i + 1 and j + 1.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                    : std::max(at(i + 1, j), at(i, j + 1));
    gone.assign(n, false);
    added.assign(m, false);
    // Walks the table from the start. On a tie a removal goes before an insertion, so replacing
    // "a" by "b" marks "a" gone first and "b" as added in the tail loop.
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j] && at(i, j) == at(i + 1, j + 1) + 1) {
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            gone[i++] = true;
        } else {
            added[j++] = true;
        }
    }
    while (i < n) gone[i++] = true;
    while (j < m) added[j++] = true;
}

}  // namespace

// Counts by cluster, so "e" followed by a combining accent is one character. If ICU gives no
// iterator, code points are counted instead.
std::size_t characterCount(std::string_view text) {
    UnicodeString u = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    // Each next() moves to the end of one cluster, so the number of steps is the count; an empty
    // text yields DONE at once and gives 0.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

// Combining marks belong to the word too, so a decomposed accent does not split it. An apostrophe
// does: "don't" becomes "don" and "t".
std::vector<std::string> splitWords(std::string_view text) {
    UnicodeString u = fromUtf8(text);
    std::vector<std::string> out;
    UnicodeString word;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            word.append(c);
        } else if (!word.isEmpty()) {
            out.push_back(toUtf8(word));
            word.remove();
        }
    }
    // A word that reaches the end of the text has no separator after it to push it.
    if (!word.isEmpty()) out.push_back(toUtf8(word));
    return out;
}

// The length is measured after trimming. Order and duplicates are kept.
std::vector<std::string> Vocabulary::terms() const {
    std::vector<std::string> out;
    for (auto& line : splitLines(fromUtf8(words))) {
        std::string term = toUtf8(trimSpacesAndTabs(line));
        if (!term.empty() && characterCount(term) <= kLongestTerm) out.push_back(std::move(term));
    }
    return out;
}

// Terms run in list order, each on the result of the one before, so a later term can rewrite what
// an earlier one wrote. A term whose pattern does not compile is skipped.
std::string Vocabulary::apply(std::string_view input) const {
    auto list = terms();
    if (list.empty()) return std::string(input);
    UnicodeString text = fromUtf8(input);
    for (auto& term : list) {
        UnicodeString spelling = fromUtf8(term);
        if (auto rule = Regex::compile(wholeWordPattern(spelling))) rule->replaceAll(text, escapedTemplate(spelling));
    }
    return toUtf8(text);
}

void Vocabulary::learnEdits(std::string_view before, std::string_view after) {
    if (!learn) return;
    auto old = splitWords(before), now = splitWords(after);
    // The limit bounds the table in markDifference, whose size is the product of both counts, and
    // keeps its lengths within 16 bits.
    if (old.empty() || now.empty() || old.size() > kMostWords || now.size() > kMostWords) return;
    std::vector<bool> gone, added;
    markDifference(old, now, gone, added);
    std::unordered_set<std::string> known;
    for (auto& t : terms()) known.insert(lower(t));

    // Adds a word of 3 to 80 characters with an upper-case letter somewhere. The insert into
    // `known` both tests and records it, so a word typed twice in one edit, or listed in other
    // capitals, is not added again.
    auto consider = [&](const std::string& word) {
        auto length = characterCount(word);
        if (length < 3 || length > 80) return;
        if (!anyCodePoint(word, 0, isUpper)) return;
        if (!known.insert(lower(word)).second) return;
        words += words.empty() ? word : "\n" + word;
    };

    // Unmarked words pair up in order on both sides, so stepping over them together keeps i and j
    // aligned; what follows is one run of changes.
    std::size_t i = 0, j = 0;
    while (i < old.size() || j < now.size()) {
        while (i < old.size() && j < now.size() && !gone[i] && !added[j]) {
            ++i;
            ++j;
        }
        std::vector<std::string> removed, inserted;
        while (i < old.size() && gone[i]) removed.push_back(old[i++]);
        while (j < now.size() && added[j]) inserted.push_back(now[j++]);
        // Reached when the texts end in shared words.
        if (removed.empty() && inserted.empty()) break;
        if (removed.size() == 1 && inserted.size() == 1) {
            if (removed[0] != inserted[0]) consider(inserted[0]);
        } else if (removed.size() >= 2 && removed.size() <= 4 && inserted.size() == 1) {
            // Several words became one: "git hub" to "GitHub" passes by its inner capital, "Git
            // hub" to "Github" because the joined letters agree. "new york" to "Boston" passes
            // neither test and is taken as a rewording.
            const auto& word = inserted[0];
            std::string joined;
            for (auto& r : removed) joined += r;
            if (allUpper(word) || anyCodePoint(word, 1, isUpper) || lower(joined) == lower(word)) consider(word);
        } else if (removed.size() == inserted.size() && (removed.size() == 2 || removed.size() == 3)) {
            // Equal runs of two or three words are compared position by position.
            for (std::size_t k = 0; k < removed.size(); ++k)
                if (removed[k] != inserted[k]) consider(inserted[k]);
        }
    }
}

nlohmann::json toJson(const Vocabulary& v) { return nlohmann::json{{"words", v.words}, {"learn", v.learn}}; }

std::optional<Vocabulary> vocabularyFromJson(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto words = j.find("words");
    auto learn = j.find("learn");
    if (words == j.end() || !words->is_string() || learn == j.end() || !learn->is_boolean()) return std::nullopt;
    return Vocabulary{words->get<std::string>(), learn->get<bool>()};
}

// A missing or unreadable document gives an empty list with learning off.
Vocabulary readVocabulary(const base::Defaults& defaults) {
    if (auto doc = defaults.document(kVocabularyKey))
        if (auto v = vocabularyFromJson(*doc)) return *std::move(v);
    return Vocabulary();
}

void saveVocabulary(base::Defaults& defaults, const Vocabulary& v) { defaults.setDocument(kVocabularyKey, toJson(v)); }

}  // namespace dictation
