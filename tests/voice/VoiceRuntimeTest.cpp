// The voice library as the program assembles it on the simulated desktop: transcripts that
// dictation delivers reach the history only when the user keeps it, the key is read from the
// store at start, and a paused history says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/AtomicFile.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "dictation/Vocabulary.h"
#include "speech/Cue.h"
#include "support/TestDesktop.h"
#include "voice/VoiceRuntime.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct VoiceRuntimeFixture : ::testing::Test {
    ~VoiceRuntimeFixture() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::unique_ptr<voice::VoiceRuntime> make() {
        return std::make_unique<voice::VoiceRuntime>(voice::VoiceRuntimeNeeds{
            desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
            base::SerialQueue::Mode::Inline});
    }
    void keep(bool history, std::int64_t days = 7) {
        auto options = dictation::readVoiceOptions(desk.defaults);
        options.keepHistory = history;
        options.days = days;
        dictation::saveVoiceOptions(desk.defaults, options);
    }

    void saveVocabularyWords(const std::string& words) {
        auto v = dictation::readVocabulary(desk.defaults);
        v.words = words;
        dictation::saveVocabulary(desk.defaults, v);
    }

    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice");
};

TEST_F(VoiceRuntimeFixture, DictatedTextIsKeptOnlyWhenTheUserKeepsHistoryAndExportsAsSubRip) {
    auto voice = make();
    voice->keepTranscript("not kept", 2, "Default");
    EXPECT_TRUE(voice->history().entries().empty());
    EXPECT_FALSE(fs::exists(folder / "History/entries.json"));

    keep(true);
    voice->keepTranscript("Hello there.", 2.5, "Email");
    ASSERT_EQ(voice->history().entries().size(), 1u);
    const auto entry = voice->history().entries()[0];
    EXPECT_EQ(entry.title, "Email");
    EXPECT_EQ(entry.cues, (std::vector<speech::Cue>{{0, 2.5, "Hello there.", std::nullopt}}));
    EXPECT_FALSE(entry.audio);

    voice->exportEntry(entry.id, "srt", folder / "Email.srt");
    EXPECT_EQ(base::readFile(folder / "Email.srt"), speech::Cue::render(entry.cues, "srt"));
    EXPECT_TRUE(voice->problem().empty());

    // A restart reads it back; a week later it has expired.
    voice.reset();
    voice = make();
    EXPECT_EQ(voice->history().entries(), std::vector<voice::Entry>{entry});
    desk.advance(std::chrono::hours(24 * 7) + 1s);
    voice.reset();
    voice = make();
    EXPECT_TRUE(voice->history().entries().empty());
}

TEST_F(VoiceRuntimeFixture, KeyFromTheStoreAndAPausedHistoryAreShown) {
    desk.sim.secrets.items[voice::kProviderKeyAccount] = "sk-stored";
    fs::create_directories(folder / "History");
    std::ofstream(folder / "History/entries.json") << "[{\"id\":\"../../x\"}]";
    keep(true);
    auto voice = make();
    desk.scheduler.runPending();
    EXPECT_EQ(voice->providerKey().key(), "sk-stored");
    EXPECT_EQ(voice->problem(), voice::kHistoryPaused);
    voice->keepTranscript("text", 1, "Default");
    EXPECT_EQ(base::readFile(folder / "History/entries.json"), "[{\"id\":\"../../x\"}]");

    // A key typed just before quitting still reaches the store.
    voice->providerKey().set("sk-new");
    voice.reset();
    EXPECT_EQ(desk.sim.secrets.held(voice::kProviderKeyAccount), "sk-new");
}

}  // namespace

