// Streaming dictation: from the end of each spoken digit to the hint that shows it (goal: at
// most 0.5 s at the 95th percentile, and at most 1.2 times a bare online recogniser of the
// sherpa-onnx C API fed the same chunks on the same 0.5 s schedule, in the same run).
//
// Ours: the simulated microphone plays "four seven zero nine" and "one two three" in 0.1 s
// blocks, at the pace they were spoken, through the recorder into the dictation controller, which sends the
// samples not yet sent to the streaming worker (a child process) every half second; a hint
// counts from the audio time of the send that first shows the digit, plus the wall time from
// that send to the hint. The peer gets the very same chunks, decoded in process. The end of a
// digit is the earliest audio time at which the bare recogniser, fed 20 ms at a time, knows it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sherpa-onnx/c-api/c-api.h>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "dictation/Dictation.h"
#include "platform/sim/SimAudioCapture.h"
#include "speech/OnlineClient.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kStreamFixtures = BRISKLET_SPEECH_FIXTURES;

std::vector<float> streamBenchSamples(const std::string& name) {
    std::ifstream in(kStreamFixtures + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                (static_cast<unsigned char>(bytes[i + 1]) << 8)) /
                      32768.0f);
    out.resize(out.size() + 8000, 0.0f);  // half a second of silence after the words
    return out;
}

std::size_t wordCount(const std::string& text) {
    std::istringstream in(text);
    return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(in), {}));
}

double percentile95(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(v.size() - 1) + 0.5))];
}

// The bare C API recogniser on the digit model.
struct BareOnline {
    BareOnline() {
        SherpaOnnxOnlineRecognizerConfig c{};
        c.feat_config.sample_rate = 16000;
        c.feat_config.feature_dim = 80;
        const std::string folder = kStreamFixtures + "/digits-streaming/";
        encoder = folder + "encoder.onnx", decoder = folder + "decoder.onnx", joiner = folder + "joiner.onnx",
        tokens = folder + "tokens.txt";
        c.model_config.transducer.encoder = encoder.c_str();
        c.model_config.transducer.decoder = decoder.c_str();
        c.model_config.transducer.joiner = joiner.c_str();
        c.model_config.tokens = tokens.c_str();
        c.model_config.num_threads = 1;
        c.model_config.provider = "cpu";
        c.decoding_method = "greedy_search";
        recognizer = SherpaOnnxCreateOnlineRecognizer(&c);
    }
    ~BareOnline() {
        if (recognizer) SherpaOnnxDestroyOnlineRecognizer(recognizer);
    }
    // Feeds `chunks` in turn; after each, the running text.
    std::vector<std::pair<std::string, double>> run(const std::vector<std::vector<float>>& chunks) const {
        std::vector<std::pair<std::string, double>> out;
        const SherpaOnnxOnlineStream* stream = SherpaOnnxCreateOnlineStream(recognizer);
        for (const auto& chunk : chunks) {
            auto start = Clock::now();
            SherpaOnnxOnlineStreamAcceptWaveform(stream, 16000, chunk.data(), static_cast<int32_t>(chunk.size()));
            while (SherpaOnnxIsOnlineStreamReady(recognizer, stream)) SherpaOnnxDecodeOnlineStream(recognizer, stream);
            const SherpaOnnxOnlineRecognizerResult* r = SherpaOnnxGetOnlineStreamResult(recognizer, stream);
            std::string text = r && r->text ? r->text : "";
            if (r) SherpaOnnxDestroyOnlineRecognizerResult(r);
            out.emplace_back(text, std::chrono::duration<double>(Clock::now() - start).count());
        }
        SherpaOnnxDestroyOnlineStream(stream);
        return out;
    }
    std::string encoder, decoder, joiner, tokens;
    const SherpaOnnxOnlineRecognizer* recognizer = nullptr;
};

// When each digit becomes known: the audio time at which the bare recogniser, fed 20 ms at a
// time, first counts it.
std::vector<double> digitEnds(const BareOnline& bare, const std::vector<float>& samples) {
    std::vector<std::vector<float>> pieces;
    for (std::size_t at = 0; at < samples.size(); at += 320)
        pieces.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                            samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 320)));
    std::vector<double> ends;
    auto texts = bare.run(pieces);
    for (std::size_t i = 0; i < texts.size(); ++i)
        while (ends.size() < wordCount(texts[i].first)) ends.push_back(static_cast<double>((i + 1) * 320) / 16000.0);
    return ends;
}

// Hint latencies of one run of sends: each send's audio end, running text and compute time.
struct Send {
    double audioEnd = 0;
    std::string text;
    double compute = 0;
};
std::vector<double> hintLatencies(const std::vector<Send>& sends, const std::vector<double>& ends) {
    std::vector<double> out;
    for (std::size_t digit = 0; digit < ends.size(); ++digit) {
        auto shown = std::find_if(sends.begin(), sends.end(), [&](const Send& s) { return wordCount(s.text) > digit; });
        if (shown != sends.end()) out.push_back(shown->audioEnd - ends[digit] + shown->compute);
    }
    return out;
}

