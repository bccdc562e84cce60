/*
 * Builds the fixed list of downloadable models and links languages to them. One table supplies the
 * languages' codes, names and order, and the lookups scan it. A locale becomes a language, which
 * recommendedModel turns into a catalogue entry and recommendationPitch into a sentence.
 * LocalModel::title goes the other way, from a folder on disk back to a catalogue name.
 */
#include "speech/Catalog.h"

#include <filesystem>

#include "speech/LocalModel.h"

namespace speech {

namespace {
// Where the speech runtime's project publishes its model archives.
constexpr const char* kReleaseBase = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/";

// The folder name does double duty: it is the archive's name in the URL, so
// "sherpa-onnx-whisper-base" is fetched as "sherpa-onnx-whisper-base.tar.bz2", and title() matches
// it against the folder on disk. Changing it affects both.
ModelSpec make(std::string id, std::string name, std::string languages, std::string summary, std::string size,
               std::string folder, std::int64_t expected, std::int64_t required, bool hint) {
    ModelSpec s;
    s.id = std::move(id);
    s.displayName = std::move(name);
    s.languageSummary = std::move(languages);
    s.summary = std::move(summary);
    s.sizeLabel = std::move(size);
    s.folderName = std::move(folder);
    s.downloadURL = std::string(kReleaseBase) + s.folderName + ".tar.bz2";
    s.expectedBytes = expected;
    s.requiredFreeBytes = required;
    s.supportsLanguageHint = hint;
    return s;
}

// The views point at string literals, so those handed out by rawValue and displayName stay valid
// for the life of the program.
struct LanguageRow {
    SpeechLanguage language;
    std::string_view code, name;
};
// A new SpeechLanguage needs a row here: without one it is missing from allSpeechLanguages, its
// code reads as "auto" and its name is empty. Codes have to be unique, as the first match wins.
constexpr LanguageRow kLanguages[] = {
    {SpeechLanguage::english, "en", "English"},
    {SpeechLanguage::mandarin, "zh", "Chinese (Mandarin)"},
    {SpeechLanguage::cantonese, "yue", "Cantonese"},
    {SpeechLanguage::japanese, "ja", "Japanese"},
    {SpeechLanguage::korean, "ko", "Korean"},
    {SpeechLanguage::spanish, "es", "Spanish"},
    {SpeechLanguage::french, "fr", "French"},
    {SpeechLanguage::german, "de", "German"},
    {SpeechLanguage::italian, "it", "Italian"},
    {SpeechLanguage::portuguese, "pt", "Portuguese"},
    {SpeechLanguage::dutch, "nl", "Dutch"},
    {SpeechLanguage::polish, "pl", "Polish"},
    {SpeechLanguage::russian, "ru", "Russian"},
    {SpeechLanguage::ukrainian, "uk", "Ukrainian"},
    {SpeechLanguage::swedish, "sv", "Swedish"},
    {SpeechLanguage::malay, "ms", "Malay"},
    {SpeechLanguage::indonesian, "id", "Indonesian"},
    {SpeechLanguage::thai, "th", "Thai"},
    {SpeechLanguage::vietnamese, "vi", "Vietnamese"},
    {SpeechLanguage::arabic, "ar", "Arabic"},
    {SpeechLanguage::hindi, "hi", "Hindi"},
    {SpeechLanguage::turkish, "tr", "Turkish"},
    {SpeechLanguage::hebrew, "he", "Hebrew"},
    {SpeechLanguage::multilingual, "auto", "Multilingual / Auto-detect"},
};
}  // namespace

// Built on first use and kept until the program ends, so callers may hold the reference; the other
// models work the same way. The label counts in units of 1024 * 1024 bytes: 482440461 / 1048576 is
// about 460. The free space asked for is larger than the archive, here about 2.5 times.
const ModelSpec& ModelSpec::parakeetV2() {
    static const ModelSpec s = make("parakeet-v2", "Parakeet TDT v2", "English",
                                    "Fastest local English dictation with automatic punctuation.", "~460 MB",
                                    "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8", 482440461, 1200000000, false);
    return s;
}
const ModelSpec& ModelSpec::parakeetV3() {
    static const ModelSpec s =
        make("parakeet-v3", "Parakeet TDT v3", "25 European languages",
             "Multilingual NVIDIA transducer for English and major European languages.", "~465 MB",
             "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", 487211443, 1200000000, false);
    return s;
}
const ModelSpec& ModelSpec::senseVoiceSmall() {
    static const ModelSpec s = make("sensevoice-small", "SenseVoice Small", "Chinese, Cantonese, Japanese, Korean, English",
                                    "Compact, blazing-fast model for East Asian languages and mixed English.", "~158 MB",
                                    "sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2025-09-09", 165783878, 500000000, true);
    return s;
}
const ModelSpec& ModelSpec::whisperTurbo() {
    static const ModelSpec s = make("whisper-turbo", "Whisper Turbo", "99 languages + Translate",
                                    "Fast flagship OpenAI Whisper Large v3 Turbo across 99 languages.", "~538 MB",
                                    "sherpa-onnx-whisper-turbo", 563790207, 1400000000, true);
    return s;
}
const ModelSpec& ModelSpec::whisperBase() {
    static const ModelSpec s = make("whisper-base", "Whisper Base", "99 languages (compact)",
                                    "Lightweight 99-language model for smaller storage and lower RAM.", "~198 MB",
                                    "sherpa-onnx-whisper-base", 207557382, 600000000, true);
    return s;
}
const ModelSpec& ModelSpec::whisperLargeV3() {
    static const ModelSpec s = make("whisper-large-v3", "Whisper Large v3", "99 languages (max accuracy)",
                                    "Highest accuracy local Whisper for tough accents or noisy rooms.", "~1.0 GB",
                                    "sherpa-onnx-whisper-large-v3", 1068482488, 2600000000, true);
    return s;
}
// Holds copies of the six specs in the order given here. A model left out of this list is not
// found by title() or recommendedModel, even if it has its own accessor.
const std::vector<ModelSpec>& ModelSpec::catalog() {
    static const std::vector<ModelSpec> all = {parakeetV2(), parakeetV3(), senseVoiceSmall(),
                                               whisperTurbo(), whisperBase(), whisperLargeV3()};
    return all;
}

const std::vector<SpeechLanguage>& allSpeechLanguages() {
    static const std::vector<SpeechLanguage> all = [] {
        std::vector<SpeechLanguage> v;
        for (auto& row : kLanguages) v.push_back(row.language);
        return v;
    }();
    return all;
}

// A language without a row reads as "auto", the same code as multilingual, so it would come back
// from speechLanguage as multilingual.
std::string_view rawValue(SpeechLanguage language) {
    for (auto& row : kLanguages)
        if (row.language == language) return row.code;
    return "auto";
}

// The match is exact and case-sensitive: "en" is found, "EN" and "en-US" are not.
// speechLanguageFromLocale lowers and splits an identifier before it asks here.
std::optional<SpeechLanguage> speechLanguage(std::string_view raw) {
    for (auto& row : kLanguages)
        if (row.code == raw) return row.language;
    return std::nullopt;
}

std::string_view displayName(SpeechLanguage language) {
    for (auto& row : kLanguages)
        if (row.language == language) return row.name;
    return "";
}

// Languages without a case of their own, such as Thai, Arabic and multilingual, keep Whisper
// Turbo. The groups must stay in step with recommendationPitch, whose sentences name the model
// picked here.
ModelSpec recommendedModel(SpeechLanguage language) {
    using L = SpeechLanguage;
    const ModelSpec* picked = &ModelSpec::whisperTurbo();
    switch (language) {
        case L::english: picked = &ModelSpec::parakeetV2(); break;
        case L::mandarin: case L::cantonese: case L::japanese: case L::korean: picked = &ModelSpec::senseVoiceSmall(); break;
        case L::spanish: case L::french: case L::german: case L::italian: case L::portuguese: case L::dutch:
        case L::polish: case L::russian: case L::ukrainian: case L::swedish: picked = &ModelSpec::parakeetV3(); break;
        default: break;
    }
    // Looks the pick up by id so that the answer is a catalogue entry. Parakeet v2 is the fallback
    // should a picked model be dropped from the catalogue.
    for (auto& spec : ModelSpec::catalog())
        if (spec.id == picked->id) return spec;
    return ModelSpec::parakeetV2();
}

// Accepts "_" or "-" as separator and any case. "pt_BR" becomes "pt-br", whose first part "pt"
// gives Portuguese. An empty or unknown identifier gives multilingual.
SpeechLanguage speechLanguageFromLocale(std::string_view identifier) {
    std::string id(identifier);
    for (auto& c : id) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '_') c = '-';
    }
    // Has to run before the first part is looked at: "zh_Hant_HK" becomes "zh-hant-hk" and is
    // Cantonese here, while its first part "zh" alone would give Mandarin. "zh-TW" matches no
    // prefix and does become Mandarin.
    for (const char* prefix : {"yue", "zh-hk", "zh-hant-hk", "zh-mo"})
        if (id.rfind(prefix, 0) == 0) return SpeechLanguage::cantonese;
    std::string first;
    std::size_t start = 0;
    // Finds the first non-empty part, skipping leading separators. If there is none, `first` stays
    // empty and matches no code.
    while (start <= id.size()) {
        auto end = id.find('-', start);
        if (end == std::string::npos) end = id.size();
        if (end > start) {
            first = id.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    // "iw" is the older code for Hebrew, which some systems still report; the table knows "he".
    if (first == "iw") return SpeechLanguage::hebrew;
    if (first == "auto") return SpeechLanguage::multilingual;
    if (auto l = speechLanguage(first); l && first != "yue") return *l;
    return SpeechLanguage::multilingual;
}

// Tries the most exact name first: the catalogue entry with the same folder name, then the default
// model when no folder is set, and last the kind of model found. A renamed Whisper folder is
// therefore still titled "Whisper".
std::string LocalModel::title() const {
    auto path = resolvedFolder();
    auto kind = LocalModelCache::inspect(path).kind;
    if (kind == LocalModelKind::unknown) return "Not installed";
    std::string last = std::filesystem::path(path).filename().string();
    // A path with a trailing slash has an empty filename, so for "/models/x/" the name "x" comes
    // from the parent path.
    if (last.empty()) last = std::filesystem::path(path).parent_path().filename().string();
    for (auto& spec : ModelSpec::catalog())
        if (spec.folderName == last) return spec.displayName;
    if (folder.empty()) return ModelSpec::parakeetV2().displayName;
    switch (kind) {
        case LocalModelKind::nemoTransducer: return "Parakeet";
        case LocalModelKind::transducer: return "Transducer";
        case LocalModelKind::whisper: return "Whisper";
        case LocalModelKind::senseVoice: return "SenseVoice";
        case LocalModelKind::paraformer: return "Paraformer";
        default: return "Not installed";
    }
}

// Keep the groups equal to those in recommendedModel. Multilingual has a sentence of its own,
// though it shares Whisper Turbo with the default group.
std::string_view recommendationPitch(SpeechLanguage language) {
    using L = SpeechLanguage;
    switch (language) {
    case L::english: return "Fastest and sharpest local accuracy for English with built-in punctuation.";
    case L::mandarin:
    case L::cantonese:
    case L::japanese:
    case L::korean:
        return "15x faster than Whisper for Chinese, Cantonese, Japanese, Korean, and mixed English (only 158 MB).";
    case L::spanish:
    case L::french:
    case L::german:
    case L::italian:
    case L::portuguese:
    case L::dutch:
    case L::polish:
    case L::russian:
    case L::ukrainian:
    case L::swedish: return "NVIDIA Parakeet v3 covers 25 European languages natively at transducer speed.";
    case L::multilingual: return "Whisper Turbo automatically detects 99 languages on-device with high accuracy.";
    default: return "Whisper Turbo delivers strong 99-language accuracy plus optional Translate to English.";
    }
}

}  // namespace speech
