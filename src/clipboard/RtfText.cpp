#include "clipboard/RtfText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/Text.h"
#include "base/Utf8.h"

namespace clipboard {

namespace {

// Deeper groups are counted but share the innermost kept state, so memory stays bounded.
constexpr std::size_t kMaxKeptDepth = 1024;
// RTF numbers are signed 16- or 32-bit; longer runs of digits are read but not added up.
constexpr int kMaxDigits = 10;
// A longer word is still read to its end, but only its first 32 letters are compared; the names
// known here are all shorter, so a cut word matches none.
constexpr std::size_t kMaxWordLength = 32;

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is ISO 8859-1.
constexpr std::array<char32_t, 32> kCp1252High{
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Groups whose text is never shown: tables, metadata, pictures, field instructions.
constexpr std::array<std::string_view, 36> kHiddenDestinations{
    "fonttbl",  "colortbl",   "stylesheet", "info",        "pict",       "object",    "header",
    "headerl",  "headerr",    "headerf",    "footer",      "footerl",    "footerr",   "footerf",
    "fldinst",  "listtable",  "listoverridetable",         "rsidtbl",    "generator", "xmlnstbl",
    "themedata", "colorschememapping",      "datastore",   "latentstyles", "mmathPr", "pgdsctbl",
    "revtbl",   "filetbl",    "bkmkstart",  "bkmkend",     "footnote",   "annotation", "atnid",
    "atnauthor", "nonshppict", "template"};

struct GroupState {
    bool hidden = false;
    int fallbackLength = 1;  // characters that stand in for each \u character
};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    // The bottom entry stands for the level outside the document, so top() is valid before the
    // first brace. The input is only viewed and must outlive the reader.
    explicit Reader(std::string_view in) : in_(in) { stack_.push_back({}); }

    std::string run() {
        while (pos_ < in_.size() && !finished_) {
            char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                closeGroup();
            } else if (c == '\\') {
                ++pos_;
                control();
            } else {
                ++pos_;
                // Raw line breaks merely wrap the RTF source; breaks in the text come as control
                // words such as \par.
                if (c != '\r' && c != '\n') byte(static_cast<unsigned char>(c));
            }
        }
        // A high surrogate still waiting at the end has no partner left and comes out as U+FFFD.
        flushSurrogate();
        return std::move(out_);
    }

private:
    GroupState& top() { return stack_.back(); }

    void openGroup() {
        fallbackLeft_ = 0;
        if (stack_.size() < kMaxKeptDepth)
            stack_.push_back(top());
        else
            ++uncounted_;
    }

    // Uncounted groups are the innermost, so they close first. Two entries left means the bottom
    // one and the document's own group: `{\rtf1 a{b}c}d` gives "abc".
    void closeGroup() {
        fallbackLeft_ = 0;
        if (uncounted_ > 0)
            --uncounted_;
        else if (stack_.size() > 2)
            stack_.pop_back();
        else
            finished_ = true;  // the document's own group ends; anything after it is not text
    }

    // Inside a \u character's stand-in, whatever comes counts as one stand-in character.
    bool consumedAsFallback() {
        if (fallbackLeft_ == 0) return false;
        --fallbackLeft_;
        return true;
    }

    void byte(unsigned char b) {
        if (consumedAsFallback() || top().hidden || b == 0) return;
        if (b >= 0x80 && b <= 0x9F && codePage_ == 1252)
            emit(kCp1252High[b - 0x80]);
        else
            emit(b);
    }

    void emit(char32_t c) {
        if (top().hidden) return;
        // Text after a lone high surrogate breaks the pair, so the replacement character goes out
        // before it.
        flushSurrogate();
        base::appendUtf8(out_, c);
    }

    void flushSurrogate() {
        if (highSurrogate_ == 0) return;
        highSurrogate_ = 0;
        base::appendUtf8(out_, 0xFFFD);
    }

    void unicode(long value) {
        fallbackLeft_ = top().fallbackLength;
        if (top().hidden) return;
        if (value < 0) value += 65536;
        if (value <= 0 || value > 0xFFFF) return;
        auto unit = static_cast<char32_t>(value);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flushSurrogate();
            highSurrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (highSurrogate_ == 0) return emit(0xFFFD);
            char32_t c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
            highSurrogate_ = 0;
            base::appendUtf8(out_, c);
        } else {
            emit(unit);
        }
    }

