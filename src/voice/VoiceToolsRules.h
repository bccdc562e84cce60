#pragma once
// The rules the voice tools window's sections follow, kept apart from the widgets so each can
// be checked on its own: which section shows, what is enabled or hidden, the history's search
// and counts, the retention choices, the editor's time and speaker numbers, and the modes'
// adding and removing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/VoiceOptions.h"
#include "speech/LocalModel.h"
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

// --- modes ---
// "New mode": appended and saved, then made the default and saved again.
void addMode(dictation::VoiceOptions& options, const std::function<void(const dictation::VoiceOptions&)>& save);
// "Remove mode": the default falls back to the built-in mode first; the built-in mode stays.
void removeMode(dictation::VoiceOptions& options, const std::string& id,
                const std::function<void(const dictation::VoiceOptions&)>& save);
bool canRemoveMode(const std::string& id);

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
