// The two routes a dictation takes besides the offline worker, end to end: a real streaming
// worker running the digit model while the user speaks, and the cloud provider answering on a
// loopback server with the key the voice library read from the secret store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "dictation/Dictation.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimSecretStore.h"
#include "speech/OnlineClient.h"
#include "support/BlackBox.h"
#include "support/HttpPeer.h"
#include "voice/ProviderKey.h"
#include "voice/VoiceRuntime.h"

using namespace std::chrono_literals;
using dictation::Dictation;
namespace modifier = platform::modifier;

namespace {

constexpr auto kRouteChord = modifier::command | modifier::shift;

struct RouteIndicator : dictation::Indicator {
    void showListening(double) override {}
    void updateListening(double, std::optional<float>) override {}
    void showTranscribing() override {}
    void flash(const std::string& message) override { flashes.push_back(message); }
    void hide() override {}
    void setHint(const std::string& text) override { hints.push_back(text); }
    std::vector<std::string> flashes, hints;
};

struct RouteRecognizer : dictation::Recognizer {
    void transcribe(std::vector<float> samples, std::function<bool()>,
                    std::function<void(std::optional<std::string>)> completion) override {
        offline.push_back(samples.size());
        completion("offline words");
    }
    void warm() override { ++warms; }
    void cancelCurrent() override {}
    std::vector<std::size_t> offline;
    int warms = 0;
};

// The streaming worker as the running program opens it, kept at hand to wait for its steps.
struct RouteStream : dictation::StreamingRecognizer {
    explicit RouteStream(std::shared_ptr<speech::OnlineClient> c) : client(std::move(c)) {}
    void submit(std::vector<float> samples, bool finish, std::function<void(std::optional<std::string>)> reply) override {
        client->submit(std::move(samples), finish, std::move(reply));
    }
    void start() override { client->start(); }
    void cancel() override { client->cancel(); }
    std::shared_ptr<speech::OnlineClient> client;
};

// 16 kHz mono 16-bit samples of a fixture WAV (after its 44-byte header).
std::vector<float> routeSamples(const std::string& name) {
    std::ifstream in(testing_support::fixturePath("speech/" + name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)) /
                      32768.0f);
    return out;
}

struct DictationRoutes : ::testing::Test {
    DictationRoutes() {
        world.addApp(42, "org.example.editor", "Editor");
        world.front = 42;
        capture.source = platform::AudioFormat{platform::AudioFormat::Sample::float32, 16000, 1, true};
    }
    dictation::DictationNeeds needs() {
        dictation::DictationNeeds n{scheduler, defaults, capture, indicator, recognizer};
        n.apps = &apps;
        n.pasteboard = &pasteboard;
        n.shortcut = [] { return dictation::DictationChord{platform::key::a, kRouteChord}; };
        n.recognizerReady = [] { return false; };  // no local model: only the route under test
        n.insert = [this](const std::string& text, platform::Pid, std::function<void(bool)> done) {
            inserted.push_back(text);
            done(true);
        };
        return n;
    }
    // Holds the chord while `samples` play in 0.1 s blocks, waiting for each streaming step
    // (a real worker) before the clock moves on.
    void speak(Dictation& d, const std::vector<float>& samples) {
        ASSERT_TRUE(d.keyDown(platform::key::a, kRouteChord, false));
        for (std::size_t at = 0; at < samples.size(); at += 1600) {
            capture.feedSamples({samples.begin() + static_cast<std::ptrdiff_t>(at),
                                 samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 1600))});
            scheduler.advance(100ms);
            for (auto& s : streams) s->client->drain();
            scheduler.runPending();
        }
        d.keyUp(platform::key::a);
    }
    // Until the session ends: the recognisers answer on their own threads.
    void waitForIdle(Dictation& d) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (d.state() != Dictation::State::idle && std::chrono::steady_clock::now() < deadline) {
            for (auto& s : streams) s->client->drain();
            scheduler.runPending();
            std::this_thread::sleep_for(5ms);
        }
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimAudioCapture capture;
    platform::sim::SimWorld world = platform::sim::SimWorld::basic();
    platform::sim::SimApps apps{world};
    platform::sim::SimPasteboard pasteboard;
    RouteIndicator indicator;
    RouteRecognizer recognizer;
    std::vector<std::shared_ptr<RouteStream>> streams;
    std::vector<std::string> inserted;
};

