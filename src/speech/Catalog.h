/*
 * Declares plain values and lookups with no state to set up: the specs and lists are returned by
 * reference to shared constants, and language codes convert both ways.
 */
#pragma once
// The spoken languages the user can pick and the built-in catalogue of downloadable models.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speech {

// Describes one model for display, download and installation. The numbers are in bytes, and
// comparison covers all the fields.
struct ModelSpec {
    std::string id;
    std::string displayName;
    std::string languageSummary;
    std::string summary;
    std::string sizeLabel;
    std::string folderName;
    std::string downloadURL;
    std::int64_t expectedBytes = 0;
    std::int64_t requiredFreeBytes = 0;
    // Unset means there is no digest to compare the archive with.
    std::optional<std::string> expectedSHA256;
    bool supportsLanguageHint = false;
    bool operator==(const ModelSpec&) const = default;

    static const ModelSpec& parakeetV2();
    static const ModelSpec& parakeetV3();
    static const ModelSpec& senseVoiceSmall();
    static const ModelSpec& whisperTurbo();
    static const ModelSpec& whisperBase();
    static const ModelSpec& whisperLargeV3();
    static const std::vector<ModelSpec>& catalog();
};

// The order here does not decide the order shown; allSpeechLanguages follows the table in the
// source file.
enum class SpeechLanguage {
    english, mandarin, cantonese, japanese, korean, spanish, french, german, italian, portuguese, dutch, polish,
    russian, ukrainian, swedish, malay, indonesian, thai, vietnamese, arabic, hindi, turkish, hebrew, multilingual
};

const std::vector<SpeechLanguage>& allSpeechLanguages();
std::string_view rawValue(SpeechLanguage language);
// The reverse of rawValue; nothing for an unknown code.
std::optional<SpeechLanguage> speechLanguage(std::string_view raw);
std::string_view displayName(SpeechLanguage language);
// Returns a copy, which the caller may change without touching the catalogue.
ModelSpec recommendedModel(SpeechLanguage language);
// One sentence on why the recommended model suits the language.
std::string_view recommendationPitch(SpeechLanguage language);
SpeechLanguage speechLanguageFromLocale(std::string_view identifier);

}  // namespace speech
