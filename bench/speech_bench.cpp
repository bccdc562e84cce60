// One recognition request through the speech worker against a bare decode of the same
// model and WAV in this process (the worker is started and loaded before timing), and the
// program's memory while no worker runs.
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <string>

#include <sherpa-onnx/c-api/c-api.h>

#include "speech/RecognizerConfig.h"
#include "speech/Speech.h"
#include "speech/SpeechClient.h"

namespace {
const std::string kFixtures = BRISKLET_SPEECH_FIXTURES;
speech::LocalModel digits() { return {kFixtures + "/digits-transducer", "", false}; }
std::vector<float> words() { return speech::Speech::readWave(kFixtures + "/words16k.wav")->samples; }

std::optional<std::string> ask(speech::SpeechClient& client, const std::vector<float>& samples) {
    std::promise<std::optional<std::string>> done;
    client.transcribe(samples, nullptr, [&](auto text) { done.set_value(text); });
    return done.get_future().get();
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

void BM_SpeechWorkerRequest(benchmark::State& state) {
    speech::SpeechClient client({LARKSPIN_SPEECH_EXECUTABLE, [] { return digits(); }, {}});
    auto samples = words();
    ask(client, samples);  // spawn and load outside the timing
    for (auto _ : state) benchmark::DoNotOptimize(ask(client, samples));
}
BENCHMARK(BM_SpeechWorkerRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_SpeechBareDecode(benchmark::State& state) {
    // The worker's configuration for this model, handed straight to the C API.
    auto s = speech::offlineSettings(digits());
    if (!s) return state.SkipWithError("the digit model is missing");
    auto c = speech::recognizerConfig(*s);
    if (!c) return state.SkipWithError("the digit model is of no kind the engine loads");
    const SherpaOnnxOfflineRecognizer* recognizer = SherpaOnnxCreateOfflineRecognizer(&*c);
    if (!recognizer) return state.SkipWithError("the digit model did not load");
    auto samples = words();
    for (auto _ : state) {
        const SherpaOnnxOfflineStream* stream = SherpaOnnxCreateOfflineStream(recognizer);
        SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        SherpaOnnxDecodeOfflineStream(recognizer, stream);
        const SherpaOnnxOfflineRecognizerResult* result = SherpaOnnxGetOfflineStreamResult(stream);
        benchmark::DoNotOptimize(result->text);
        SherpaOnnxDestroyOfflineRecognizerResult(result);
        SherpaOnnxDestroyOfflineStream(stream);
    }
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
}
BENCHMARK(BM_SpeechBareDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The client's process before any worker, after a request (worker running) and after the
// worker was let go: the model lives only in the worker.
void BM_SpeechClientIdleMemory(benchmark::State& state) {
    auto samples = words();
    for (auto _ : state) {
        double before = residentMiB();
        speech::SpeechClient client({LARKSPIN_SPEECH_EXECUTABLE, [] { return digits(); }, {}});
        ask(client, samples);
        double during = residentMiB();
        client.evict();
        client.drain();
        double after = residentMiB();
        state.counters["rss_before_MiB"] = before;
        state.counters["rss_with_worker_MiB"] = during;
        state.counters["rss_after_evict_MiB"] = after;
    }
}
BENCHMARK(BM_SpeechClientIdleMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
