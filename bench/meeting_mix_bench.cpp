// One hour of two sources mixed into a meeting file, beside `sox -m` mixing the same two
// sources from WAV files into one, in the same run. The ratio is ours over sox's wall time.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "dictation/MeetingWriter.h"

namespace {

namespace fs = std::filesystem;
using MixClock = std::chrono::steady_clock;

constexpr std::int64_t kMixRate = 16000;
constexpr std::int64_t kMixSeconds = 3600;
constexpr std::size_t kMixBlock = 2048;

// The block of source `source` that starts at `frame`: a tone of its own whole-hertz pitch,
// so one second of it repeats; made once, so the timing holds the mix and not the sines.
void mixBlock(std::vector<float>& out, int source, std::int64_t frame) {
    static const std::vector<float> tones[2] = {[] {
        std::vector<float> t(kMixRate);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kMixRate));
        return t;
    }(), [] {
        std::vector<float> t(kMixRate);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 190.0 * static_cast<double>(i) / kMixRate));
        return t;
    }()};
    const auto& tone = tones[source];
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = tone[static_cast<std::size_t>((frame + static_cast<std::int64_t>(i)) % kMixRate)];
}

// A 16 kHz mono 16-bit WAV of one source, for sox.
bool writeSourceWav(const fs::path& path, int source) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::uint32_t data = static_cast<std::uint32_t>(kMixRate * kMixSeconds * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(1), u32(kMixRate), u32(kMixRate * 2), u16(2), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::vector<float> block(kMixBlock);
    std::vector<std::int16_t> pcm(kMixBlock);
    for (std::int64_t frame = 0; frame < kMixRate * kMixSeconds; frame += kMixBlock) {
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(kMixBlock, kMixRate * kMixSeconds - frame));
        block.resize(n);
        mixBlock(block, source, frame);
        pcm.resize(n);
        for (std::size_t i = 0; i < n; ++i) pcm[i] = static_cast<std::int16_t>(std::lround(block[i] * 32767.0f));
        std::fwrite(pcm.data(), 2, n, f);
    }
    return std::fclose(f) == 0;
}

void BM_MeetingHourMixedBesideSox(benchmark::State& state) {
    fs::path folder = base::makePrivateTempDirectory("meeting-mix-bench");
    fs::path a = folder / "system.wav", b = folder / "microphone.wav";
    if (!writeSourceWav(a, 0) || !writeSourceWav(b, 1)) {
        state.SkipWithError("could not write the source files");
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        fs::remove(folder / "ours.wav");
        auto t0 = MixClock::now();
        auto writer = dictation::MeetingWriter::create(folder / "ours.wav", [] {});
        if (!writer) {
            state.SkipWithError("could not create the meeting file");
            break;
        }
        constexpr std::uint64_t kStart = 1'000'000'000'000ull;
        for (std::int64_t frame = 0; frame < kMixRate * kMixSeconds; frame += kMixBlock) {
            auto n = static_cast<std::size_t>(std::min<std::int64_t>(kMixBlock, kMixRate * kMixSeconds - frame));
            auto at = kStart + static_cast<std::uint64_t>(frame) * 1'000'000'000ull / kMixRate;
            // A block of its own for each append: the writer takes it.
            for (int source : {0, 1}) {
                std::vector<float> block(n);
                mixBlock(block, source, frame);
                for (float& x : block) x *= 0.7f;
                writer->append(std::move(block), source, at);
            }
        }
        bool saved = writer->finalize();
        writer.reset();
        ours = std::chrono::duration<double>(MixClock::now() - t0).count();
        if (!saved) state.SkipWithError("the meeting file was not saved");

        fs::remove(folder / "sox.wav");
        auto t1 = MixClock::now();
        auto run = base::runChild({"sox", "-m", a.string(), b.string(), (folder / "sox.wav").string()}, {}, {},
                                  std::chrono::minutes(10));
        theirs = std::chrono::duration<double>(MixClock::now() - t1).count();
        if (!run.startError.empty() || run.exit.code != 0) state.SkipWithError("sox -m did not run");
    }
    state.counters["ours_s"] = ours;
    state.counters["sox_s"] = theirs;
    if (theirs > 0) state.counters["ratio"] = ours / theirs;
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_MeetingHourMixedBesideSox)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
