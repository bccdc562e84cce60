/*
 * Works out what the voice tools window shows and allows, apart from any widget: search, word
 * counts, labels, which controls are enabled, the model catalogue, and edits to writing modes and
 * their scripts. Most functions map plain input to a value or a struct of display state. Those
 * that change something take the options or the scripts by reference, and the mode functions save
 * through a callback the caller supplies. Scripts live in a map keyed by mode id, apart from the
 * modes themselves.
 */
#include "voice/VoiceToolsRules.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "speech/StreamingModel.h"

namespace voice {

// An index outside the labels falls back to the first page, so a bad link still opens something.
int shownSection(int section) { return section >= 0 && section < static_cast<int>(kSectionLabels.size()) ? section : 0; }

std::string plainText(const Entry& entry) { return speech::Cue::render(entry.cues, "txt"); }

namespace {

// The UTF-16 text of `text` under full case folding; invalid bytes become U+FFFD.
std::u16string foldedForSearch(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first call has no buffer and just measures: ICU stores the needed length and sets an
    // overflow status. That status must be reset before the second call, because ICU functions
    // return at once when handed a failed one.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string wide(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), length, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) return wide;
    status = U_ZERO_ERROR;
    // Folding is measured separately since it can change the length: "ß" becomes "ss".
    int32_t folded = u_strFoldCase(nullptr, 0, wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
    std::u16string out(static_cast<std::size_t>(folded), u'\0');
    status = U_ZERO_ERROR;
    u_strFoldCase(out.data(), folded, wide.data(), length, U_FOLD_CASE_DEFAULT, &status);
    // If folding fails, the unfolded text is returned, so the search still works but minds case.
    return U_FAILURE(status) ? wide : out;
}

}  // namespace

// Both sides are folded alike, so "STRASSE" finds "Straße". An empty search matches everything.
bool containsFolded(std::string_view text, std::string_view search) {
    if (search.empty()) return true;
    return foldedForSearch(text).find(foldedForSearch(search)) != std::u16string::npos;
}

bool entryMatches(const Entry& entry, std::string_view search) {
    if (search.empty()) return true;
    return containsFolded(plainText(entry), search) || containsFolded(entry.title, search);
}

// Keeps the order of the entries. The pointers lead into the caller's storage and last only as
// long as it stays unchanged.
std::vector<const Entry*> matchingEntries(std::span<const Entry> entries, std::string_view search) {
    std::vector<const Entry*> out;
    for (auto& entry : entries)
        if (entryMatches(entry, search)) out.push_back(&entry);
    return out;
}

// A word starts at each step from white space to anything else, so "a  b" counts 2 despite the
// double space. White space is Unicode's, which includes the no-break space. Text written without
// spaces, as Chinese often is, counts as one word.
std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        // Advances i past the whole character. Malformed bytes give a negative value, which counts
        // as part of a word.
        U8_NEXT(bytes, i, length, c);
        bool space = c >= 0 && u_isUWhiteSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

std::size_t historyWords(std::span<const Entry> entries) {
    std::size_t words = 0;
    for (auto& entry : entries) words += wordCount(plainText(entry));
    return words;
}

std::string historySummary(std::size_t entries, std::size_t words) {
    return std::to_string(entries) + " entries, " + std::to_string(words) + " words";
}

std::string retentionLabel(std::int64_t days) { return days == 1 ? "1 day" : std::to_string(days) + " days"; }

// No index means the stored number of days is not among the offered choices.
std::optional<std::size_t> retentionIndex(std::int64_t days) {
    auto it = std::ranges::find(kRetentionDays, days);
    if (it == kRetentionDays.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kRetentionDays.begin());
}

// Labelling speakers needs both the segmentation and the embedding model; without labelling
// neither matters.
bool canStartFileJob(const FileJobState& state) {
    if (state.busy || !state.modelReady) return false;
    return !state.speakers || (!state.segmentation.empty() && !state.embedding.empty());
}

std::optional<std::vector<std::filesystem::path>> acceptDrop(const FileJobState& state, std::span<const DroppedItem> items) {
    if (!canStartFileJob(state) || items.empty()) return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (auto& item : items) {
        // One item without a path refuses the whole drop, so a job never starts with part of what
        // was dropped.
        if (!item) return std::nullopt;
        files.push_back(*item);
    }
    return files;
}

std::string modelFileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool showsLanguageField(speech::LocalModelKind kind, bool ready) {
    return ready && (kind == speech::LocalModelKind::whisper || kind == speech::LocalModelKind::senseVoice);
}

bool showsTranslateSwitch(speech::LocalModelKind kind, bool ready) {
    return ready && kind == speech::LocalModelKind::whisper;
}

std::optional<std::size_t> placementIndex(const std::string& placement) {
    for (std::size_t i = 0; i < kIndicatorPlacements.size(); ++i)
        if (placement == kIndicatorPlacements[i]) return i;
    return std::nullopt;
}

DictationControls dictationControls(const DictationInput& input) {
    DictationControls out;
    out.liveEnabled = !input.sendAudio;
    out.folderShown = !input.modelFolder.empty();
    out.languageShown = showsLanguageField(input.kind, input.modelReady);
    out.translateShown = showsTranslateSwitch(input.kind, input.modelReady);
    if (input.streaming) {
        std::filesystem::path folder(*input.streaming);
        // With a trailing slash the last component is empty, so the parent is used:
        // "/models/small/" and "/models/small" both show "small".
        out.streamingName = (folder.has_filename() ? folder : folder.parent_path()).filename().string();
        // A path whose every component is empty ("/") still needs a name to show.
        if (out.streamingName.empty()) out.streamingName = *input.streaming;
    }
    return out;
}

std::optional<speech::LocalModel> modelForFolder(const std::filesystem::path& folder) {
    speech::LocalModel model{folder.string(), "", false};
    // The folder's cache entry is dropped before ready() is asked, as its contents may have
    // changed since it was last looked at.
    speech::LocalModelCache::remove(model.folder);
    if (model.folder.empty() || !model.ready()) return std::nullopt;
    return model;
}

// Works on its own copy of the options: the caller's are untouched, and nothing is returned for a
// folder that is not ready.
std::optional<dictation::VoiceOptions> optionsWithStreaming(dictation::VoiceOptions options,
                                                            const std::filesystem::path& folder) {
    if (!speech::StreamingModel{folder.string()}.ready()) return std::nullopt;
    options.streaming = folder.string();
    return options;
}

namespace {
// One MB here is 1048576 bytes, rounded to a whole number: 157286400 bytes print as "150 MB".
std::string catalogueMegabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}
}  // namespace

// One lambda builds the suggested row and the list rows, so the recommended model appears in both
// places in the same state.
CatalogueView modelCatalogue(const CatalogueInput& input) {
    using Kind = speech::DownloaderState::Kind;
    bool busy = input.state.kind == Kind::downloading || input.state.kind == Kind::extracting;
    auto recommended = speech::recommendedModel(input.language);
    auto row = [&](const speech::ModelSpec& spec) {
        CatalogueRow r;
        r.spec = spec;
        r.recommended = spec.id == recommended.id;
        r.details = spec.languageSummary + " (" + spec.sizeLabel + ")";
        bool installed = input.installed && input.installed(spec);
        // The order of these tests decides: a model being installed shows that even if it is also
        // active, and an active one is not offered for use or removal. While one model is being
        // fetched, the download buttons of the others are disabled.
        if (busy && input.activeSpec.id == spec.id)
            r.action = CatalogueAction::installing;
        else if (input.active && input.active(spec))
            r.action = CatalogueAction::active;
        else if (installed) {
            r.action = CatalogueAction::use;
            r.removeHelp = "Remove " + spec.displayName + " from this computer";
        } else {
            r.action = CatalogueAction::download;
            r.enabled = !busy;
        }
        return r;
    };
    CatalogueView view;
    view.suggestedHeading = "Suggested for " + std::string(speech::displayName(input.language));
    view.suggested = row(recommended);
    view.pitch = std::string(speech::recommendationPitch(input.language));
    if (input.state.kind == Kind::failed) view.failure = input.state.text;
    if (input.state.kind == Kind::downloading) {
        view.banner = CatalogueView::Banner::downloading;
        auto total = input.state.totalBytes;
        // An unknown total gives 0 and avoids dividing by zero. 50 of 200 bytes give 0.25, and a
        // count beyond the total stays at 1.
        view.fraction = total < 1 ? 0.0
                                  : std::min(1.0, static_cast<double>(input.state.writtenBytes) / static_cast<double>(total));
        view.bannerText = "Downloading " + input.activeSpec.displayName + ": " +
                          catalogueMegabytes(input.state.writtenBytes) + " / " + catalogueMegabytes(std::max<std::int64_t>(0, total));
    } else if (input.state.kind == Kind::extracting) {
        view.banner = CatalogueView::Banner::extracting;
        view.bannerText = "Extracting " + input.activeSpec.displayName + "…";
    }
    const auto& catalog = speech::ModelSpec::catalog();
    view.groupTitle = "All local models (" + std::to_string(catalog.size()) + ")";
    for (const auto& spec : catalog) view.rows.push_back(row(spec));
    return view;
}

// Saves twice on purpose-built steps: the mode is in the saved list before the selection names it,
// so no saved state selects a mode that is missing.
void addMode(dictation::VoiceOptions& options, const std::function<void(const dictation::VoiceOptions&)>& save) {
    dictation::WritingMode mode;
    options.modes.push_back(mode);
    save(options);
    options.selected = mode.id;
    save(options);
}

bool canRemoveMode(const std::string& id) { return id != "default"; }

// The reverse of adding: the selection moves to the default mode and is saved before the mode
// goes. Its scripts are not touched here; forgetScripts() drops them.
void removeMode(dictation::VoiceOptions& options, const std::string& id,
                const std::function<void(const dictation::VoiceOptions&)>& save) {
    if (!canRemoveMode(id)) return;
    if (options.selected == id) {
        options.selected = "default";
        save(options);
    }
    std::erase_if(options.modes, [&id](const dictation::WritingMode& m) { return m.id == id; });
    save(options);
}

// An empty source counts as no script, which is why removeScript() can clear the text and leave
// the map entry.
bool hasScript(const ModeScripts& scripts, const std::string& id, bool before) {
    auto it = scripts.find(id);
    return it != scripts.end() && !(before ? it->second.before : it->second.after).empty();
}

// Creates the mode's map entry when there is none and replaces an earlier script on the same side;
// the other side is kept.
void enableScript(ModeScripts& scripts, const std::string& id, bool before, std::string source) {
    auto& filters = scripts[id];
    (before ? filters.before : filters.after) = std::move(source);
}

void removeScript(ModeScripts& scripts, const std::string& id, bool before) {
    auto it = scripts.find(id);
    if (it != scripts.end()) (before ? it->second.before : it->second.after).clear();
}

void forgetScripts(ModeScripts& scripts, const std::string& id) { scripts.erase(id); }

bool showsEditingOffNote(const dictation::WritingMode& mode, bool sendText) {
    return !mode.instructions.empty() && !sendText;
}

ProviderControls providerControls(const ProviderInput& input) {
    ProviderControls c;
    // The server settings are locked while audio or text is being sent, so the destination cannot
    // change under active sending.
    c.serverEnabled = !(input.sendAudio || input.sendText);
    c.sendingEnabled = input.addressAcceptable;
    c.addressWarning = !input.addressAcceptable;
    c.chatShown = !input.deepgram;
    // The reassurance only while it holds: after a failed write the key is not stored at all.
    c.note = input.keySaveFailed ? std::string(kKeyNotSaved) + " Turn off sending to edit server settings."
                                 : "API keys are stored in the desktop's secret store. Turn off sending to edit server settings.";
    return c;
}

// Fractions are cut, not rounded: 75.9 gives "1:15". There is no hours field, so 3725 gives
// "62:05". Negative and non-finite times show "0:00".
std::string cueStartText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The cap keeps the conversion within the range of long long; converting a larger double would
    // be undefined.
    auto whole = static_cast<long long>(std::trunc(std::min(seconds, 1e15)));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Indexes count from 0 and the stepper from 1, so index 2 shows as 3, as far as the limits allow.
int speakerStepperValue(int index) { return std::clamp(index + 1, kSpeakerMin, kSpeakerMax); }

// Clamps before subtracting, so a value outside the stepper's limits still gives the index of the
// nearest permitted speaker.
int speakerIndexFor(int value) { return std::clamp(value, kSpeakerMin, kSpeakerMax) - 1; }

std::string speakerLabel(int index) { return "Speaker " + std::to_string(speakerStepperValue(index)); }

}  // namespace voice