struct HintIndicator : dictation::Indicator {
    void showListening(double) override {}
    void updateListening(double, std::optional<float>) override {}
    void showTranscribing() override {}
    void flash(const std::string&) override {}
    void hide() override {}
    void setHint(const std::string&) override {}
};
struct NoOffline : dictation::Recognizer {
    void transcribe(std::vector<float>, std::function<bool()>, std::function<void(std::optional<std::string>)> c) override {
        c(std::nullopt);
    }
    void warm() override {}
    void cancelCurrent() override {}
};

// The worker's client, noting what each send carried and when its reply came.
struct TimedStream : dictation::StreamingRecognizer {
    explicit TimedStream(std::shared_ptr<speech::OnlineClient> c) : client(std::move(c)) {}
    void submit(std::vector<float> samples, bool finish, std::function<void(std::optional<std::string>)> reply) override {
        sent += samples.size();
        chunks.push_back(samples);
        auto start = Clock::now();
        const double audioEnd = static_cast<double>(sent) / 16000.0;
        client->submit(std::move(samples), finish, [this, start, audioEnd, reply = std::move(reply)](auto text) {
            sends.push_back({audioEnd, text.value_or(""), std::chrono::duration<double>(Clock::now() - start).count()});
            reply(std::move(text));
        });
    }
    void start() override { client->start(); }
    void cancel() override { client->cancel(); }
    std::shared_ptr<speech::OnlineClient> client;
    std::size_t sent = 0;
    std::vector<std::vector<float>> chunks;
    std::vector<Send> sends;
};

// One dictation of `samples` through the controller; the sends it made.
std::shared_ptr<TimedStream> dictateStreaming(const std::vector<float>& samples) {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    auto options = dictation::readVoiceOptions(defaults);
    options.streaming = kStreamFixtures + "/digits-streaming";
    dictation::saveVoiceOptions(defaults, options);
    platform::sim::SimAudioCapture capture;
    capture.source = platform::AudioFormat{platform::AudioFormat::Sample::float32, 16000, 1, true};
    HintIndicator indicator;
    NoOffline offline;
    dictation::DictationNeeds n{scheduler, defaults, capture, indicator, offline};
    n.shortcut = [] { return dictation::DictationChord{platform::key::a, platform::modifier::command}; };
    std::shared_ptr<TimedStream> stream;
    n.openStream = [&](const std::string& folder) -> std::shared_ptr<dictation::StreamingRecognizer> {
        stream = std::make_shared<TimedStream>(speech::OnlineClient::make(LARKSPIN_SPEECH_EXECUTABLE, folder));
        return stream;
    };
    dictation::Dictation d(std::move(n));
    d.keyDown(platform::key::a, platform::modifier::command, false);
    // The words take as long as they take to say: the worker loads its model meanwhile.
    const auto spoken = Clock::now();
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
        std::this_thread::sleep_until(spoken + std::chrono::microseconds(at * 1000000 / 16000));
        capture.feedSamples({samples.begin() + static_cast<std::ptrdiff_t>(at),
                             samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + 1600))});
        scheduler.advance(std::chrono::milliseconds(100));
        if (stream) stream->client->drain();
        scheduler.runPending();
    }
    d.cancel();
    return stream;
}

void BM_StreamingHintLatencyAgainstBareRecognizer(benchmark::State& state) {
    BareOnline bare;
    if (!bare.recognizer) {
        state.SkipWithError("the streaming digit model did not load");
        return;
    }
    std::vector<std::vector<float>> recordings = {streamBenchSamples("pin16k.wav"), streamBenchSamples("words16k.wav")};
    std::vector<std::vector<double>> ends;
    for (const auto& r : recordings) ends.push_back(digitEnds(bare, r));
    std::vector<double> ours, peer;
    for (auto _ : state) {
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            auto stream = dictateStreaming(recordings[i]);
            if (!stream || stream->sends.empty()) {
                state.SkipWithError("the streaming worker did not answer");
                return;
            }
            auto mine = hintLatencies(stream->sends, ends[i]);
            ours.insert(ours.end(), mine.begin(), mine.end());
            // The peer: the same chunks, in process, on the same schedule.
            std::vector<Send> bareSends;
            double audio = 0;
            auto texts = bare.run(stream->chunks);
            for (std::size_t c = 0; c < texts.size(); ++c) {
                audio += static_cast<double>(stream->chunks[c].size()) / 16000.0;
                bareSends.push_back({audio, texts[c].first, texts[c].second});
            }
            auto theirs = hintLatencies(bareSends, ends[i]);
            peer.insert(peer.end(), theirs.begin(), theirs.end());
        }
    }
    const double p95 = percentile95(ours), peerP95 = percentile95(peer);
    state.counters["digits"] = static_cast<double>(ours.size());
    state.counters["ours_p95_s"] = p95;
    state.counters["bare_p95_s"] = peerP95;
    state.counters["ratio"] = peerP95 > 0 ? p95 / peerP95 : 0;
}
BENCHMARK(BM_StreamingHintLatencyAgainstBareRecognizer)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
