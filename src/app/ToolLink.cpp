/*
 * Turns the text of a link into a route name with checked arguments, and adds replacement rules to
 * a list of them. A link is first split and percent-decoded; its scheme, host and path are then
 * matched against the routes handed in, and the check of the route found, if it has one, makes the
 * arguments from the query. Two further functions hold the query rules for recording and
 * replacement requests. A link that breaks a rule gives no result rather than a repaired one, and
 * no state is kept between calls.
 */
#include "app/ToolLink.h"

#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "app/Links.h"
#include "base/Text.h"
#include "base/Utf8.h"

namespace app {

namespace {

// A replacement rule's sides are short phrases; longer texts are refused.
constexpr int kMaxRuleGraphemes = 200;

// Only the bytes A to Z change, so multi-byte UTF-8 characters stay intact and the locale plays no
// part.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The code points of a UTF-8 text; none when the bytes are not UTF-8.
std::optional<std::vector<char32_t>> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    // The first bad sequence discards what was already read, so a caller gets the whole text or
    // nothing. An empty text gives an empty list, not none.
    while (!text.empty()) {
        auto [length, cp] = base::decodeUtf8(text);
        if (!cp) return std::nullopt;
        out.push_back(*cp);
        text.remove_prefix(length);
    }
    return out;
}

bool isDisallowed(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isLineBreak(char32_t c) {
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// White space and line breaks, as Unicode defines white space.
bool isWhiteOrBreak(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (auto i = from; i < to; ++i) base::appendUtf8(out, cps[i]);
    return out;
}

// The text without white space and line breaks at either end (the text is UTF-8).
std::string trimmed(const std::string& text) {
    auto cps = codePoints(text);
    // Bytes that are not UTF-8 come back unchanged, which leaves it to the callers' character
    // checks to refuse them.
    if (!cps) return text;
    std::size_t a = 0, b = cps->size();
    while (a < b && isWhiteOrBreak((*cps)[a])) ++a;
    while (b > a && isWhiteOrBreak((*cps)[b - 1])) --b;
    return encode(*cps, a, b);
}

// User-perceived characters (extended grapheme clusters).
long graphemeCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return -1;
    std::unique_ptr<UText, decltype(&utext_close)> textGuard(ut, &utext_close);
    UBreakIterator* bi = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) return -1;
    // Declared after the text's guard so that it is destroyed first: the iterator closes while the
    // text it reads is still open.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breakGuard(bi, &ubrk_close);
    ubrk_setUText(bi, ut, &status);
    if (U_FAILURE(status)) return -1;
    long count = 0;
    // Each step ends one cluster, so "e" with a combining accent counts as 1 and an empty text as
    // 0. The failures above give -1, which acceptableRuleSide refuses.
    ubrk_first(bi);
    while (ubrk_next(bi) != UBRK_DONE) ++count;
    return count;
}

// Percent-decoding; none for a broken escape or bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    auto out = base::percentDecodedBytes(text);
    if (!out || !codePoints(*out)) return std::nullopt;
    return out;
}

// The characters a link may hold as they stand; everything else arrives percent-encoded.
bool isUrlCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

struct Components {
    std::string scheme;
    std::optional<std::string> host;  // decoded
    std::string path;                 // decoded
    std::vector<std::pair<std::string, std::optional<std::string>>> query;  // decoded
};

// Breaks a link into its parts without resolving anything; none when it is no well-formed URL
// or carries a user, a password or a port.
std::optional<Components> components(std::string_view url) {
    if (!std::ranges::all_of(url, isUrlCharacter)) return std::nullopt;
    Components parts;
    auto colon = url.find(':');
    // A colon at the very start is refused here, so scheme[0] below exists.
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto scheme = url.substr(0, colon);
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(scheme[0])) return std::nullopt;
    for (char c : scheme)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    parts.scheme = std::string(scheme);
    auto rest = url.substr(colon + 1);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (rest.find('#', hash + 1) != std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    std::string_view query;
    bool hasQuery = false;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        hasQuery = true;
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (authority.find('@') != std::string_view::npos) return std::nullopt;
        if (authority.find_first_of("[]") != std::string_view::npos) return std::nullopt;
        if (authority.find(':') != std::string_view::npos) return std::nullopt;
        // Decoding comes after the link is split, here and below, so an encoded separator is plain
        // data: "%2F" cannot end the host and "%26" cannot split a query item.
        auto host = percentDecoded(authority);
        if (!host) return std::nullopt;
        parts.host = *host;
    }
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    auto path = percentDecoded(rest);
    if (!path) return std::nullopt;
    parts.path = *path;

    if (hasQuery && !query.empty()) {
        if (query.find_first_of("[]") != std::string_view::npos) return std::nullopt;
        std::size_t start = 0;
        // The bound includes the end of the query: in "a=1&" the start reaches 4, the size, and
        // one last item with an empty name and no value is added.
        while (start <= query.size()) {
            auto amp = query.find('&', start);
            auto item = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            auto eq = item.find('=');
            auto name = percentDecoded(item.substr(0, eq));
            if (!name) return std::nullopt;
            std::optional<std::string> value;
            if (eq != std::string_view::npos) {
                value = percentDecoded(item.substr(eq + 1));
                if (!value) return std::nullopt;
            }
            parts.query.emplace_back(std::move(*name), std::move(value));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    return parts;
}

// Needed beside the disallowed characters because U+2028 and U+2029 are line breaks that
// isDisallowed does not cover.
bool containsLineBreak(const std::string& text) {
    auto cps = codePoints(text);
    return !cps || std::ranges::any_of(*cps, isLineBreak);
}

// A side must fit on one line of the replacement list: a line break would split the rule in two,
// and "=>" would blur where one side ends. An empty side passes, with a count of 0.
bool acceptableRuleSide(const std::string& text) {
    auto count = graphemeCount(text);
    return count >= 0 && count <= kMaxRuleGraphemes && text.find("=>") == std::string::npos &&
           !containsLineBreak(text) && !ToolLink::containsDisallowedCharacters(text);
}

}  // namespace

