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
#include "speech/Cue.h"
#include "speech/LocalModel.h"
#include "support/BlackBox.h"
#include "support/PrivatePulseAudio.h"
#include "voice/VoiceRuntime.h"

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

// A meeting stopped with its transcript: "four seven zero nine" plays through the default
// output while the meeting records, the stop hands the saved file to the voice library's file
// transcription, and the real digit model's words come back as a file result and a history
// entry, formatted by the vocabulary like every transcript.
TEST(MeetingOnASoundServer, AMeetingStoppedWithItsTranscriptGetsTheWordsItPlayed) {
    for (const char* tool : {"pulseaudio", "paplay", "sox"})
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup adds it)";
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    auto folder = base::makePrivateTempDirectory("larkspin-meeting-words");
    const auto spoken = folder / "pin48k.wav";
    ASSERT_EQ(base::runChild({"sox", testing_support::fixturePath("speech/pin16k.wav"), "-r", "48000", "-c", "2",
                              "-b", "16", spoken.string()})
                  .exit.code,
              0);

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    auto model = speech::LocalModel{testing_support::fixturePath("speech/digits-transducer"), "", false}.jsonBytes();
    defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(model.begin(), model.end()));
    auto options = dictation::readVoiceOptions(defaults);
    options.keepHistory = true;
    dictation::saveVoiceOptions(defaults, options);
    voice::VoiceRuntime library({.scheduler = scheduler,
                                 .defaults = defaults,
                                 .historyRoot = folder / "History",
                                 .persist = false,
                                 .workerExecutable = testing_support::programPath()});

    platform::linux_desktop::PulseSystemAudioCapture output(pulse.server);
    HeardOutput heardOutput(output);
    dictation::MeetingNeeds needs{scheduler, heardOutput};
    // As the program joins the two: the file joins the jobs while none runs and a model is ready.
    needs.transcribe = [&](const std::filesystem::path& file) {
        if (!library.fileJobs().busy() && speech::LocalModel::saved(&defaults).ready())
            library.transcribeFiles({file}, false);
    };
    dictation::Meeting meeting(std::move(needs));
    const auto file = folder / "Call.wav";
    meeting.choose(file, false);
    ASSERT_TRUE(meeting.recording()) << meeting.message();
    ASSERT_EQ(base::runChild({"paplay", "--server", pulse.server, "--device", "speakers", spoken.string()}).exit.code, 0);
    // paplay returns once the server has played it all; the monitor's last blocks follow.
    auto settle = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < settle) {
        scheduler.runPending();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_GT(heardOutput.loud, 44100u / 4);  // speech is loud for part of its length
    meeting.stop(true);
    ASSERT_EQ(meeting.message(), "Saved Call.wav.");
    EXPECT_TRUE(library.fileJobs().busy());

    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (library.fileJobs().busy() && std::chrono::steady_clock::now() < deadline) {
        scheduler.runPending();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(library.fileJobs().busy());
    EXPECT_EQ(library.fileJobs().problem(), "");
    ASSERT_EQ(library.fileJobs().files().size(), 1u);
    const auto& result = library.fileJobs().files().front();
    EXPECT_EQ(result.title, "Call");
    EXPECT_EQ(speech::Cue::render(result.cues, "txt"), "four seven zero nine");
    ASSERT_EQ(library.history().entries().size(), 1u);
    EXPECT_EQ(library.history().entries().front().cues, result.cues);

    // Stopped without its transcript (sleep, quit): saved, and no job starts.
    const auto quiet = folder / "Quiet.wav";
    meeting.choose(quiet, false);
    ASSERT_TRUE(meeting.recording()) << meeting.message();
    ASSERT_EQ(base::runChild({"paplay", "--server", pulse.server, "--device", "speakers", spoken.string()}).exit.code, 0);
    scheduler.runPending();
    meeting.stop(false);
    EXPECT_EQ(meeting.message(), "Saved Quiet.wav.");
    EXPECT_FALSE(library.fileJobs().busy());
    EXPECT_EQ(library.fileJobs().files().size(), 1u);

    library.drain();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
