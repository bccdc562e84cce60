// A meeting recorded from a sound server of the test's own: what the default output plays and
// what the microphone hears end up mixed in one WAV file that sox reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "dictation/Meeting.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseSystemAudioCapture.h"
#include "support/PrivatePulseAudio.h"

using namespace std::chrono_literals;

namespace {

// Counts the loud frames each capture hands the meeting, so the test knows when the sound it
// played has reached the recording.
std::size_t loudFrames(const platform::AudioBlock& block) {
    if (block.format.sample != platform::AudioFormat::Sample::float32) return 0;
    const auto* samples = static_cast<const float*>(block.data);
    const auto channels = static_cast<std::size_t>(block.format.channels);
    std::size_t loud = 0;
    for (std::size_t i = 0; i < block.frames; ++i)
        if (std::fabs(samples[i * channels]) > 0.05f) ++loud;
    return loud;
}

struct HeardMicrophone : platform::AudioCapture {
    explicit HeardMicrophone(platform::AudioCapture& real) : real(real) {}
    std::optional<platform::AudioFormat> format() override { return real.format(); }
    bool start(BlockHandler onBlock) override {
        return real.start([this, onBlock = std::move(onBlock)](const platform::AudioBlock& block) {
            loud += loudFrames(block);
            onBlock(block);
        });
    }
    void stop() override { real.stop(); }
    void onDeviceChange(std::function<void()> changed) override { real.onDeviceChange(std::move(changed)); }
    platform::MicrophoneState microphoneState() override { return real.microphoneState(); }
    platform::AudioCapture& real;
    std::atomic<std::size_t> loud{0};
};

struct HeardOutput : platform::SystemAudioCapture {
    explicit HeardOutput(platform::SystemAudioCapture& real) : real(real) {}
    bool supported() override { return real.supported(); }
    bool start(BlockHandler onBlock) override {
        return real.start([this, onBlock = std::move(onBlock)](const platform::AudioBlock& block) {
            loud += loudFrames(block);
            onBlock(block);
        });
    }
    bool follow() override { return real.follow(); }
    void stop() override { real.stop(); }
    void onDefaultOutputChange(std::function<void()> changed) override {
        real.onDefaultOutputChange(std::move(changed));
    }
    platform::SystemAudioCapture& real;
    std::atomic<std::size_t> loud{0};
};

bool have(const char* tool) { return base::runChild({"sh", "-c", std::string("command -v ") + tool}).exit.code == 0; }

std::string trimmedOutput(std::vector<std::string> argv) {
    auto run = base::runChild(argv);
    auto out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return run.exit.code == 0 ? out : "exit " + std::to_string(run.exit.code) + ": " + run.err;
}

std::string contentOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tone as 16-bit stereo frames at 48 kHz, the pipe source's format.
std::vector<char> tonePcm(double hz, double seconds, double amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    std::vector<char> pcm(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
        for (int c = 0; c < 2; ++c) {
            pcm[i * 4 + c * 2] = static_cast<char>(v & 0xFF);
            pcm[i * 4 + c * 2 + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
    }
    return pcm;
}

// How strongly `hz` sounds in 16 kHz mono samples (the Goertzel power, per sample).
double strengthAt(const std::vector<std::int16_t>& samples, double hz) {
    const double w = 2 * std::numbers::pi * hz / 16000.0, coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (auto v : samples) {
        double s0 = v / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / static_cast<double>(samples.size());
}

std::vector<std::int16_t> wavSamples(const std::filesystem::path& p) {
    auto bytes = contentOf(p);
    std::vector<std::int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
    return out;
}

}  // namespace

// The output plays a 300 Hz tone and the microphone hears a 1 kHz one: the saved file holds
// both, sox reads it as 16 kHz mono, and a second recording to the same name is refused
// without touching it.
TEST(MeetingOnASoundServer, RecordsWhatPlaysAndTheMicrophoneIntoAFileSoxReads) {
    for (const char* tool : {"pulseaudio", "paplay", "sox", "soxi"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup adds it)";
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    auto folder = base::makePrivateTempDirectory("larkspin-meeting-pulse");
    const auto file = folder / "Standup.wav";
    const auto toneFile = folder / "tone300.wav";
    ASSERT_EQ(base::runChild({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", toneFile.string(), "synth", "2", "sine",
                              "300", "vol", "0.5"})
                  .exit.code,
              0);

    platform::linux_desktop::PulseSystemAudioCapture output(pulse.server);
    platform::linux_desktop::PulseAudioCapture microphone(pulse.server);
    HeardOutput heardOutput(output);
    HeardMicrophone heardMicrophone(microphone);
    base::ManualScheduler scheduler;
    dictation::MeetingNeeds needs{scheduler, heardOutput};
    needs.microphone = &heardMicrophone;
    auto meeting = std::make_unique<dictation::Meeting>(std::move(needs));

    meeting->choose(file, true);
    ASSERT_TRUE(meeting->recording()) << meeting->message();
    pulse.play(tonePcm(1000, 2, 0.5));
    ASSERT_EQ(base::runChild({"paplay", "--server", pulse.server, "--device", "speakers", toneFile.string()}).exit.code, 0);
    // Both sounds reach the recording; the captures' rates differ, so at least 1.5 s of each.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while ((heardOutput.loud < 44100 * 3 / 2 || heardMicrophone.loud < 48000 * 3 / 2) &&
           std::chrono::steady_clock::now() < deadline) {
        scheduler.runPending();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GE(heardOutput.loud, 44100u * 3 / 2);
    EXPECT_GE(heardMicrophone.loud, 48000u * 3 / 2);
    scheduler.runPending();
    meeting->stop(false);
    EXPECT_FALSE(meeting->recording());
    ASSERT_EQ(meeting->message(), "Saved Standup.wav.");

    EXPECT_EQ(trimmedOutput({"soxi", "-r", file.string()}), "16000");
    EXPECT_EQ(trimmedOutput({"soxi", "-c", file.string()}), "1");
    EXPECT_EQ(trimmedOutput({"soxi", "-b", file.string()}), "16");
    auto samples = wavSamples(file);
    ASSERT_GT(samples.size(), 16000u * 3 / 2);
    // sox counts the same samples as the header says.
    EXPECT_EQ(trimmedOutput({"soxi", "-s", file.string()}), std::to_string(samples.size()));
    // Each tone stands far above a frequency nobody played and is no mere leak of the other.
    const double quiet = strengthAt(samples, 2300), played = strengthAt(samples, 300),
                 heard = strengthAt(samples, 1000);
    EXPECT_GT(played, std::max(100 * quiet, heard / 100)) << "what the output played is missing";
    EXPECT_GT(heard, std::max(100 * quiet, played / 100)) << "what the microphone heard is missing";

    // The same name again: refused, the recording stays exactly as it was.
    const auto saved = contentOf(file);
    meeting->choose(file, true);
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(meeting->message(), dictation::meeting_text::kExists);
    meeting->start(file, false);
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(meeting->message(), dictation::meeting_text::kExists);
    EXPECT_EQ(contentOf(file), saved);

    meeting.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
