#pragma once
// Case-insensitive replacement over UTF-16 text with ICU's engine, bounded in time: a rule whose
// matching runs away (a user's "(a+)+$" on a long text) is given up and changes nothing.
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dictation {

class Regex {
public:
    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(const icu::UnicodeString& pattern, bool caseInsensitive = true);

    // Replaces every match with `replacement` ("$1" names group 1, a backslash quotes). False,
    // with `text` untouched, when the template is invalid or matching took too long.
    bool replaceAll(icu::UnicodeString& text, const icu::UnicodeString& replacement) const;

    // A matcher over `text` with the time limit set; the caller keeps `text` alive.
    std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& text) const;

    const icu::RegexPattern& pattern() const { return *pattern_; }

private:
    std::shared_ptr<const icu::RegexPattern> pattern_;
};

// The text with every regular-expression metacharacter quoted, to match it literally.
icu::UnicodeString escapedPattern(const icu::UnicodeString& text);
// The text with "$" and backslash quoted, to insert it literally as a replacement.
icu::UnicodeString escapedTemplate(const icu::UnicodeString& text);
// `text` as a whole word or phrase: not touching a letter or a number on either side.
icu::UnicodeString wholeWordPattern(const icu::UnicodeString& text);

icu::UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const icu::UnicodeString& text);

}  // namespace dictation