bool ToolLink::containsDisallowedCharacters(std::string_view text) {
    auto cps = codePoints(text);
    // Bytes that are no text at all are refused like any disguised character.
    return !cps || std::ranges::any_of(*cps, isDisallowed);
}

std::optional<ToolLink> ToolLink::parse(std::string_view url, const settings::LinkRoutes& routes) {
    auto parts = components(url);
    if (!parts) return std::nullopt;
    if (std::ranges::find(kLinkSchemes, lowerAscii(parts->scheme)) == kLinkSchemes.end()) return std::nullopt;
    if (!parts->host) return std::nullopt;
    auto host = lowerAscii(*parts->host);
    if (host.empty()) return std::nullopt;

    std::string route = host;
    // For a host with routes below it, "//Awake/Start/" gives the host "awake" and the path
    // "start", so the route "awake/start". Only outer slashes go; a doubled slash inside the path
    // stays and has to match as it is.
    if (routes.hasPathsBelow(host)) {
        std::string_view path = parts->path;
        while (path.starts_with('/')) path.remove_prefix(1);
        while (path.ends_with('/')) path.remove_suffix(1);
        if (!path.empty()) route += "/" + lowerAscii(path);
    } else if (!parts->path.empty() && parts->path != "/") {
        return std::nullopt;
    }
    auto* found = routes.find(route);
    if (!found) return std::nullopt;
    // A route without a check of its own takes no arguments, and whatever the query holds is
    // ignored.
    if (!found->accept) return ToolLink{std::move(route), {}};

    // Names in any letter case; the first of a name counts, and a bare name has no value.
    settings::ActionArgs query;
    // Kept apart from the map because a bare name never enters it: in "minutes&Minutes=5" the
    // second item must still count as a repeat, so no value of 5 gets through.
    std::vector<std::string> seen;
    for (auto& [name, value] : parts->query) {
        auto key = lowerAscii(name);
        if (std::ranges::find(seen, key) != seen.end()) continue;
        seen.push_back(key);
        if (value) query.emplace(key, *value);
    }
    auto args = found->accept(query);
    if (!args) return std::nullopt;
    return ToolLink{std::move(route), std::move(*args)};
}

std::optional<settings::ActionArgs> recordingRequest(std::string_view action, const settings::ActionArgs& query) {
    auto value = query.find("mode_id");
    if (action == "switch") {
        if (value == query.end()) return std::nullopt;
        // Trimming first lets a tab or line feed at either end pass here, though both are
        // disallowed characters; inside the id they still refuse the request. The other actions
        // refuse them anywhere.
        auto id = trimmed(value->second);
        if (id.empty() || ToolLink::containsDisallowedCharacters(id)) return std::nullopt;
        return settings::ActionArgs{{"mode_id", id}};
    }
    if (value == query.end()) return settings::ActionArgs{};
    // The value as received is checked: a hidden character must not be trimmed away.
    if (ToolLink::containsDisallowedCharacters(value->second)) return std::nullopt;
    auto id = trimmed(value->second);
    if (id.empty()) return settings::ActionArgs{};
    return settings::ActionArgs{{"mode_id", id}};
}

std::optional<settings::ActionArgs> replacementRequest(const settings::ActionArgs& query) {
    auto from = query.find("from");
    auto to = query.find("to");
    if (from == query.end() || to == query.end()) return std::nullopt;
    // The trimmed copy serves only these tests, so " RE:x" is caught too. The sides are returned
    // as received, and an empty "to" is accepted.
    auto key = trimmed(from->second);
    // "re:" marks a pattern rule, which a link may not add.
    if (key.empty() || lowerAscii(key).starts_with("re:")) return std::nullopt;
    if (!acceptableRuleSide(from->second) || !acceptableRuleSide(to->second)) return std::nullopt;
    return settings::ActionArgs{{"from", from->second}, {"to", to->second}};
}

// With the rule "a => b", the list "a => b\r\n\n  c => d " becomes "a => b\nc => d": the rule is
// already there, so nothing is added.
std::string ToolLink::appendingReplacement(const std::string& from, const std::string& to, const std::string& list) {
    const std::string rule = from + " => " + to;
    std::vector<std::string> lines;
    auto cps = codePoints(list).value_or(std::vector<char32_t>{});
    std::size_t start = 0;
    // Reads `start` by reference, so the loop below must flush a line before it moves `start` on.
    // Lines left empty by the trimming are dropped, which also absorbs the gap between the two
    // characters of a CR LF pair.
    auto flush = [&](std::size_t end) {
        std::size_t a = start, b = end;
        auto spaceOrTab = [](char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; };
        while (a < b && spaceOrTab(cps[a])) ++a;
        while (b > a && spaceOrTab(cps[b - 1])) --b;
        if (a < b) lines.push_back(encode(cps, a, b));
    };
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (!isLineBreak(cps[i])) continue;
        flush(i);
        start = i + 1;
    }
    // The last line has no break after it and would be lost without this call.
    flush(cps.size());
    // The comparison is exact, letter case included, and is made with the trimmed lines.
    if (std::ranges::find(lines, rule) == lines.end()) lines.push_back(rule);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace app