namespace {

// A file job's result joins the history; the stored model and the writing mode go with it.
TEST_F(VoiceRuntimeFixture, AFileResultJoinsTheHistoryWithTheStoredModel) {
    fs::create_directories(folder / "media");
    std::ofstream(folder / "media/worker") << "#!/bin/sh\n"
                                              "echo \"$VESK_SPEECH_MODEL\" > \"$(dirname \"$2\")/model\"\n"
                                              "echo '[{\"start\":0,\"end\":1,\"text\":\"from a file\"}]'\n";
    fs::permissions(folder / "media/worker", fs::perms::owner_all);
    desk.defaults.setData("localModel", std::vector<std::uint8_t>{'{', '}'});
    keep(true);
    auto voice = std::make_unique<voice::VoiceRuntime>(
        voice::VoiceRuntimeNeeds{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                 base::SerialQueue::Mode::Inline, (folder / "media/worker").string()});
    voice->transcribeFiles({folder / "media/talk.m4a"}, false);
    for (int i = 0; i < 1000 && voice->fileJobs().busy(); ++i) {
        voice->drain();
        desk.scheduler.runPending();
    }
    ASSERT_FALSE(voice->fileJobs().busy());
    ASSERT_EQ(voice->history().entries().size(), 1u);
    EXPECT_EQ(voice->history().entries()[0].title, "talk");
    EXPECT_EQ(voice->history().entries()[0].cues[0].text, "from a file");
    std::ifstream model(folder / "media/model");
    std::string line;
    std::getline(model, line);
    EXPECT_EQ(line, "e30=");
}

// A file result's row acts on the result itself: dismissing it leaves the history alone, an edit
// reaches the result with history keeping on or off, the vocabulary learns from it, and its
// export writes the result.
TEST_F(VoiceRuntimeFixture, FileResultsAreDismissedEditedAndExportedWhereTheyAre) {
    fs::create_directories(folder / "media");
    std::ofstream(folder / "media/worker") << "#!/bin/sh\n"
                                              "echo '[{\"start\":0,\"end\":1,\"text\":\"meet ana at noon\"}]'\n";
    fs::permissions(folder / "media/worker", fs::perms::owner_all);
    auto vocabulary = dictation::readVocabulary(desk.defaults);
    vocabulary.learn = true;
    dictation::saveVocabulary(desk.defaults, vocabulary);
    struct Case {
        bool keepHistory;
        std::size_t storedAfterDismiss;
    };
    for (auto c : {Case{false, 0}, Case{true, 2}}) {
        SCOPED_TRACE(c.keepHistory);
        fs::remove_all(folder / "History");
        keep(c.keepHistory);
        auto voice = std::make_unique<voice::VoiceRuntime>(
            voice::VoiceRuntimeNeeds{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                     base::SerialQueue::Mode::Inline, (folder / "media/worker").string()});
        voice->transcribeFiles({folder / "media/a.wav", folder / "media/b.wav"}, false);
        for (int i = 0; i < 1000 && voice->fileJobs().busy(); ++i) {
            voice->drain();
            desk.scheduler.runPending();
        }
        ASSERT_EQ(voice->fileJobs().files().size(), 2u);
        voice::Entry b = voice->fileJobs().files()[0], a = voice->fileJobs().files()[1];
        EXPECT_EQ(b.title, "b");

        voice::Entry edited = a;
        edited.title = "Lunch";
        edited.cues[0].text = "meet Ana at noon";
        voice->editEntry(edited);
        ASSERT_TRUE(voice->findEntry(a.id));
        EXPECT_EQ(voice->findEntry(a.id)->title, "Lunch");
        EXPECT_EQ(voice->fileJobs().files()[1].cues[0].text, "meet Ana at noon");
        if (c.keepHistory) {
            EXPECT_EQ(voice->history().entries()[1].title, "Lunch");
        }
        EXPECT_NE(dictation::readVocabulary(desk.defaults).words.find("Ana"), std::string::npos);

        voice->exportEntry(a.id, "txt", folder / "a.txt");
        EXPECT_EQ(base::readFile(folder / "a.txt"), speech::Cue::render(edited.cues, "txt"));
        voice->dismissFile(b.id);
        ASSERT_EQ(voice->fileJobs().files().size(), 1u);
        EXPECT_EQ(voice->fileJobs().files()[0].id, a.id);
        EXPECT_EQ(voice->history().entries().size(), c.storedAfterDismiss);
        EXPECT_EQ(voice->findEntry(b.id) != nullptr, c.keepHistory) << "the stored copy is still there to act on";
        EXPECT_TRUE(voice->problem().empty()) << voice->problem();
        saveVocabularyWords("");
    }
}

}  // namespace

