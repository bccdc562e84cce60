// The voice tools window's rules without widgets: sections, history search and counts,
// retention, the file job's start rule and drops, modes, the provider's controls and the editor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "voice/VoiceToolsRules.h"

namespace {

using voice::Entry;

// Builds an entry under a new id, so two transcripts with the same title and text can still be
// told apart. The zero and the false are fixed because no rule tested with these entries depends
// on them.
Entry transcript(std::string title, std::vector<speech::Cue> cues) {
    return {voice::newEntryId(), 0, std::move(title), std::move(cues), false};
}

// An out-of-range number falls back to section 0 and is not clamped to the nearest one: 5 gives 0,
// not 4, and so do -1 and 1000.
TEST(VoiceToolsRules, AnyNumberOutsideTheFiveSectionsShowsDictation) {
    for (auto [stored, shown] : std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {4, 4}, {5, 0}, {-1, 0}, {1000, 0}})
        EXPECT_EQ(voice::shownSection(stored), shown) << stored;
}

TEST(VoiceToolsRules, SearchIsLiteralCaseFoldedContainmentOverTextAndTitle) {
    // The cases below name these entries by position, so their order matters. The second cue of
    // the first entry has speaker index 1, which is rendered as "Speaker 2", and only the second
    // entry contains two spaces in a row.
    std::vector<Entry> history{
        transcript("Weekly sync", {{0, 1, "hello there", std::nullopt}, {1, 2, "hi", 1}}),
        transcript("Straße plan", {{0, 1, "two  spaces (a+b)*", std::nullopt}}),
        transcript("Café", {{0, 1, "nothing here", std::nullopt}}),
    };
    struct Case {
        std::string search;
        // Positions in the history, in history order. The comparison is of whole vectors, so a
        // right set in the wrong order fails too.
        std::vector<std::size_t> found;
    };
    const std::vector<Case> cases{
        {"", {0, 1, 2}},
        {"SPEAKER 2", {0}},          // the label is part of the searched text
        {"weekly", {0}},             // a title word absent from the transcript
        {"STRASSE", {1}},            // full case folding: ß folds to ss
        {"  ", {1}},                 // spaces are not an empty search
        {" ", {0, 1, 2}},            // one space occurs in every text
        {"(a+b)*", {1}},             // regex characters are literal
        {"hello hi", {}},            // not split into words
        {"\xCC\x81", {}},            // a lone combining acute: "Café" is stored precomposed
        {"CAFÉ", {2}},
    };
    for (auto& c : cases) {
        std::vector<std::size_t> found;
        // The matches are pointers into the history itself, so subtracting the start of the vector
        // gives the position. This holds only while matchingEntries returns the caller's own
        // elements and not copies, and while the vector is not resized.
        for (auto* e : voice::matchingEntries(history, c.search)) found.push_back(static_cast<std::size_t>(e - history.data()));
        EXPECT_EQ(found, c.found) << '"' << c.search << '"';
    }
}

// Words are counted in the text as it is rendered, speaker labels included, while titles are left
// out.
TEST(VoiceToolsRules, WordsAreCountedOverTheWholeHistoryAtWhitespace) {
    EXPECT_EQ(voice::wordCount(""), 0u);
    EXPECT_EQ(voice::wordCount(" \t\n "), 0u);
    EXPECT_EQ(voice::wordCount("a\tb\nc  d"), 4u);
    EXPECT_EQ(voice::wordCount("a\u00a0b\u2003c"), 3u);  // no-break and em spaces separate too
    std::vector<Entry> history{transcript("t", {{0, 1, "hi", 1}}),  // "Speaker 2: hi"
                               transcript("u", {{0, 1, "one two", std::nullopt}, {1, 2, "   ", std::nullopt}})};
    // "Speaker 2: hi" gives three words and "one two" gives two. The cue of blanks gives none, and
    // neither do the titles "t" and "u", hence 5.
    EXPECT_EQ(voice::historyWords(history), 5u);
    EXPECT_EQ(voice::historySummary(0, 0), "0 entries, 0 words");
    // The summary has no singular form: one entry still reads "1 entries".
    EXPECT_EQ(voice::historySummary(1, 1), "1 entries, 1 words");
}

