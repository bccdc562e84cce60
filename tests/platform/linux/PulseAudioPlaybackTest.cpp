#include "platform/linux/PulseAudioPlayback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/linux/PulseSystemAudioCapture.h"
#include "support/BlackBox.h"
#include "support/PrivatePulseAudio.h"

using platform::linux_desktop::PulseAudioPlayback;
using platform::linux_desktop::WavLayout;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The main thread's queue as the player sees it: work posted from libpulse's thread waits here
// until the test runs it on its own thread.
class PlaybackPosts final : public base::Scheduler {
public:
    base::TaskId post(std::function<void()> work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        posted_.notify_all();
        return ++posted;
    }
    base::TaskId after(base::Duration d, std::function<void()> w) override { return timers_.after(d, std::move(w)); }
    base::TaskId every(base::Duration d, std::function<void()> w) override { return timers_.every(d, std::move(w)); }
    void cancel(base::TaskId id) override { timers_.cancel(id); }
    const base::Clock& clock() const override { return timers_.clock(); }

    // Waits up to `limit` for posted work and runs all of it here; false when none came.
    bool runPosted(std::chrono::milliseconds limit) {
        std::deque<std::function<void()>> work;
        {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_for(lock, limit, [&] { return !queue_.empty(); })) return false;
            work.swap(queue_);
        }
        for (auto& w : work) w();
        return true;
    }

    base::TaskId posted = 0;

private:
    base::ManualScheduler timers_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

bool pulseaudioInstalled() { return base::runChild({"sh", "-c", "command -v pulseaudio"}).exit.code == 0; }

void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A WAV header of the given layout, a "fmt " body of `fmtBody` bytes when set, then `data`
// bytes declared as `declared` (the data's size when unset).
std::string playbackWav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        std::size_t data, std::optional<std::uint32_t> declared = std::nullopt,
                        std::optional<std::uint16_t> align = std::nullopt, std::uint16_t subTag = 0) {
    std::string fmt;
    putLe(fmt, tag, 2);
    putLe(fmt, channels, 2);
    putLe(fmt, rate, 4);
    const std::uint16_t blockAlign = align ? *align : static_cast<std::uint16_t>(channels * bits / 8);
    putLe(fmt, rate * blockAlign, 4);
    putLe(fmt, blockAlign, 2);
    putLe(fmt, bits, 2);
    if (tag == 0xFFFE) {
        putLe(fmt, 22, 2);
        putLe(fmt, bits, 2);
        putLe(fmt, 0, 4);
        putLe(fmt, subTag, 2);
        fmt += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    }
    std::string body = "WAVE";
    body += "fmt ";
    putLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "data";
    putLe(body, declared ? *declared : static_cast<std::uint32_t>(data), 4);
    body += std::string(data, '\x01');
    std::string out = "RIFF";
    putLe(out, static_cast<std::uint32_t>(body.size()), 4);
    return out + body;
}

}  // namespace

