/*
 * Feeds Recorder from a simulated microphone and checks what comes out as 16 kHz mono floats: from
 * stop() as a whole, from tail() while recording, or block by block through a sink. start() takes
 * the level, sink and error callbacks in that order, and null leaves one out. A device change
 * makes the recorder reopen the capture on a fixed schedule. These attempts run on the manual
 * scheduler, so the recovery tests can count starts and measure delays exactly.
 */
#include "dictation/Recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "base/ManualScheduler.h"
#include "platform/sim/SimAudioCapture.h"

using namespace std::chrono_literals;
using dictation::Recorder;
using platform::AudioFormat;
using platform::sim::SimAudioCapture;
using Sample = AudioFormat::Sample;

namespace {

// Neighbouring values differ by 0.005 and repeat after 100 samples, so a dropped, shifted or
// resampled block would not compare equal.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(i % 100) / 200.0f;
    return v;
}

std::vector<float> sine(std::size_t n, double rate, double hz = 440) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

}  // namespace

TEST(RecorderFormats, EveryLayoutGivesChannelZeroAt16kHz) {
    struct Case {
        const char* name;
        AudioFormat format;
        bool converts;
    };
    const Case cases[] = {
        {"16 kHz mono float", {Sample::float32, 16000, 1, false}, true},
        {"48 kHz stereo float", {Sample::float32, 48000, 2, true}, true},
        {"44.1 kHz stereo planar", {Sample::float32, 44100, 2, false}, true},
        {"48 kHz 16-bit stereo", {Sample::int16, 48000, 2, true}, true},
        {"8 kHz 32-bit mono", {Sample::int32, 8000, 1, true}, true},
        {"48 kHz six channels", {Sample::float32, 48000, 6, true}, true},
        {"64-bit float", {Sample::float64, 48000, 1, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::ManualScheduler scheduler;
        SimAudioCapture capture;
        capture.source = c.format;
        Recorder recorder(capture, scheduler);
        std::vector<float> levels;
        // start() succeeds for 64-bit float as well. A layout that cannot be converted shows only
        // when its blocks arrive, and then as an empty recording.
        ASSERT_TRUE(recorder.start([&](float l) { levels.push_back(l); }, nullptr, nullptr));
        // One second of a tone in 2048-frame blocks.
        auto tone = sine(static_cast<std::size_t>(c.format.sampleRate), c.format.sampleRate);
        // The last block is shorter: 48000 = 23 * 2048 + 896. The recorder must not count on a
        // fixed block size.
        for (std::size_t at = 0; at < tone.size(); at += 2048)
            capture.feedSamples({tone.begin() + at, tone.begin() + std::min(tone.size(), at + 2048)});
        auto samples = recorder.stop();
        if (!c.converts) {
            EXPECT_TRUE(samples.empty());
            continue;
        }
        // About one second at 16 kHz; the resampler holds back its filter's delay.
        EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 2000);
        EXPECT_FALSE(levels.empty());
        // A sine of amplitude 0.5 has an rms of 0.5 / sqrt(2) = 0.354 whatever its phase, so the
        // result need not be lined up with the resampler's delay. A wrong sample scale would move
        // it far beyond 0.03.
        double sum = 0;
        for (float s : samples) sum += static_cast<double>(s) * s;
        EXPECT_NEAR(std::sqrt(sum / samples.size()), 0.5 / std::sqrt(2.0), 0.03);
    }
}

TEST(RecorderFormats, SixteenKilohertzMonoFloatIsKeptAsItCame) {
    base::ManualScheduler scheduler;
    SimAudioCapture capture;
    capture.source = AudioFormat{Sample::float32, 16000, 1, false};
    Recorder recorder(capture, scheduler);
    ASSERT_TRUE(recorder.start(nullptr, nullptr, nullptr));
    auto input = ramp(2048);
    capture.feedSamples(input);
    // Exact equality of floats holds here because this layout is neither resampled nor scaled.
    EXPECT_EQ(recorder.stop(), input);
}

TEST(RecorderFormats, IntegerSamplesScaleBy32767And2To31) {
    std::int16_t pcm16[] = {32767, -32768};
    platform::AudioBlock b16{{Sample::int16, 16000, 1, true}, pcm16, 2, 0};
    auto v16 = dictation::channelZero(b16);
    ASSERT_TRUE(v16);
    // 32767 / 32767 is exactly 1, while -32768 / 32767 is about -1.00003: the value is not
    // clamped, so later code may see samples slightly below -1.
    EXPECT_EQ((*v16)[0], 1.0f);
    EXPECT_LT((*v16)[1], -1.0f);
    // 2^30 / 2^31 = 0.5.
    std::int32_t pcm32[] = {1 << 30};
    platform::AudioBlock b32{{Sample::int32, 16000, 1, true}, pcm32, 1, 0};
    EXPECT_EQ((*dictation::channelZero(b32))[0], 0.5f);
    // A rate or a channel count of zero gives no value, so callers have to test the result before
    // they use it.
    EXPECT_FALSE(dictation::channelZero({{Sample::float32, 0, 1, true}, pcm32, 1, 0}));
    EXPECT_FALSE(dictation::channelZero({{Sample::float32, 16000, 0, true}, pcm32, 1, 0}));
}

TEST(RecorderLevel, FollowsTheRmsCurve) {
    struct Case {
        float value;  // a constant block: its rms
        float level;
    };
    // The cases fit ((rms - 0.004) / 0.14) ^ 0.65 with the fraction held between 0 and 1: 0.074
    // gives 0.07 / 0.14 = 0.5 and a level of about 0.64, and from 0.144 on the level is 1.
    const Case cases[] = {{0.0f, 0.0f}, {0.004f, 0.0f}, {0.074f, std::pow(0.5f, 0.65f)}, {0.144f, 1.0f}, {0.9f, 1.0f}};
    for (const auto& c : cases) {
        std::vector<float> block(512, c.value);
        EXPECT_NEAR(dictation::displayLevel(block.data(), block.size()), c.level, 1e-4) << c.value;
    }
}

TEST(RecorderTail, KeepsTheLastSixSeconds) {
    for (std::size_t total : {50'000u, 100'000u}) {
        base::ManualScheduler scheduler;
        SimAudioCapture capture;
        capture.source = AudioFormat{Sample::float32, 16000, 1, true};
        Recorder recorder(capture, scheduler);
        ASSERT_TRUE(recorder.start(nullptr, nullptr, nullptr));
        std::vector<float> all(total);
        // Each sample holds its own index, so the ends of the tail tell where it was cut. A float
        // represents whole numbers of this size exactly.
        std::iota(all.begin(), all.end(), 0.0f);
        capture.feedSamples(all);
        auto tail = recorder.tail();
        // Six seconds are 6 * 16000 = 96,000 samples. Of 100,000 the tail starts at 4000; 50,000
        // are returned whole.
        std::size_t from = total > 96'000 ? total - 96'000 : 0;
        ASSERT_EQ(tail.size(), total - from);
        EXPECT_EQ(tail.front(), static_cast<float>(from));
        EXPECT_EQ(tail.back(), static_cast<float>(total - 1));
    }
}

TEST(RecorderSink, GetsEveryBlockWithItsTimeAndKeepsNothing) {
    base::ManualScheduler scheduler;
    SimAudioCapture capture;
    capture.source = AudioFormat{Sample::float32, 16000, 1, true};
    Recorder recorder(capture, scheduler);
    std::vector<std::uint64_t> times;
    bool level = false;
    ASSERT_TRUE(recorder.start([&](float) { level = true; },
                               [&](const std::vector<float>& s, std::uint64_t t) {
                                   EXPECT_EQ(s.size(), 2048u);
                                   times.push_back(t);
                               },
                               nullptr));
    capture.feedSamples(ramp(2048), 111);
    capture.feedSamples(ramp(2048), 222);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{111, 222}));
    // With a sink the level callback stays silent although one was passed, and stop() has nothing
    // to return.
    EXPECT_FALSE(level);
    EXPECT_TRUE(recorder.stop().empty());
}

