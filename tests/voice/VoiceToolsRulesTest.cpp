// The voice tools window's rules without widgets: sections, history search and counts,
// retention, the file job's start rule and drops, modes, the provider's controls and the editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/VoiceToolsRules.h"

namespace {

using voice::Entry;

Entry transcript(std::string title, std::vector<speech::Cue> cues) {
    return {voice::newEntryId(), 0, std::move(title), std::move(cues), false};
}

TEST(VoiceToolsRules, AnyNumberOutsideTheFiveSectionsShowsDictation) {
    for (auto [stored, shown] : std::vector<std::pair<int, int>>{{0, 0}, {2, 2}, {4, 4}, {5, 0}, {-1, 0}, {1000, 0}})
        EXPECT_EQ(voice::shownSection(stored), shown) << stored;
}

TEST(VoiceToolsRules, SearchIsLiteralCaseFoldedContainmentOverTextAndTitle) {
    std::vector<Entry> history{
        transcript("Weekly sync", {{0, 1, "hello there", std::nullopt}, {1, 2, "hi", 1}}),
        transcript("Straße plan", {{0, 1, "two  spaces (a+b)*", std::nullopt}}),
        transcript("Café", {{0, 1, "nothing here", std::nullopt}}),
    };
    struct Case {
        std::string search;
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
        for (auto* e : voice::matchingEntries(history, c.search)) found.push_back(static_cast<std::size_t>(e - history.data()));
        EXPECT_EQ(found, c.found) << '"' << c.search << '"';
    }
}

TEST(VoiceToolsRules, WordsAreCountedOverTheWholeHistoryAtWhitespace) {
    EXPECT_EQ(voice::wordCount(""), 0u);
    EXPECT_EQ(voice::wordCount(" \t\n "), 0u);
    EXPECT_EQ(voice::wordCount("a\tb\nc  d"), 4u);
    EXPECT_EQ(voice::wordCount("a\u00a0b\u2003c"), 3u);  // no-break and em spaces separate too
    std::vector<Entry> history{transcript("t", {{0, 1, "hi", 1}}),  // "Speaker 2: hi"
                               transcript("u", {{0, 1, "one two", std::nullopt}, {1, 2, "   ", std::nullopt}})};
    EXPECT_EQ(voice::historyWords(history), 5u);
    EXPECT_EQ(voice::historySummary(0, 0), "0 entries, 0 words");
    EXPECT_EQ(voice::historySummary(1, 1), "1 entries, 1 words");
}

TEST(VoiceToolsRules, RetentionOffersFiveChoicesAndNoneForAnEditedValue) {
    std::vector<std::string> labels;
    for (auto days : voice::kRetentionDays) labels.push_back(voice::retentionLabel(days));
    EXPECT_EQ(labels, (std::vector<std::string>{"1 day", "7 days", "30 days", "90 days", "365 days"}));
    EXPECT_EQ(voice::retentionIndex(30), 2u);
    for (std::int64_t odd : {0, -1, 2, 366}) EXPECT_FALSE(voice::retentionIndex(odd)) << odd;
}

TEST(VoiceToolsRules, AFileJobStartsOnlyWithAReadyModelAndBothSpeakerModels) {
    struct Case {
        voice::FileJobState state;
        bool starts;
    };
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

TEST(VoiceToolsRules, ADropIsTakenWholeOrRefused) {
    voice::FileJobState ready{.modelReady = true};
    std::vector<voice::DroppedItem> files{std::filesystem::path("/a.wav"), std::filesystem::path("/b.mp4")};
    EXPECT_EQ(voice::acceptDrop(ready, files), (std::vector<std::filesystem::path>{"/a.wav", "/b.mp4"}));
    std::vector<voice::DroppedItem> withLink{std::filesystem::path("/a.wav"), std::nullopt};
    EXPECT_FALSE(voice::acceptDrop(ready, withLink));
    EXPECT_FALSE(voice::acceptDrop(ready, std::vector<voice::DroppedItem>{}));
    EXPECT_FALSE(voice::acceptDrop({.busy = true, .modelReady = true}, files));
    EXPECT_FALSE(voice::acceptDrop({.modelReady = false}, files));
    EXPECT_EQ(voice::modelFileName("/models/seg/model.onnx"), "model.onnx");
    EXPECT_EQ(voice::modelFileName(""), "");
}

TEST(VoiceToolsRules, TheLanguageFieldIsOnlyForAReadyWhisperOrSenseVoiceModel) {
    using K = speech::LocalModelKind;
    for (auto kind : {K::nemoTransducer, K::transducer, K::whisper, K::senseVoice, K::paraformer, K::unknown}) {
        bool hint = kind == K::whisper || kind == K::senseVoice;
        EXPECT_EQ(voice::showsLanguageField(kind, true), hint);
        EXPECT_FALSE(voice::showsLanguageField(kind, false));
        EXPECT_EQ(voice::showsTranslateSwitch(kind, true), kind == K::whisper);
    }
}

TEST(VoiceToolsRules, ANewModeSavesTwiceAndBecomesTheDefault) {
    dictation::VoiceOptions options;
    std::vector<dictation::VoiceOptions> saved;
    voice::addMode(options, [&](const dictation::VoiceOptions& o) { saved.push_back(o); });
    ASSERT_EQ(saved.size(), 2u);
    ASSERT_EQ(options.modes.size(), 2u);
    EXPECT_EQ(saved[0].selected, "default");
    EXPECT_EQ(saved[0].modes.size(), 2u);
    EXPECT_EQ(saved[1].selected, options.modes.back().id);
    EXPECT_EQ(options.modes.back().name, "Custom mode");
}

TEST(VoiceToolsRules, RemovingTheDefaultModeFallsBackFirstAndTheBuiltInModeStays) {
    dictation::VoiceOptions options;
    int saves = 0;
    auto save = [&](const dictation::VoiceOptions&) { ++saves; };
    voice::addMode(options, save);
    std::string added = options.selected;
    saves = 0;
    std::vector<std::string> selectedAtSave;
    voice::removeMode(options, added, [&](const dictation::VoiceOptions& o) { selectedAtSave.push_back(o.selected); });
    EXPECT_EQ(selectedAtSave, (std::vector<std::string>{"default", "default"}));
    EXPECT_EQ(options.modes.size(), 1u);
    voice::removeMode(options, "default", save);
    EXPECT_EQ(options.modes.size(), 1u);
    EXPECT_EQ(saves, 0);
}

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
    EXPECT_EQ(voice::providerControls({.keySaveFailed = true}).note.find(voice::kKeyNotSaved), 0u);
}

TEST(VoiceToolsRules, TheEditorShowsMinutesAndSecondsAndStepsSpeakersOneToAHundred) {
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0, "0:00"}, {5, "0:05"}, {5.99, "0:05"}, {75, "1:15"}, {4503, "75:03"}, {-3, "0:00"}})
        EXPECT_EQ(voice::cueStartText(seconds), text) << seconds;
    EXPECT_EQ(voice::speakerStepperValue(0), 1);
    EXPECT_EQ(voice::speakerLabel(1), "Speaker 2");
    EXPECT_EQ(voice::speakerIndexFor(3), 2);
    EXPECT_EQ(voice::speakerIndexFor(0), 0);
    EXPECT_EQ(voice::speakerIndexFor(101), 99);
}

}  // namespace