// The stored number of days can be one that the choices do not offer, so the index is optional and
// its absence means that no choice is selected.
TEST(VoiceToolsRules, RetentionOffersFiveChoicesAndNoneForAnEditedValue) {
    std::vector<std::string> labels;
    for (auto days : voice::kRetentionDays) labels.push_back(voice::retentionLabel(days));
    EXPECT_EQ(labels, (std::vector<std::string>{"1 day", "7 days", "30 days", "90 days", "365 days"}));
    // The choices are 1, 7, 30, 90 and 365 days, so 30 is at position 2.
    EXPECT_EQ(voice::retentionIndex(30), 2u);
    // A value between or beyond the choices is not rounded to a neighbour: 2 does not become 1
    // day, and 366 does not become 365.
    for (std::int64_t odd : {0, -1, 2, 366}) EXPECT_FALSE(voice::retentionIndex(odd)) << odd;
}

// The two speaker model paths count only while the speakers switch is on, and then both are
// needed. A running job or a model that is not ready refuses the start whatever the other fields
// hold.
TEST(VoiceToolsRules, AFileJobStartsOnlyWithAReadyModelAndBothSpeakerModels) {
    struct Case {
        voice::FileJobState state;
        bool starts;
    };
    // Fields that a case leaves out keep their defaults, so each case shows only what decides it.
    const std::vector<Case> cases{
        {{.busy = false, .modelReady = true}, true},
        {{.busy = true, .modelReady = true}, false},
        {{.busy = false, .modelReady = false}, false},
        {{.modelReady = true, .speakers = true, .segmentation = "seg.onnx"}, false},
        {{.modelReady = true, .speakers = true, .embedding = "emb.onnx"}, false},
        {{.modelReady = true, .speakers = true, .segmentation = "s", .embedding = "e"}, true},
        // The switch off again: the one path set no longer matters.
        {{.modelReady = true, .speakers = false, .segmentation = "seg.onnx"}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(voice::canStartFileJob(cases[i].state), cases[i].starts) << i;
}

// Acceptance gives back all the paths in the order they were dropped, and refusal gives nothing,
// so a caller has no partial list to handle.
TEST(VoiceToolsRules, ADropIsTakenWholeOrRefused) {
    voice::FileJobState ready{.modelReady = true};
    std::vector<voice::DroppedItem> files{std::filesystem::path("/a.wav"), std::filesystem::path("/b.mp4")};
    EXPECT_EQ(voice::acceptDrop(ready, files), (std::vector<std::filesystem::path>{"/a.wav", "/b.mp4"}));
    // An item without a path stands for something that is not a usable file. One such item refuses
    // the whole drop, although /a.wav beside it would be accepted alone.
    std::vector<voice::DroppedItem> withLink{std::filesystem::path("/a.wav"), std::nullopt};
    EXPECT_FALSE(voice::acceptDrop(ready, withLink));
    EXPECT_FALSE(voice::acceptDrop(ready, std::vector<voice::DroppedItem>{}));
    // A drop follows the same readiness rule as the start of a job: files that were accepted above
    // are refused while a job runs or the model is not ready.
    EXPECT_FALSE(voice::acceptDrop({.busy = true, .modelReady = true}, files));
    EXPECT_FALSE(voice::acceptDrop({.modelReady = false}, files));
    EXPECT_EQ(voice::modelFileName("/models/seg/model.onnx"), "model.onnx");
    EXPECT_EQ(voice::modelFileName(""), "");
}

// Both controls depend on the model's kind and on its being ready. The translate switch is the
// narrower one: SenseVoice gets the language field but no switch.
TEST(VoiceToolsRules, TheLanguageFieldIsOnlyForAReadyWhisperOrSenseVoiceModel) {
    using K = speech::LocalModelKind;
    for (auto kind : {K::nemoTransducer, K::transducer, K::whisper, K::senseVoice, K::paraformer, K::unknown}) {
        bool hint = kind == K::whisper || kind == K::senseVoice;
        EXPECT_EQ(voice::showsLanguageField(kind, true), hint);
        EXPECT_FALSE(voice::showsLanguageField(kind, false));
        EXPECT_EQ(voice::showsTranslateSwitch(kind, true), kind == K::whisper);
    }
}

// The mode is stored first and selected second, so a saved document does not name a default mode
// that is missing from its own list.
TEST(VoiceToolsRules, ANewModeSavesTwiceAndBecomesTheDefault) {
    dictation::VoiceOptions options;
    std::vector<dictation::VoiceOptions> saved;
    // The callback copies the options at each save. Without the copies only the final state could
    // be checked, and the order of the two saves would be lost.
    voice::addMode(options, [&](const dictation::VoiceOptions& o) { saved.push_back(o); });
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(options.modes.size(), 2u);
    // At the first save the list already holds both modes while the old default is still selected.
    // The second save moves the selection to the new mode.
    EXPECT_EQ(saved[0].selected, "default");
    EXPECT_EQ(saved[0].modes.size(), 2u);
    EXPECT_EQ(saved[1].selected, options.modes.back().id);
    EXPECT_EQ(options.modes.back().name, "Custom mode");
}

// When the selected mode is removed, the selection has to return to the built-in one, or the
// options would point at a mode that is gone.
TEST(VoiceToolsRules, RemovingTheDefaultModeFallsBackFirstAndTheBuiltInModeStays) {
    dictation::VoiceOptions options;
    int saves = 0;
    auto save = [&](const dictation::VoiceOptions&) { ++saves; };
    voice::addMode(options, save);
    std::string added = options.selected;
    // Adding the mode has already called save, so the count restarts here and the last check sees
    // only the attempt to remove the built-in mode.
    saves = 0;
    std::vector<std::string> selectedAtSave;
    voice::removeMode(options, added, [&](const dictation::VoiceOptions& o) { selectedAtSave.push_back(o.selected); });
    // Two saves, and the first already shows "default": the selection has moved before anything is
    // written.
    EXPECT_EQ(selectedAtSave, (std::vector<std::string>{"default", "default"}));
    EXPECT_EQ(options.modes.size(), 1u);
    // Removing the built-in mode is refused without a save, so the list keeps at least this one
    // mode.
    voice::removeMode(options, "default", save);
    EXPECT_EQ(options.modes.size(), 1u);
    EXPECT_EQ(saves, 0);
}

// The four results have separate causes: either sending switch locks the server fields, an
// unacceptable address disables sending and raises the warning, and Deepgram hides the chat part.
TEST(VoiceToolsRules, TheProviderControlsFollowSendingTheAddressAndTheKeysFate) {
    struct Case {
        voice::ProviderInput in;
        bool server, sending, warning, chat;
    };
    const std::vector<Case> cases{
        {{}, true, true, false, true},
        {{.sendAudio = true}, false, true, false, true},
        {{.sendText = true}, false, true, false, true},
        {{.addressAcceptable = false}, true, false, true, true},
        // Switches on in a hand-edited document with a bad address: everything off but clearing.
        {{.sendAudio = true, .addressAcceptable = false}, false, false, true, true},
        {{.deepgram = true}, true, true, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto c = voice::providerControls(cases[i].in);
        EXPECT_EQ(c.serverEnabled, cases[i].server) << i;
        EXPECT_EQ(c.sendingEnabled, cases[i].sending) << i;
        EXPECT_EQ(c.addressWarning, cases[i].warning) << i;
        EXPECT_EQ(c.chatShown, cases[i].chat) << i;
    }
    EXPECT_EQ(voice::providerControls({}).note.find(voice::kKeyNotSaved), std::string::npos);
    // Position 0 means that the note opens with the sentence about the unsaved key; merely
    // containing it later would not pass.
    EXPECT_EQ(voice::providerControls({.keySaveFailed = true}).note.find(voice::kKeyNotSaved), 0u);
}

// Speakers are stored from 0 and shown from 1, so the conversions in both directions have to
// agree.
TEST(VoiceToolsRules, TheEditorShowsMinutesAndSecondsAndStepsSpeakersOneToAHundred) {
    // Seconds are cut, not rounded, so 5.99 stays 0:05. Minutes run past the hour: 4503 is 75
    // times 60 plus 3, shown as 75:03. A negative start is shown as 0:00.
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0, "0:00"}, {5, "0:05"}, {5.99, "0:05"}, {75, "1:15"}, {4503, "75:03"}, {-3, "0:00"}})
        EXPECT_EQ(voice::cueStartText(seconds), text) << seconds;
    EXPECT_EQ(voice::speakerStepperValue(0), 1);
    EXPECT_EQ(voice::speakerLabel(1), "Speaker 2");
    // The stepper's value is reduced by one and kept between 0 and 99: 3 gives 2, 0 gives 0
    // instead of -1, and 101 gives 99.
    EXPECT_EQ(voice::speakerIndexFor(3), 2);
    EXPECT_EQ(voice::speakerIndexFor(0), 0);
    EXPECT_EQ(voice::speakerIndexFor(101), 99);
}