TEST(RecorderStart, FailsWithoutASourceOrWhenRefused) {
    base::ManualScheduler scheduler;
    SimAudioCapture capture;
    capture.source.reset();
    Recorder recorder(capture, scheduler);
    EXPECT_FALSE(recorder.start(nullptr, nullptr, nullptr));
    capture.source = AudioFormat{Sample::float32, 48000, 2, true};
    // One refusal is used up by one start, so the next start() succeeds. The same recorder can be
    // started again after a failure.
    capture.startAnswers = {false};
    EXPECT_FALSE(recorder.start(nullptr, nullptr, nullptr));
    EXPECT_TRUE(recorder.start(nullptr, nullptr, nullptr));
    EXPECT_TRUE(capture.running());
}

// A device change reopens at once, then 150, 350 and 600 ms later; samples from before and
// after go into one recording.
TEST(RecorderRecovery, RetriesOnTheScheduleAndGivesUpOnce) {
    struct Case {
        const char* name;
        int failures;  // reopenings refused before one succeeds
        bool givesUp;
        base::Duration errorAfter;
    };
    const Case cases[] = {
        {"at once", 0, false, {}},
        {"second delayed attempt", 2, false, {}},
        {"all four fail", 4, true, 1100ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::ManualScheduler scheduler;
        SimAudioCapture capture;
        capture.source = AudioFormat{Sample::float32, 16000, 1, true};
        Recorder recorder(capture, scheduler);
        int errors = 0;
        ASSERT_TRUE(recorder.start(nullptr, nullptr, [&] { ++errors; }));
        capture.feedSamples(ramp(100));
        // Queued only now, after the first start, so that the refusals hit the reopenings.
        for (int i = 0; i < c.failures; ++i) capture.startAnswers.push_back(false);
        auto changedAt = scheduler.now();
        capture.changeDevice();
        scheduler.runPending();
        base::Instant erroredAt{};
        // The delayed attempts fall due at 150, 500 and 1100 ms, all multiples of the 50 ms step,
        // so the time noted is the exact one. Thirty steps reach 1500 ms, past the last attempt.
        for (int step = 0; step < 30 && !errors; ++step) {
            scheduler.advance(50ms);
            if (errors) erroredAt = scheduler.now();
        }
        EXPECT_EQ(errors, c.givesUp ? 1 : 0);
        // The first start, then one more for each refusal and one for the success, with at most
        // four reopenings: 0 failures give 2, 2 give 4 and 4 give 5.
        EXPECT_EQ(capture.starts(), 1 + std::min(c.failures + 1, 4));
        if (c.givesUp) {
            EXPECT_EQ(erroredAt - changedAt, c.errorAfter);
            EXPECT_TRUE(recorder.stopped());
            EXPECT_FALSE(capture.running());
        } else {
            capture.feedSamples(ramp(100));
            // 100 samples from before the change and 100 from after it: reopening keeps what was
            // already recorded.
            EXPECT_EQ(recorder.stop().size(), 200u);
        }
        // Long after the schedule has ended, a leftover attempt must not report the error again.
        scheduler.advance(5s);
        EXPECT_LE(errors, 1);
    }
}

TEST(RecorderRecovery, StaleAttemptsDoNothing) {
    base::ManualScheduler scheduler;
    SimAudioCapture capture;
    capture.source = AudioFormat{Sample::float32, 16000, 1, true};
    Recorder recorder(capture, scheduler);
    int errors = 0;
    ASSERT_TRUE(recorder.start(nullptr, nullptr, [&] { ++errors; }));

    // A second change while the first one's delayed attempt waits: the first is dropped, the
    // second gets its own schedule.
    capture.startAnswers = {false, false, true};
    capture.changeDevice();
    scheduler.runPending();  // at once: refused
    scheduler.advance(100ms);
    capture.changeDevice();
    scheduler.runPending();  // the new change at once: refused
    scheduler.advance(60ms);  // the first change's 150 ms attempt would be due: stale
    // One start and two immediate reopenings. At 160 ms the first change's attempt has come due
    // without touching the capture.
    EXPECT_EQ(capture.starts(), 3);
    // Now 160 ms after the second change, so its 150 ms attempt has run and taken the third
    // answer, true.
    scheduler.advance(100ms);  // the second change's 150 ms attempt
    EXPECT_EQ(capture.starts(), 4);
    EXPECT_TRUE(capture.running());

    // Stopped while an attempt waits: the attempt does nothing.
    capture.startAnswers = {false};
    capture.changeDevice();
    scheduler.runPending();
    recorder.stop();
    scheduler.advance(2s);
    // The fifth start is the immediate reopening that was refused. stop() ended the schedule, so
    // no attempt follows and no error is reported for a recording already over.
    EXPECT_EQ(capture.starts(), 5);
    EXPECT_EQ(errors, 0);
}