// The streaming model hears "one two three" as it is spoken: the hint grows word by word
// every half second, the final text is typed, and the offline worker is never asked.
TEST_F(DictationRoutes, TheStreamingModelShowsTheWordsAsTheyComeAndTypesTheFinalText) {
    auto options = dictation::readVoiceOptions(defaults);
    options.streaming = testing_support::fixturePath("speech/digits-streaming");
    dictation::saveVoiceOptions(defaults, options);
    auto n = needs();
    n.openStream = [this](const std::string& folder) -> std::shared_ptr<dictation::StreamingRecognizer> {
        streams.push_back(std::make_shared<RouteStream>(speech::OnlineClient::make(testing_support::programPath(), folder)));
        return streams.back();
    };
    Dictation d(std::move(n));
    auto samples = routeSamples("words16k.wav");
    samples.resize(samples.size() + 8000, 0.0f);  // half a second of silence before the release
    speak(d, samples);
    waitForIdle(d);
    ASSERT_EQ(streams.size(), 1u);
    ASSERT_EQ(inserted, std::vector<std::string>{"one two three"});
    EXPECT_TRUE(recognizer.offline.empty());
    EXPECT_EQ(recognizer.warms, 0);  // a streaming session loads no offline model
    ASSERT_FALSE(indicator.hints.empty());
    EXPECT_EQ(indicator.hints.front(), "one");
    EXPECT_EQ(indicator.hints.back(), "one two three");

    // A folder the worker cannot run: the stream fails and the whole recording goes offline.
    options.streaming = "/nonexistent/streaming-model";
    dictation::saveVoiceOptions(defaults, options);
    speak(d, samples);
    waitForIdle(d);
    ASSERT_EQ(streams.size(), 2u);
    ASSERT_EQ(recognizer.offline.size(), 1u);
    EXPECT_EQ(recognizer.offline[0], samples.size());
    EXPECT_EQ(inserted.back(), "offline words");
}

// The provider transcribes and edits: the recording goes up as a WAV with the key the voice
// library read from the secret store, the mode's instructions go with the text, and what the
// server answered is typed. Switched off meanwhile, nothing is sent.
TEST_F(DictationRoutes, TheCloudProviderTranscribesAndEditsWithTheStoredKey) {
    testing_support::HttpPeer peer;
    ASSERT_TRUE(peer.started()) << "the loopback server did not start";
    platform::sim::SimSecretStore secrets;
    secrets.items[voice::kProviderKeyAccount] = "sk-from-the-keyring";
    auto folder = base::makePrivateTempDirectory("larkspin-dictation-cloud");
    voice::VoiceRuntime library({.scheduler = scheduler,
                                 .defaults = defaults,
                                 .secrets = &secrets,
                                 .historyRoot = folder / "History"});
    library.drain();
    scheduler.runPending();
    ASSERT_EQ(library.providerKey().key(), "sk-from-the-keyring");
    auto provider = library.provider();
    provider.base = peer.base() + "/ok";
    provider.sendAudio = provider.sendText = true;
    library.setProvider(provider);
    auto options = dictation::readVoiceOptions(defaults);
    options.modes[0].instructions = "Make it formal.";
    dictation::saveVoiceOptions(defaults, options);

    auto n = needs();
    n.cloud = &library.cloud();
    Dictation d(std::move(n));
    // One second: the server's record of each request must fit its output pipe, which the
    // test reads only afterwards.
    auto words = routeSamples("words16k.wav");
    words.resize(16000);
    speak(d, words);
    waitForIdle(d);
    EXPECT_EQ(inserted, std::vector<std::string>{"edited text"});
    EXPECT_TRUE(recognizer.offline.empty());
    EXPECT_TRUE(indicator.hints.empty());  // no previews of what the provider hears

    auto upload = peer.nextRequest();
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->path, "/ok/audio/transcriptions");
    EXPECT_EQ(upload->headers["authorization"], "Bearer sk-from-the-keyring");
    EXPECT_NE(upload->body.find("RIFF"), std::string::npos);
    EXPECT_NE(upload->body.find("whisper-1"), std::string::npos);
    auto edit = peer.nextRequest();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->path, "/ok/chat/completions");
    EXPECT_EQ(edit->headers["authorization"], "Bearer sk-from-the-keyring");
    EXPECT_NE(edit->body.find("Make it formal."), std::string::npos);
    EXPECT_NE(edit->body.find("hello from the peer"), std::string::npos);

    // The server refuses the key: its sentence, nothing typed or copied.
    provider.base = peer.base() + "/refused";
    library.setProvider(provider);
    peer.reply("refused", 401, "application/json", R"({"error":{"message":"bad key"}})");
    speak(d, words);
    waitForIdle(d);
    EXPECT_EQ(inserted.size(), 1u);
    ASSERT_FALSE(indicator.flashes.empty());
    EXPECT_NE(indicator.flashes.back(), "Transcription failed");
    EXPECT_TRUE(peer.nextRequest());

    // Sending audio switched off while the words were spoken: refused without a request.
    provider.base = peer.base() + "/ok";
    library.setProvider(provider);
    ASSERT_TRUE(d.keyDown(platform::key::a, kRouteChord, false));
    capture.feedSamples(words);
    scheduler.advance(1s);
    provider.sendAudio = false;
    library.setProvider(provider);
    d.keyUp(platform::key::a);
    waitForIdle(d);
    EXPECT_EQ(indicator.flashes.back(), "Transcription failed");
    EXPECT_FALSE(peer.nextRequest(300ms));
    EXPECT_EQ(inserted.size(), 1u);

    library.drain();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
