#pragma once
// The rules the voice tools window's sections follow, kept apart from the widgets so each can
// be checked on its own: which section shows, what is enabled or hidden, the history's search
// and counts, the retention choices, the editor's time and speaker numbers, and the modes'
// adding and removing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/ScriptFilter.h"
#include "dictation/VoiceOptions.h"
#include "speech/LocalModel.h"
#include "speech/ModelDownloader.h"
#include "voice/History.h"
#include "voice/ProviderKey.h"

namespace voice {

// --- the window ---
inline constexpr std::array<const char*, 5> kSectionLabels{"Dictation", "Modes", "Files", "History", "Providers"};
// The section a stored number shows: any number outside 0...4 shows dictation.
int shownSection(int section);

// --- history ---
// One line per non-blank cue, speakers labelled, no times.
std::string plainText(const Entry& entry);
// Whether `text` holds `search` as one piece, letter case folded (full Unicode case folding);
// `search` is taken literally, untrimmed.
bool containsFolded(std::string_view text, std::string_view search);
// Empty search: every entry; else those whose plain text or title contains it.
bool entryMatches(const Entry& entry, std::string_view search);
std::vector<const Entry*> matchingEntries(std::span<const Entry> entries, std::string_view search);
// Pieces between whitespace (spaces, tabs, line breaks, and Unicode's other white space).
std::size_t wordCount(std::string_view text);
std::size_t historyWords(std::span<const Entry> entries);
// "N entries, W words" (plural nouns for every count).
std::string historySummary(std::size_t entries, std::size_t words);

inline constexpr std::array<std::int64_t, 5> kRetentionDays{1, 7, 30, 90, 365};
std::string retentionLabel(std::int64_t days);
// The picker's row for a stored value; nothing for a value that is none of the choices.
std::optional<std::size_t> retentionIndex(std::int64_t days);

// --- files ---
struct FileJobState {
    bool busy = false;
    bool modelReady = false;
    bool speakers = false;  // "Label speakers"
    std::string segmentation;
    std::string embedding;
};
// Whether a file job may start: not busy, a ready model, and both speaker models when labelling.
bool canStartFileJob(const FileJobState& state);
// A dropped item: its path when it is a local file, nothing for any other URL.
using DroppedItem = std::optional<std::filesystem::path>;
// The files to transcribe, or nothing when the drop is refused: the start rule fails, the drop
// is empty or one item is not a local file.
std::optional<std::vector<std::filesystem::path>> acceptDrop(const FileJobState& state, std::span<const DroppedItem> items);
// The file name a model-file row shows (empty for an empty path).
std::string modelFileName(const std::string& path);

// --- dictation ---
// The "Language code" field shows only for a ready Whisper or SenseVoice model.
bool showsLanguageField(speech::LocalModelKind kind, bool ready);
bool showsTranslateSwitch(speech::LocalModelKind kind, bool ready);

// The indicator's choices, in picker order; each is stored as its own text.
inline constexpr std::array<const char*, 3> kIndicatorPlacements{"Bottom", "Center", "Top"};
// The picker's row for a stored text; nothing for a text none of the choices names.
std::optional<std::size_t> placementIndex(const std::string& placement);

inline constexpr const char* kModelFolderRefused =
    "Folder must contain a sherpa-onnx Parakeet, Whisper, SenseVoice, or Paraformer model and tokens.txt.";
inline constexpr const char* kStreamingFolderRefused = "Choose a folder with an online transducer and tokens.txt.";

struct DictationInput {
    bool live = false;
    bool sendAudio = false;  // recordings go to the cloud provider
    std::string modelFolder;  // empty: the built-in default model
    speech::LocalModelKind kind = speech::LocalModelKind::unknown;
    bool modelReady = false;
    std::optional<std::string> streaming;
};
struct DictationControls {
    bool liveEnabled = true;  // the preview switch keeps its value while disabled
    bool folderShown = false;  // the custom folder's path and "Use default"
    bool languageShown = false;
    bool translateShown = false;
    std::string streamingName;  // the streaming folder's last component; empty: none chosen
};
DictationControls dictationControls(const DictationInput& input);

// A chosen custom model folder: the model it makes (no language, no translation), or nothing
// when it holds no usable model. The folder is inspected afresh, so files added since the
// last look count.
std::optional<speech::LocalModel> modelForFolder(const std::filesystem::path& folder);
// A chosen streaming folder: the options that use it, or nothing when it lacks an encoder, a
// decoder, a joiner or a non-empty tokens.txt.
std::optional<dictation::VoiceOptions> optionsWithStreaming(dictation::VoiceOptions options,
                                                            const std::filesystem::path& folder);

// --- the model catalogue ---
enum class CatalogueAction { installing, active, use, download };
struct CatalogueRow {
    speech::ModelSpec spec;
    bool recommended = false;
    CatalogueAction action = CatalogueAction::download;
    bool enabled = true;    // "Download" waits while another model installs
    std::string details;    // "English (482 MB)"
    std::string removeHelp; // "Remove NAME from this computer" (installed, not active)
};
struct CatalogueInput {
    speech::DownloaderState state;
    speech::ModelSpec activeSpec;  // the one downloading or unpacking
    speech::SpeechLanguage language = speech::SpeechLanguage::english;
    std::function<bool(const speech::ModelSpec&)> installed, active;
};
struct CatalogueView {
    std::string suggestedHeading;  // "Suggested for English"
    CatalogueRow suggested;
    std::string pitch;
    std::string failure;  // a failed download's message
    enum class Banner { none, downloading, extracting } banner = Banner::none;
    double fraction = 0;  // downloading: written over total, within 0...1
    std::string bannerText;
    std::string groupTitle;  // "All local models (6)"
    std::vector<CatalogueRow> rows;
};
CatalogueView modelCatalogue(const CatalogueInput& input);

// --- modes ---
// "New mode": appended and saved, then made the default and saved again.
void addMode(dictation::VoiceOptions& options, const std::function<void(const dictation::VoiceOptions&)>& save);
// "Remove mode": the default falls back to the built-in mode first; the built-in mode stays.
void removeMode(dictation::VoiceOptions& options, const std::string& id,
                const std::function<void(const dictation::VoiceOptions&)>& save);
bool canRemoveMode(const std::string& id);

// A mode's own scripts, by mode id, kept for this launch only.
using ModeScripts = std::map<std::string, dictation::TextFilters>;
// Whether the slot holds a script ("Remove") or not ("Review script…").
bool hasScript(const ModeScripts& scripts, const std::string& id, bool before);
// "Enable for this mode": the slot takes the reviewed script; the other slot stays.
void enableScript(ModeScripts& scripts, const std::string& id, bool before, std::string source);
// "Remove": the slot empties; the other slot stays.
void removeScript(ModeScripts& scripts, const std::string& id, bool before);
// A removed mode's scripts go with it.
void forgetScripts(ModeScripts& scripts, const std::string& id);
// "Text editing is off in Providers.": instructions written, but no text goes to the provider.
bool showsEditingOffNote(const dictation::WritingMode& mode, bool sendText);
inline constexpr const char* kEditingOffNote = "Text editing is off in Providers.";

// --- providers ---
struct ProviderInput {
    bool sendAudio = false;
    bool sendText = false;
    bool addressAcceptable = true;
    bool deepgram = false;
    bool keySaveFailed = false;  // the last write of the key to the secret store failed
};
struct ProviderControls {
    bool serverEnabled = true;   // protocol, address, key and model fields
    bool sendingEnabled = true;  // both sending switches
    bool addressWarning = false; // "Use HTTPS or a local server."
    bool chatShown = true;       // "Editing model" and "Send text for modes with AI instructions"
    std::string note;
};
ProviderControls providerControls(const ProviderInput& input);
inline constexpr const char* kAddressWarning = "Use HTTPS or a local server.";

// --- transcript editor ---
// A cue's start as whole minutes and seconds: 4503 s is "75:03".
std::string cueStartText(double seconds);
inline constexpr int kSpeakerMin = 1;
inline constexpr int kSpeakerMax = 100;
// The stepper shows the index plus one; a value stores as value minus one, kept within 1...100.
int speakerStepperValue(int index);
int speakerIndexFor(int value);
std::string speakerLabel(int index);

}  // namespace voice