namespace {

// Replay on the simulated player: a second press stops, another entry's press moves the
// replay, the end of the recording clears it and tells the views, an earlier replay's end time
// leaves a newer one alone; a missing or unreadable WAV and a refused play give their sentences.
TEST_F(VoiceRuntimeFixture, ReplayOfAStoredRecording) {
    auto options = dictation::readVoiceOptions(desk.defaults);
    options.keepHistory = options.keepAudio = true;
    dictation::saveVoiceOptions(desk.defaults, options);
    auto& playback = desk.sim.playback;
    playback.length = 3s;
    auto needs = voice::VoiceRuntimeNeeds{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                          base::SerialQueue::Mode::Inline};
    needs.playback = &playback;
    auto voice = std::make_unique<voice::VoiceRuntime>(needs);
    std::vector<float> samples(1600, 0.1f);
    for (const char* title : {"first", "second"}) {
        voice::Entry e{voice::newEntryId(), 0, title, {{0, 1, title, std::nullopt}}, false};
        ASSERT_FALSE(voice->history().store(e, samples));
    }
    std::string second = voice->history().entries()[0].id, first = voice->history().entries()[1].id;
    const auto wav = [&](const std::string& id) { return voice->history().audioPath(id).string(); };
    std::vector<std::optional<std::string>> seen;
    voice->replay().changed = [&] { seen.push_back(voice->replay().playingId()); };

    voice->play(first);
    EXPECT_EQ(voice->replay().playingId(), first);
    EXPECT_EQ(playback.played, std::vector<std::string>{wav(first)});
    voice->play(first);  // the same entry again: stops
    EXPECT_FALSE(voice->replay().playingId());
    EXPECT_EQ(playback.stops, 1);
    desk.advance(5s);
    EXPECT_FALSE(voice->replay().playingId());

    voice->play(first);
    desk.advance(2s);
    voice->play(second);  // the first stops, its end time passes without effect
    EXPECT_EQ(playback.stops, 2);
    desk.advance(2s);
    EXPECT_EQ(voice->replay().playingId(), second);
    desk.advance(1s);  // the second ends on its own
    EXPECT_FALSE(voice->replay().playingId());
    EXPECT_EQ(playback.stops, 2);
    using Seen = std::vector<std::optional<std::string>>;
    EXPECT_EQ(seen, (Seen{first, std::nullopt, first, std::nullopt, second, std::nullopt}));
    EXPECT_TRUE(voice->problem().empty());

    // Deleting any entry stops what plays.
    voice->play(second);
    voice->removeEntries({first});
    EXPECT_FALSE(voice->replay().playingId());
    EXPECT_EQ(playback.stops, 3);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* sentence;
    } cases[] = {
        {"missing WAV", [&] { fs::remove(wav(second)); }, "The audio could not be opened."},
        {"WAV that does not open", [&] { playback.unreadable.insert(wav(second)); }, "The audio could not be opened."},
        {"play refused", [&] { playback.playFails = true; }, "The audio could not be played."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = base::readFile(wav(second));
        ASSERT_TRUE(kept);
        c.arrange();
        voice->play(second);
        EXPECT_EQ(voice->problem(), c.sentence);
        EXPECT_FALSE(voice->replay().playingId());
        voice->dismissProblem();
        playback.unreadable.clear();
        playback.playFails = false;
        if (!fs::exists(wav(second))) {
            ASSERT_FALSE(base::writePrivateFileAtomically(wav(second), *kept));
        }
    }
    voice->play(second);  // all mended: it plays again
    EXPECT_EQ(voice->replay().playingId(), second);
}

}  // namespace