// Which files open and where their samples are: every sample layout the player hands to the
// server, sizes a writer left wrong, and files that are not WAVs it can play. A FIFO in the
// file's place fails at once instead of waiting for a writer.
TEST(PulseAudioPlayback, OpensPcmWavsOfEveryLayoutAndNothingElse) {
    const fs::path folder = base::makePrivateTempDirectory("larkspin-playback");
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<WavLayout> layout;  // sample, rate, channels, data start, data bytes
    } cases[] = {
        {"16-bit mono", playbackWav(1, 1, 16000, 16, 3200), WavLayout{WavLayout::Sample::s16, 16000, 1, 44, 3200}},
        {"8-bit stereo", playbackWav(1, 2, 8000, 8, 100), WavLayout{WavLayout::Sample::u8, 8000, 2, 44, 100}},
        {"24-bit", playbackWav(1, 1, 48000, 24, 30), WavLayout{WavLayout::Sample::s24, 48000, 1, 44, 30}},
        {"32-bit", playbackWav(1, 1, 48000, 32, 40), WavLayout{WavLayout::Sample::s32, 48000, 1, 44, 40}},
        {"float", playbackWav(3, 2, 44100, 32, 80), WavLayout{WavLayout::Sample::f32, 44100, 2, 44, 80}},
        {"extensible float", playbackWav(0xFFFE, 2, 48000, 32, 16, std::nullopt, std::nullopt, 3),
         WavLayout{WavLayout::Sample::f32, 48000, 2, 68, 16}},
        {"no samples", playbackWav(1, 1, 16000, 16, 0), WavLayout{WavLayout::Sample::s16, 16000, 1, 44, 0}},
        {"size never written", playbackWav(1, 1, 16000, 16, 10, 0xFFFFFFFFu),
         WavLayout{WavLayout::Sample::s16, 16000, 1, 44, 10}},
        {"half a frame at the end", playbackWav(1, 2, 16000, 16, 11), WavLayout{WavLayout::Sample::s16, 16000, 2, 44, 8}},
        {"12-bit", playbackWav(1, 1, 16000, 12, 10), std::nullopt},
        {"compressed", playbackWav(2, 1, 16000, 4, 10), std::nullopt},
        {"extensible of another kind", playbackWav(0xFFFE, 1, 16000, 16, 10, std::nullopt, std::nullopt, 2), std::nullopt},
        {"wrong block size", playbackWav(1, 2, 16000, 16, 10, std::nullopt, 2), std::nullopt},
        {"no channels", playbackWav(1, 0, 16000, 16, 10), std::nullopt},
        {"no rate", playbackWav(1, 1, 0, 16, 10), std::nullopt},
        {"33 channels", playbackWav(1, 33, 16000, 16, 66), std::nullopt},
        {"data before its format", std::string("RIFF\x10\x00\x00\x00WAVEdata\x00\x00\x00\x00", 20) + playbackWav(1, 1, 16000, 16, 2).substr(12),
         std::nullopt},
        {"header cut short", playbackWav(1, 1, 16000, 16, 10).substr(0, 30), std::nullopt},
        {"not RIFF", "RIFX" + playbackWav(1, 1, 16000, 16, 10).substr(4), std::nullopt},
        {"text", "hello, this is not audio at all", std::nullopt},
        {"empty", "", std::nullopt},
    };
    PulseAudioPlayback playback("unix:/nonexistent/larkspin-no-pulse");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder / "case.wav";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(playback.open(path.string()), c.layout.has_value());
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto layout = platform::linux_desktop::readWavLayout(fd, c.bytes.size());
        ::close(fd);
        ASSERT_EQ(layout.has_value(), c.layout.has_value());
        if (!layout) continue;
        EXPECT_EQ(layout->sample, c.layout->sample);
        EXPECT_EQ(layout->rate, c.layout->rate);
        EXPECT_EQ(layout->channels, c.layout->channels);
        EXPECT_EQ(layout->dataStart, c.layout->dataStart);
        EXPECT_EQ(layout->dataBytes, c.layout->dataBytes);
    }
    ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
    EXPECT_FALSE(playback.open((folder / "fifo.wav").string()));
    EXPECT_FALSE(playback.open(folder.string()));
    EXPECT_FALSE(playback.open((folder / "missing.wav").string()));
    // Opened, but no sound server answers.
    EXPECT_TRUE(playback.open(testing_support::fixturePath("speech/pin16k.wav")));
    PlaybackPosts posts;
    EXPECT_FALSE(playback.play(posts, [] {}));
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A recording played into the private server's null sink is heard on its monitor and ends on
// its own once played, on the main thread's queue; stopped part-way it goes silent and no end
// arrives; played again at once, only the newer play ends.
TEST(PulseAudioPlayback, PlaysIntoTheDefaultOutputUntilTheEndOrAStop) {
    if (!pulseaudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    const auto wav = testing_support::fixturePath("speech/pin16k.wav");  // 1.65 s of speech
    PlaybackPosts posts;

    platform::linux_desktop::PulseSystemAudioCapture monitor(pulse.server);
    std::mutex heardMutex;
    float peak = 0;
    ASSERT_TRUE(monitor.start([&](const platform::AudioBlock& block) {
        std::lock_guard lock(heardMutex);
        const auto* samples = static_cast<const float*>(block.data);
        for (std::size_t i = 0; i < block.frames * static_cast<std::size_t>(block.format.channels); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
    }));

    PulseAudioPlayback playback(pulse.server);
    ASSERT_TRUE(playback.open(wav));
    int ends = 0;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(playback.play(posts, [&] { ++ends; }));
    ASSERT_TRUE(posts.runPosted(10s));
    EXPECT_EQ(ends, 1);
    // Not when the last bytes were handed over, which is at once: when they were played.
    EXPECT_GT(std::chrono::steady_clock::now() - started, 1s);
    {
        std::lock_guard lock(heardMutex);
        EXPECT_GT(peak, 0.2f);
    }
    monitor.stop();

    auto sinkInputs = [&] {
        return base::runChild({"pactl", "--server", pulse.server, "list", "short", "sink-inputs"}).out;
    };
    ASSERT_TRUE(playback.play(posts, [&] { ++ends; }));  // from the start again
    EXPECT_NE(sinkInputs(), "");
    playback.stop();
    EXPECT_EQ(sinkInputs(), "");
    EXPECT_FALSE(posts.runPosted(2500ms));
    EXPECT_EQ(ends, 1);

    // Restarted before the end: the first play never reports one.
    ASSERT_TRUE(playback.play(posts, [&] { ends += 10; }));
    ASSERT_TRUE(playback.play(posts, [&] { ++ends; }));
    ASSERT_TRUE(posts.runPosted(10s));
    posts.runPosted(500ms);
    EXPECT_EQ(ends, 2);
}

// The sound server going away part-way ends the play as its end would: the button does not
// stay on Stop for a recording nobody hears; with no server, playing is refused.
TEST(PulseAudioPlayback, ALostServerEndsThePlay) {
    if (!pulseaudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed (scripts/setup installs it)";
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
    PlaybackPosts posts;
    PulseAudioPlayback playback(pulse.server);
    ASSERT_TRUE(playback.open(testing_support::fixturePath("dictation/words48k-stereo.wav")));
    int ends = 0;
    ASSERT_TRUE(playback.play(posts, [&] { ++ends; }));
    pulse.process->terminate();
    ASSERT_TRUE(posts.runPosted(10s));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(playback.play(posts, [&] { ++ends; }));
}
