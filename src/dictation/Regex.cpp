#include "dictation/Regex.h"

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace dictation {

namespace {

// ICU counts its limit in steps of the match engine, about a millisecond each on a current
// machine: a single search that runs this long is a rule gone wrong, not a long text.
constexpr int32_t kStepLimit = 200;
// More distinct patterns than a user's rules and vocabulary hold.
constexpr std::size_t kCachedPatterns = 1024;
// All the searches of one rule over one text together.
constexpr std::chrono::milliseconds kRuleBudget{400};

struct Budget {
    std::chrono::steady_clock::time_point deadline;
};

UBool withinBudget(const void* context, int32_t) {
    auto* budget = static_cast<const Budget*>(context);
    return std::chrono::steady_clock::now() < budget->deadline;
}

}  // namespace

std::optional<Regex> Regex::compile(const icu::UnicodeString& pattern, bool caseInsensitive) {
    // The same rules and vocabulary come back with every dictation: compiled patterns are kept
    // (a compiled pattern is immutable and may be shared between threads).
    static std::mutex mutex;
    static std::unordered_map<std::u16string, std::shared_ptr<const icu::RegexPattern>> cache;
    std::u16string key(caseInsensitive ? u"i" : u"-");
    key.append(pattern.getBuffer(), static_cast<std::size_t>(pattern.length()));
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) {
            Regex r;
            r.pattern_ = it->second;
            return r;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse;
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parse, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    {
        std::lock_guard lock(mutex);
        if (cache.size() >= kCachedPatterns) cache.clear();
        cache.emplace(std::move(key), compiled);
    }
    Regex r;
    r.pattern_ = std::move(compiled);
    return r;
}

std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& text) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(text, status));
    if (U_FAILURE(status)) return nullptr;
    m->setTimeLimit(kStepLimit, status);
    return m;
}

bool Regex::replaceAll(icu::UnicodeString& text, const icu::UnicodeString& replacement) const {
    auto m = matcher(text);
    if (!m) return false;
    Budget budget{std::chrono::steady_clock::now() + kRuleBudget};
    UErrorCode status = U_ZERO_ERROR;
    m->setMatchCallback(&withinBudget, &budget, status);
    // The rule is applied on a copy, so a rule given up half way leaves no half-done text.
    icu::UnicodeString result;
    result.remove();
    m->reset();
    bool any = false;
    while (m->find(status) && U_SUCCESS(status)) {
        any = true;
        m->appendReplacement(result, replacement, status);
        if (U_FAILURE(status)) return false;
        if (std::chrono::steady_clock::now() >= budget.deadline) return false;
    }
    if (U_FAILURE(status)) return false;
    if (!any) return true;
    m->appendTail(result);
    text = std::move(result);
    return true;
}

icu::UnicodeString escapedPattern(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.charAt(i);
        // Every ASCII character that is not a letter, a digit or a blank may mean something to
        // the engine; quoting one that does not is harmless.
        bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c >= 0x80 ||
                     c == u' ' || c < 0x20;
        if (!plain) out.append(u'\\');
        out.append(c);
    }
    return out;
}

icu::UnicodeString escapedTemplate(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.charAt(i);
        if (c == u'$' || c == u'\\') out.append(u'\\');
        out.append(c);
    }
    return out;
}

icu::UnicodeString wholeWordPattern(const icu::UnicodeString& text) {
    // "(?<![\p{L}\p{N}])text(?![\p{L}\p{N}])", with the two classes outside case-insensitive
    // matching: letters and numbers are the same set in every case, and closing a class of all
    // letters over case costs milliseconds per pattern.
    return icu::UnicodeString(u"(?-i:(?<!\\p{L}|\\p{N}))") + escapedPattern(text) +
           icu::UnicodeString(u"(?-i:(?!\\p{L}|\\p{N}))");
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace dictation
