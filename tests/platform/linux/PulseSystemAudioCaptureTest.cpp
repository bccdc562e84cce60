/*
 * Plays a recording into outputs of a private PulseAudio server and checks that the capture hears
 * it on the default output's monitor. Sound blocks and output changes arrive through callbacks,
 * which update one mutex-guarded record and wake the test waiting on it. The test drives the
 * server through command-line tools, and after a change of default output it calls follow() to
 * move the recording. A second test gives the capture a server address where nothing answers and
 * expects it to refuse.
 */
#include "platform/linux/PulseSystemAudioCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"
#include "support/PrivatePulseAudio.h"

using platform::AudioBlock;
using platform::linux_desktop::PulseSystemAudioCapture;

namespace {

struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    double rate = 0;
    std::size_t frames = 0;
    float peak = 0;
    int outputChanges = 0;

    // The predicate runs with the mutex held, so it reads the fields directly and must not lock
    // again. The result is false if it still does not hold after ten seconds.
    template <typename Pred>
    bool waitFor(Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return pred(); });
    }
    // Leaves rate and outputChanges as they are; only the evidence of sound starts afresh.
    void reset() {
        std::lock_guard lock(mutex);
        frames = 0;
        peak = 0;
    }
};

// True only for a command that started, ended within ten seconds and succeeded.
bool run(std::vector<std::string> argv) {
    auto child = base::ChildProcess::start(std::move(argv));
    if (!child) return false;
    auto status = child->wait(std::chrono::seconds(10));
    return status && status->succeeded();
}

}  // namespace

// Played into the default output, heard on its monitor; a new default output is announced,
// and following it records the new output's monitor in its own rate.
TEST(PulseSystemAudioCapture, RecordsWhatTheDefaultOutputPlaysAndFollowsANewOne) {
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    PulseSystemAudioCapture capture(pulse.server);
    ASSERT_TRUE(capture.supported());

    Heard heard;
    capture.onDefaultOutputChange([&] {
        std::lock_guard lock(heard.mutex);
        ++heard.outputChanges;
        heard.changed.notify_all();
    });
    ASSERT_TRUE(capture.start([&](const AudioBlock& block) {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(block.frames, PulseSystemAudioCapture::kBlockFrames);
        heard.rate = block.format.sampleRate;
        const auto* samples = static_cast<const float*>(block.data);
        // Samples of the channels are interleaved, so the count to scan is frames times channels.
        for (std::size_t i = 0; i < block.frames * static_cast<std::size_t>(block.format.channels); ++i)
            heard.peak = std::max(heard.peak, std::fabs(samples[i]));
        heard.frames += block.frames;
        heard.changed.notify_all();
    }));
    const auto words = testing_support::fixturePath("dictation/words48k-stereo.wav");
    ASSERT_TRUE(run({"paplay", "--server", pulse.server, "--device", "speakers", words}));
    EXPECT_TRUE(heard.waitFor([&] { return heard.peak > 0.05f; }));
    {
        std::lock_guard lock(heard.mutex);
        // The monitor's rate is the output's own, not that of the 48k file played into it.
        EXPECT_EQ(heard.rate, 44100);
    }

    ASSERT_TRUE(run({"pactl", "--server", pulse.server, "load-module", "module-null-sink", "sink_name=headset",
                     "rate=48000", "channels=1"}));
    ASSERT_TRUE(run({"pactl", "--server", pulse.server, "set-default-sink", "headset"}));
    // The pactl command ending does not mean the capture has heard of the change, so the test
    // waits for the callback before following.
    EXPECT_TRUE(heard.waitFor([&] { return heard.outputChanges >= 1; }));
    ASSERT_TRUE(capture.follow());
    // Without this the peak left from the first output would satisfy the next wait at once.
    heard.reset();
    ASSERT_TRUE(run({"paplay", "--server", pulse.server, "--device", "headset", words}));
    EXPECT_TRUE(heard.waitFor([&] { return heard.peak > 0.05f; }));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.rate, 48000);
    }
    // Following again while it records the default output's monitor keeps the stream.
    EXPECT_TRUE(capture.follow());
    capture.stop();
    // Once stopped there is no recording left to move.
    EXPECT_FALSE(capture.follow());
}

TEST(PulseSystemAudioCapture, WithoutASoundServerIsNotSupported) {
    PulseSystemAudioCapture capture("unix:/nonexistent/larkspin-no-pulse");
    EXPECT_FALSE(capture.supported());
    EXPECT_FALSE(capture.start([](const AudioBlock&) {}));
}
