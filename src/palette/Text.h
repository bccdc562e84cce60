#pragma once
// The palette's text rules: full Unicode lowercase (nothing else folded), canonical
// composition so that a decomposed "é" is the same character as a composed one, and
// comparisons between whole characters (extended grapheme clusters).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palette::text {

// Lowercased with the full mapping of the root locale ("İ" gives "i̇"), then composed.
// Invalid UTF-8 reads as U+FFFD.
std::string lower(std::string_view text);
// Without white space and line breaks at either end.
std::string_view trim(std::string_view text);
// The pieces between white space (and the ASCII characters in `alsoSeparating`), without
// empty ones.
std::vector<std::string_view> splitWords(std::string_view text, std::string_view alsoSeparating = {});
// Characters counted as a reader counts them.
std::size_t characterCount(std::string_view text);

// A text split into its characters once, so that every later comparison respects them:
// "cafe" is not found in "café" written with a combining accent.
class Characters {
public:
    Characters() = default;
    explicit Characters(std::string text);

    const std::string& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t count() const { return starts_.size() - 1; }
    std::string_view at(std::size_t i) const { return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]); }

    bool equals(const Characters& other) const { return text_ == other.text_; }
    bool startsWith(const Characters& prefix) const { return matchesAt(prefix, 0); }
    bool contains(const Characters& needle) const;
    // Every character of `needle` occurs here in the same order, not necessarily adjacent.
    bool containsInOrder(const Characters& needle) const;

    // Split at every character for which `separates` holds, dropping empty pieces.
    template <class Pred>
    std::vector<Characters> split(Pred separates) const {
        std::vector<Characters> pieces;
        std::size_t from = 0;
        for (std::size_t i = 0; i < count(); ++i) {
            if (!separates(at(i))) continue;
            if (i > from) pieces.push_back(slice(from, i));
            from = i + 1;
        }
        if (count() > from) pieces.push_back(slice(from, count()));
        return pieces;
    }

private:
    Characters slice(std::size_t first, std::size_t last) const;
    bool isStart(std::size_t offset) const { return boundary_[offset] != 0; }
    bool matchesAt(const Characters& needle, std::size_t offset) const;
    // The `length` bytes at `offset` are exactly one of our characters.
    bool isCharacter(std::size_t offset, std::size_t length) const;

    std::string text_;
    // Byte offsets of the characters, then the end.
    std::vector<std::uint32_t> starts_{0};
    // One flag per byte offset (and the end): a character starts there.
    std::vector<std::uint8_t> boundary_{1};
    // Every byte is a character of its own (ASCII without CR LF): bytes compare as characters.
    bool everyByte_ = true;
};

// What a character is, by its first code point.
bool isWhitespace(std::string_view character);
bool isLetterOrNumber(std::string_view character);

}  // namespace palette::text