    void control() {
        if (pos_ >= in_.size()) return;
        char c = in_[pos_];
        if (!isLetter(c)) {
            ++pos_;
            symbol(c);
            return;
        }
        std::size_t start = pos_;
        while (pos_ < in_.size() && isLetter(in_[pos_])) ++pos_;
        std::string_view word = in_.substr(start, std::min<std::size_t>(pos_ - start, kMaxWordLength));
        std::optional<long> parameter;
        bool negative = pos_ < in_.size() && in_[pos_] == '-';
        if (negative) ++pos_;
        long value = 0;
        int digits = 0;
        while (pos_ < in_.size() && isDigit(in_[pos_])) {
            if (digits++ < kMaxDigits) value = value * 10 + (in_[pos_] - '0');
            ++pos_;
        }
        if (digits > 0) parameter = negative ? -value : value;
        // One space after a control word is its delimiter and not text; a second space would be
        // kept.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
        controlWord(word, parameter);
    }

    void symbol(char c) {
        switch (c) {
        case '\\':
        case '{':
        case '}': return byte(static_cast<unsigned char>(c));
        case '\'': {
            int hi = pos_ < in_.size() ? base::hexDigitValue(in_[pos_]) : -1;
            int lo = pos_ + 1 < in_.size() ? base::hexDigitValue(in_[pos_ + 1]) : -1;
            // A broken escape drops the hex digits it has.
            pos_ += hi < 0 ? 0 : lo < 0 ? 1 : 2;
            if (hi < 0 || lo < 0) return;
            return byte(static_cast<unsigned char>(hi * 16 + lo));
        }
        case '*': top().hidden = true; return;  // an optional group this reader does not know
        default: break;
        }
        if (consumedAsFallback()) return;
        switch (c) {
        case '~': return emit(0x00A0);
        case '_': return emit(0x2011);
        // For a backslash before CR LF, the CR gives the break and run drops the LF, so only one
        // comes out.
        case '\n':
        case '\r': return emit('\n');
        default: return;  // \- (optional hyphen) and anything unknown show nothing
        }
    }

    void controlWord(std::string_view word, std::optional<long> parameter) {
        if (word == "bin") {
            // Binary data of the given length: skipped, never read as text.
            long length = parameter.value_or(0);
            // Capped at the bytes left, so a length beyond the input cannot move pos_ past its
            // end.
            if (length > 0) pos_ += std::min<std::size_t>(static_cast<std::size_t>(length), in_.size() - pos_);
            return;
        }
        if (word == "u") {
            if (parameter && !consumedAsFallback()) unicode(*parameter);
            return;
        }
        if (word == "uc") {
            top().fallbackLength = static_cast<int>(std::clamp(parameter.value_or(1), 0L, 16L));
            return;
        }
        // \bin is handled above this test because its data must be skipped in any case, or the
        // bytes would be read as text.
        if (consumedAsFallback()) return;
        if (word == "ansicpg") {
            codePage_ = parameter.value_or(1252);
            return;
        }
        if (std::ranges::find(kHiddenDestinations, word) != kHiddenDestinations.end()) {
            // Nested groups opened from here on copy the flag, so everything up to this group's
            // closing brace stays hidden.
            top().hidden = true;
            return;
        }
        static constexpr std::pair<std::string_view, char32_t> kCharacters[] = {
            {"par", '\n'},        {"line", '\n'},       {"sect", '\n'},      {"page", '\n'},
            {"row", '\n'},        {"tab", '\t'},        {"cell", '\t'},      {"emdash", 0x2014},
            {"endash", 0x2013},   {"emspace", 0x2003},  {"enspace", 0x2002}, {"qmspace", 0x2005},
            {"bullet", 0x2022},   {"lquote", 0x2018},   {"rquote", 0x2019},  {"ldblquote", 0x201C},
            {"rdblquote", 0x201D}, {"zwj", 0x200D},     {"zwnj", 0x200C},    {"zwbo", 0x200B}};
        for (auto [name, ch] : kCharacters)
            if (word == name) return emit(ch);
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<GroupState> stack_;
    std::size_t uncounted_ = 0;
    bool finished_ = false;
    int fallbackLeft_ = 0;
    // Zero means that no half is waiting.
    char32_t highSurrogate_ = 0;
    long codePage_ = 1252;
    std::string out_;
};

}  // namespace

// Nothing is returned only when the opening mark is missing. A document cut short gives the text
// read so far, and one without visible text gives an empty string, which the caller has to tell
// apart.
std::optional<std::string> rtfToPlainText(std::string_view rtf) {
    if (!rtf.starts_with("{\\rtf")) return std::nullopt;
    return Reader(rtf).run();
}

}  // namespace clipboard