namespace {

// The provider's settings persist without the key; the key reaches the store 0.5 s after
// the change; a document that does not read gives the default provider.
TEST_F(VoiceRuntimeFixture, TheProviderPersistsWithItsKeyInTheStoreOnly) {
    auto voice = make();
    desk.scheduler.runPending();
    EXPECT_EQ(voice->provider(), voice::Provider{});
    auto chosen = voice::Provider::deepgramPreset();
    chosen.sendAudio = true;
    chosen.key = "dg-key";
    voice->setProvider(chosen);
    auto saved = desk.defaults.document(voice::kProviderDefaultsKey);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->contains("key"));
    EXPECT_FALSE(desk.sim.secrets.holds(voice::kProviderKeyAccount));
    desk.advance(voice::kKeySaveDelay);
    EXPECT_EQ(desk.sim.secrets.items[voice::kProviderKeyAccount], "dg-key");
    EXPECT_EQ(voice->provider(), chosen);

    voice.reset();
    voice = make();
    desk.scheduler.runPending();
    EXPECT_EQ(voice->provider(), chosen);

    auto broken = *saved;
    broken.erase("deepgram");
    desk.defaults.setDocument(voice::kProviderDefaultsKey, broken);
    auto fallback = voice::Provider{};
    fallback.key = "dg-key";
    EXPECT_EQ(voice->provider(), fallback);
}

}  // namespace

namespace voice_hung_store {

// A secret service that takes calls and answers only when the test lets it.
struct HungStore final : platform::SecretStore {
    std::string load(const std::string&) override { return wait(), std::string(); }
    bool save(const std::string&, const std::string&) override { return wait(), ++saves, true; }
    bool remove(const std::string&) override { return wait(), true; }
    void wait() {
        std::unique_lock lock(mutex);
        ++calls;
        changed.notify_all();
        changed.wait(lock, [&] { return answering; });
        ++returned;
        changed.notify_all();
    }
    void answer() {
        std::lock_guard lock(mutex);
        answering = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool answering = false;
    int calls = 0;
    int returned = 0;
    std::atomic<int> saves = 0;
};

// The store hangs on the key read at start, and a key typed since waits behind it: the
// library ends at once, and the late answers reach nothing (the store outlives the library
// here, as the desktop's does in the program).
TEST(VoiceRuntimeHungStore, EndsWithoutWaitingAndTheLateAnswerReachesNothing) {
    auto store = std::make_shared<HungStore>();
    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-hung");
    auto voice = std::make_unique<voice::VoiceRuntime>(
        voice::VoiceRuntimeNeeds{desk.scheduler, desk.defaults, store.get(), folder / "History", true,
                                 base::SerialQueue::Mode::Thread, {}, nullptr});
    {
        std::unique_lock lock(store->mutex);
        ASSERT_TRUE(store->changed.wait_for(lock, 10s, [&] { return store->calls == 1; }));
    }
    voice->providerKey().set("sk-typed");
    auto began = std::chrono::steady_clock::now();
    voice.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    auto pending = desk.scheduler.pendingCount();
    // The service wakes after the end: the read returns into the abandoned queue, the write
    // queued behind it never reaches the service, and nothing is posted to the main thread.
    store->answer();
    {
        std::unique_lock lock(store->mutex);
        ASSERT_TRUE(store->changed.wait_for(lock, 10s, [&] { return store->returned == 1; }));
    }
    // Time for the write behind it, which must not come.
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(store->mutex);
    EXPECT_EQ(store->calls, 1);
    EXPECT_EQ(store->saves, 0);
    EXPECT_EQ(desk.scheduler.pendingCount(), pending);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A service that answers still gets the last key on the way out.
TEST(VoiceRuntimeHungStore, AnAnsweringServiceStillTakesTheLastKey) {
    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-last");
    {
        voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                   base::SerialQueue::Mode::Thread, {}, nullptr}};
        voice.providerKey().set("sk-last");
    }
    EXPECT_EQ(desk.sim.secrets.held(voice::kProviderKeyAccount), "sk-last");
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace voice_hung_store
