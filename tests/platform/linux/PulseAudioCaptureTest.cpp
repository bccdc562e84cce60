#include "platform/linux/PulseAudioCapture.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/BlackBox.h"
#include "support/PrivatePulseAudio.h"

using platform::AudioBlock;
using platform::AudioFormat;
using platform::MicrophoneState;
using platform::linux_desktop::PulseAudioCapture;

namespace {

std::uint64_t monotonicNs() {
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> left;
    std::vector<std::uint64_t> times;
    std::vector<std::uint64_t> arrivals;
    std::vector<std::size_t> frames;
    int deviceChanges = 0;
};

template <typename Pred>
bool waitFor(Received& r, Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, limit, [&] { return pred(); });
}

}  // namespace

TEST(PulseAudioCapture, RecordsTheDefaultSourceInBlocksWithMonotonicTimesAndHearsItChange) {
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    PulseAudioCapture capture(pulse.server);

    auto format = capture.format();
    ASSERT_TRUE(format);
    EXPECT_EQ(*format, (AudioFormat{AudioFormat::Sample::float32, 48000, 2, true}));
    EXPECT_EQ(capture.microphoneState(), MicrophoneState::authorised);

    Received r;
    capture.onDeviceChange([&] {
        std::lock_guard lock(r.mutex);
        ++r.deviceChanges;
        r.changed.notify_all();
    });
    ASSERT_TRUE(capture.start([&](const AudioBlock& block) {
        std::lock_guard lock(r.mutex);
        const auto* samples = static_cast<const float*>(block.data);
        for (std::size_t i = 0; i < block.frames; ++i) r.left.push_back(samples[i * 2]);
        r.times.push_back(block.hostTimeNs);
        r.arrivals.push_back(monotonicNs());
        r.frames.push_back(block.frames);
        r.changed.notify_all();
    }));
    auto pcm = testing_support::PrivatePulseAudio::wavData(testing_support::fixturePath("dictation/words48k-stereo.wav"));
    ASSERT_GT(pcm.size(), 48000u);
    const std::size_t fixtureFrames = pcm.size() / 4;
    pulse.play(pcm);
    ASSERT_TRUE(waitFor(r, [&] { return r.left.size() >= fixtureFrames; }));

    {
        std::lock_guard lock(r.mutex);
        for (auto f : r.frames) EXPECT_EQ(f, PulseAudioCapture::kBlockFrames);
        for (std::size_t i = 0; i < r.times.size(); ++i) {
            // Each block's time is its first frame's: before it arrived, at most a block and the
            // server's buffering earlier.
            EXPECT_LE(r.times[i], r.arrivals[i]);
            EXPECT_LT(r.arrivals[i] - r.times[i], 2'000'000'000ull);
            if (i > 0) {
                EXPECT_GT(r.times[i], r.times[i - 1]);
            }
        }
        // The spoken words came through: loud stretches, not only silence.
        float peak = 0;
        for (float v : r.left) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f);
    }

    // A new default source, a second capture device: the capture says so.
    auto fifo = base::makePrivateTempDirectory("second-source") / "pipe";
    auto load = base::runChild({"pactl", "--server", pulse.server, "load-module", "module-pipe-source",
                                "source_name=second", "file=" + fifo.string(), "format=s16le", "rate=44100",
                                "channels=1"},
                               {}, {}, std::chrono::seconds(10));
    ASSERT_EQ(load.exit.code, 0) << load.err;
    auto pactl = base::ChildProcess::start({"pactl", "--server", pulse.server, "set-default-source", "second"});
    ASSERT_TRUE(pactl);
    pactl->wait(std::chrono::seconds(10));
    EXPECT_TRUE(waitFor(r, [&] { return r.deviceChanges >= 1; }));
    capture.stop();
    auto after = capture.format();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->sampleRate, 44100);
    std::error_code ec;
    std::filesystem::remove_all(fifo.parent_path(), ec);
}

// The microphone state is read from the server once and kept until the server announces a
// change: the sources going make it "unavailable", without a stale answer staying behind.
TEST(PulseAudioCapture, MicrophoneStateFollowsTheServersAnnouncements) {
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    PulseAudioCapture capture(pulse.server);
    EXPECT_EQ(capture.microphoneState(), MicrophoneState::authorised);
    EXPECT_EQ(capture.microphoneState(), MicrophoneState::authorised) << "read again from what was kept";
    // Without the capture device the null sink's monitor becomes the default source: what the
    // speakers play is no microphone. Then the sink goes too.
    for (const char* module : {"module-pipe-source", "module-null-sink"}) {
        SCOPED_TRACE(module);
        auto unload = base::runChild({"pactl", "--server", pulse.server, "unload-module", module}, {}, {},
                                     std::chrono::seconds(10));
        ASSERT_EQ(unload.exit.code, 0) << unload.err;
        // The announcements reach the capture's own loop in their time.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (capture.microphoneState() != MicrophoneState::unavailable && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        EXPECT_EQ(capture.microphoneState(), MicrophoneState::unavailable);
        EXPECT_FALSE(capture.format());
    }
}