namespace fs = std::filesystem;

// Sending audio to the provider turns the live control off even when live is stored as on. The
// model folder is shown as soon as one is stored, while the language and translate controls also
// wait for the model to be ready.
TEST(VoiceToolsRules, TheDictationSectionFollowsTheProviderTheModelAndTheStreamingFolder) {
    using K = speech::LocalModelKind;
    struct Case {
        voice::DictationInput in;
        bool live, folder, language, translate;
        std::string streaming;
    };
    // The last two cases differ by a trailing slash. The standard path's filename is empty after
    // one, so the name has to be taken from the last component that has text.
    const std::vector<Case> cases{
        {{}, true, false, false, false, ""},  // nothing stored
        {{.live = true, .sendAudio = true}, false, false, false, false, ""},
        {{.modelFolder = "/m/whisper", .kind = K::whisper, .modelReady = true}, true, true, true, true, ""},
        {{.kind = K::senseVoice, .modelReady = true}, true, false, true, false, ""},
        {{.modelFolder = "/m/w", .kind = K::whisper, .modelReady = false}, true, true, false, false, ""},
        {{.kind = K::nemoTransducer, .modelReady = true}, true, false, false, false, ""},
        {{.streaming = "/m/zipformer-streaming"}, true, false, false, false, "zipformer-streaming"},
        {{.streaming = "/m/zipformer/"}, true, false, false, false, "zipformer"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto c = voice::dictationControls(cases[i].in);
        EXPECT_EQ(c.liveEnabled, cases[i].live) << i;
        EXPECT_EQ(c.folderShown, cases[i].folder) << i;
        EXPECT_EQ(c.languageShown, cases[i].language) << i;
        EXPECT_EQ(c.translateShown, cases[i].translate) << i;
        EXPECT_EQ(c.streamingName, cases[i].streaming) << i;
    }
    EXPECT_EQ(voice::placementIndex("Bottom"), 0u);
    EXPECT_EQ(voice::placementIndex("Top"), 2u);
    // Placement names match exactly, case included. An unknown name gives no index and does not
    // fall back to the first placement.
    EXPECT_FALSE(voice::placementIndex("bottom"));
}

// Each test gets its own temporary root, which is deleted afterwards. The error code keeps a
// failed deletion from throwing out of the destructor.
struct ModelFolders : ::testing::Test {
    ~ModelFolders() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Writes the files into a named folder under the root and returns its path. A second call with
    // the same name adds to the folder and keeps its other files, which is how a test completes a
    // model in steps.
    fs::path folder(const std::string& name, std::vector<std::pair<std::string, std::string>> files) {
        fs::create_directories(root / name);
        for (auto& [file, text] : files) std::ofstream(root / name / file) << text;
        return root / name;
    }
    fs::path root = base::makePrivateTempDirectory("larkspin-model-folders");
};

// A folder is judged by its contents at the moment of the call, so an earlier refusal must not be
// remembered.
TEST_F(ModelFolders, ACustomFolderIsCheckedAfreshAndDropsTheLanguageAndTranslation) {
    auto whisper = folder("whisper-small", {{"encoder.onnx", "e"}});
    EXPECT_FALSE(voice::modelForFolder(whisper)) << "no decoder, no tokens";
    // The files arrive after the first look: the same folder is accepted when chosen again.
    folder("whisper-small", {{"decoder.onnx", "d"}, {"tokens.txt", "a 0\n"}});
    auto model = voice::modelForFolder(whisper);
    ASSERT_TRUE(model);
    // Only the path is taken from the folder. The empty language and the false translation are the
    // reset values, since settings made for another model may not suit this one.
    EXPECT_EQ(*model, (speech::LocalModel{whisper.string(), "", false}));
    // The tokens file has to have content; its presence alone is not enough.
    EXPECT_FALSE(voice::modelForFolder(folder("empty-tokens", {{"model.onnx", "m"}, {"tokens.txt", ""}})));
    EXPECT_FALSE(voice::modelForFolder(""));
}

TEST_F(ModelFolders, AStreamingFolderNeedsEveryPartAndTokensKeepingTheOtherOptions) {
    dictation::VoiceOptions options;
    options.live = true;
    // The order matters below: the part to drop is given by its position, and the tokens come last
    // so that they can be reached as the last element.
    const std::vector<std::pair<std::string, std::string>> full{
        {"encoder-epoch-99.onnx", "e"}, {"decoder-epoch-99.onnx", "d"}, {"joiner-epoch-99.onnx", "j"}, {"tokens.txt", "a 0\n"}};
    struct Case {
        const char* name;
        std::size_t drop;  // the part left out; full.size(): none
        bool emptyTokens;
        bool accepted;
    };
    for (auto c : {Case{"complete", full.size(), false, true}, Case{"no-joiner", 2, false, false},
                   Case{"empty-tokens", full.size(), true, false}}) {
        auto files = full;
        // Position 2 removes the joiner. The complete list's size is past the end, so nothing is
        // removed for it.
        if (c.drop < files.size()) files.erase(files.begin() + static_cast<std::ptrdiff_t>(c.drop));
        if (c.emptyTokens) files.back().second = "";
        auto chosen = voice::optionsWithStreaming(options, folder(c.name, files));
        ASSERT_EQ(chosen.has_value(), c.accepted) << c.name;
        if (!chosen) continue;
        EXPECT_EQ(chosen->streaming, (root / c.name).string());
        // The starting options have no streaming folder, so clearing the one just set should leave
        // the two equal. This also covers fields added to the options later, provided that their
        // equality compares them.
        chosen->streaming.reset();
        EXPECT_EQ(*chosen, options) << "every other option kept";
    }
}

TEST(VoiceToolsRules, TheCatalogueFollowsTheDownloaderState) {
    using Kind = speech::DownloaderState::Kind;
    using A = voice::CatalogueAction;
    const auto& turbo = speech::ModelSpec::whisperTurbo();
    const auto& v2 = speech::ModelSpec::parakeetV2();
    // Finds a model's row by id. A model that is not listed yields a default row, so a missing row
    // shows up as a wrong action and not as a crash.
    auto action = [](const voice::CatalogueView& v, const speech::ModelSpec& spec) {
        for (auto& r : v.rows)
            if (r.spec.id == spec.id) return r;
        return voice::CatalogueRow{};
    };
    // Parakeet V2 is installed and active, Whisper Turbo is installed only, and the others are
    // absent. Together they give the three idle actions: active, use and download.
    voice::CatalogueInput idle{.language = speech::SpeechLanguage::english,
                               .installed = [&](const auto& s) { return s.id == v2.id || s.id == turbo.id; },
                               .active = [&](const auto& s) { return s.id == v2.id; }};
    auto view = voice::modelCatalogue(idle);
    EXPECT_EQ(view.groupTitle, "All local models (6)");
    EXPECT_EQ(view.suggestedHeading, "Suggested for English");
    EXPECT_EQ(view.suggested.action, A::active);
    EXPECT_TRUE(view.suggested.removeHelp.empty()) << "the active model cannot be removed";
    EXPECT_EQ(action(view, turbo).action, A::use);
    EXPECT_EQ(action(view, turbo).removeHelp, "Remove " + turbo.displayName + " from this computer");
    EXPECT_EQ(action(view, speech::ModelSpec::whisperBase()).action, A::download);
    EXPECT_TRUE(action(view, speech::ModelSpec::whisperBase()).enabled);
    EXPECT_EQ(view.banner, voice::CatalogueView::Banner::none);

    // Only the language changes, so the new suggestion comes from it alone. Turbo is installed but
    // not active, so it is offered for use.
    auto multilingual = idle;
    multilingual.language = speech::SpeechLanguage::multilingual;
    view = voice::modelCatalogue(multilingual);
    EXPECT_EQ(view.suggested.spec.id, turbo.id);
    EXPECT_EQ(view.pitch, "Whisper Turbo automatically detects 99 languages on-device with high accuracy.");
    EXPECT_EQ(view.suggested.action, A::use);

    struct Case {
        speech::DownloaderState state;
        std::string banner;
        double fraction;
        std::string failure;
    };
    // Megabytes are 1048576 bytes, cut to whole numbers: 12582912 is 12 and 664797184 is 634. An
    // unknown total of 0 gives the fraction 0 without a division, and 900 of 100 bytes is held at
    // 1.
    const std::vector<Case> cases{
        {{Kind::downloading, 12582912, 664797184, ""}, "Downloading " + turbo.displayName + ": 12 MB / 634 MB",
         12582912.0 / 664797184.0, ""},
        {{Kind::downloading, 5, 0, ""}, "Downloading " + turbo.displayName + ": 0 MB / 0 MB", 0, ""},
        {{Kind::downloading, 900, 100, ""}, "Downloading " + turbo.displayName + ": 0 MB / 0 MB", 1, ""},
        {{Kind::extracting, 0, 0, ""}, "Extracting " + turbo.displayName + "…", 0, ""},
        {{Kind::failed, 0, 0, "Downloaded archive was empty or truncated."}, "", 0,
         "Downloaded archive was empty or truncated."},
    };
    for (const auto& c : cases) {
        auto busy = idle;
        // With nothing installed or active, the row's action depends on the downloader's state
        // alone.
        busy.installed = [](const auto&) { return false; };
        busy.active = [](const auto&) { return false; };
        busy.language = speech::SpeechLanguage::hindi;  // recommends Whisper Turbo
        busy.state = c.state;
        busy.activeSpec = turbo;
        view = voice::modelCatalogue(busy);
        SCOPED_TRACE(c.banner + c.failure);
        EXPECT_EQ(view.bannerText, c.banner);
        EXPECT_DOUBLE_EQ(view.fraction, c.fraction);
        EXPECT_EQ(view.failure, c.failure);
        // A failure ends the run: the suggested model goes back to download and the other rows are
        // enabled again, so the user can retry at once.
        bool running = c.state.kind != Kind::failed;
        EXPECT_EQ(view.suggested.action, running ? A::installing : A::download);
        EXPECT_EQ(action(view, v2).action, A::download);
        EXPECT_EQ(action(view, v2).enabled, !running) << "no second download while one runs";
    }
}

// Each mode has one script to run before and one to run after. Setting or removing one slot leaves
// the other as it was.
TEST(VoiceToolsRules, AModesScriptsFillAndEmptyOneSlotAtATimeAndGoWithTheMode) {
    voice::ModeScripts scripts;
    struct Step {
        std::function<void()> act;
        bool before, after;  // the mode's slots afterwards
    };
    const std::string id = "MODE";
    // The steps share one map, and each starts from what the previous one left, so they cannot be
    // reordered or run singly.
    const std::vector<Step> steps{
        {[&] { voice::enableScript(scripts, id, true, "tr a-z A-Z"); }, true, false},
        {[&] { voice::enableScript(scripts, id, true, "rev"); }, true, false},  // replaces the first
        {[&] { voice::enableScript(scripts, id, false, "cat"); }, true, true},
        {[&] { voice::removeScript(scripts, id, true); }, false, true},
        {[&] { voice::removeScript(scripts, "OTHER", false); }, false, true},
        {[&] { voice::forgetScripts(scripts, id); }, false, false},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        EXPECT_EQ(voice::hasScript(scripts, id, true), steps[i].before) << i;
        EXPECT_EQ(voice::hasScript(scripts, id, false), steps[i].after) << i;
        if (i == 2) {
            // Both slots are filled only at this step. Indexing the map adds an entry when the id
            // is absent, so it is done here, where the entry exists, and not after the scripts are
            // forgotten.
            EXPECT_EQ(scripts[id], (dictation::TextFilters{"rev", "cat"}));
        }
    }
    // Forgetting removes the mode's entry itself. Two empty slots left under the id would fail
    // here.
    EXPECT_TRUE(scripts.empty());
    EXPECT_FALSE(scripts.contains("OTHER")) << "removing from a mode without scripts adds nothing";

    dictation::WritingMode mode;
    // The note needs both conditions: the mode has instructions, and the second argument is false.
    // A mode without instructions loses nothing when editing is off.
    EXPECT_FALSE(voice::showsEditingOffNote(mode, false));
    mode.instructions = "Fix grammar";
    EXPECT_TRUE(voice::showsEditingOffNote(mode, false));
    EXPECT_FALSE(voice::showsEditingOffNote(mode, true));
}

}  // namespace
