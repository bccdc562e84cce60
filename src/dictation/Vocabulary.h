#pragma once
// The user's preferred spellings: every word or phrase matching a listed one, ignoring case,
// is written the listed way. With learning on, the vocabulary grows from the corrections the
// user makes to stored transcripts (capitals and joined spellings they typed).
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Defaults;
}

namespace dictation {

struct Vocabulary {
    std::string words;   // one spelling per line; a line may hold several words
    bool learn = false;  // learn spellings from edits of stored transcripts

    // The spellings in use: the lines, trimmed, without empty ones and ones of 128 or more
    // characters.
    std::vector<std::string> terms() const;
    // Rewrites every whole-word match of each term in the term's spelling.
    std::string apply(std::string_view text) const;
    // Adds the capitalised words an edit from `before` to `after` introduced (learning on only).
    void learnEdits(std::string_view before, std::string_view after);

    bool operator==(const Vocabulary&) const = default;
};

inline constexpr const char* kVocabularyKey = "vocabulary";

nlohmann::json toJson(const Vocabulary& vocabulary);
// Nothing unless both keys are there with their types.
std::optional<Vocabulary> vocabularyFromJson(const nlohmann::json& doc);
Vocabulary readVocabulary(const base::Defaults& defaults);
void saveVocabulary(base::Defaults& defaults, const Vocabulary& vocabulary);

// The words of a text: maximal runs of letters and numbers.
std::vector<std::string> splitWords(std::string_view text);
// How many user-perceived characters (grapheme clusters) a text has.
std::size_t characterCount(std::string_view text);

}  // namespace dictation
