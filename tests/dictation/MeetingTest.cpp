/*
 * Drives Meeting from choosing a file to the saved WAV, with simulated capture for both sources
 * and a clock that moves only when a test advances it. Blocks fed to the simulators carry host
 * times built by at(), so a sample's place in the file follows from the test's numbers and not
 * from real time. The writer works inline, which lets a test read the file back as soon as stop()
 * returns. What Meeting leaves to the scheduler shows only after runPending() or advance().
 */
#include "dictation/Meeting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "MeetingFiles.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimSystemAudioCapture.h"

using namespace std::chrono_literals;
using dictation::Meeting;
namespace text = dictation::meeting_text;
using platform::AudioFormat;

using namespace meeting_test;

namespace {

// The callbacks capture this, so a Rig must stay where it was built. folder comes before file
// because file is initialised from it.
struct Rig {
    std::filesystem::path folder = base::makePrivateTempDirectory("larkspin-meeting");
    std::filesystem::path file = folder / "Standup.wav";
    base::ManualScheduler scheduler;
    platform::sim::SimSystemAudioCapture system;
    platform::sim::SimAudioCapture mic;
    bool listening = false;
    std::vector<std::filesystem::path> transcribed;
    int changes = 0;
    std::unique_ptr<Meeting> meeting;

    Rig() {
        // 16 kHz mono on both sides: the samples reach the file unresampled.
        system.format = AudioFormat{AudioFormat::Sample::float32, 16000, 1, true};
        mic.source = AudioFormat{AudioFormat::Sample::float32, 16000, 1, true};
        dictation::MeetingNeeds needs{scheduler, system};
        needs.microphone = &mic;
        needs.dictationListening = [this] { return listening; };
        needs.transcribe = [this](const std::filesystem::path& p) { transcribed.push_back(p); };
        needs.writerMode = base::SerialQueue::Mode::Inline;
        meeting = std::make_unique<Meeting>(std::move(needs));
        meeting->onChange = [this] { ++changes; };
    }
    // Members are destroyed only after this body, so the meeting is reset by hand: it has to let
    // go of its file before the folder is removed. The error_code overload keeps a failed removal
    // from throwing out of a destructor.
    ~Rig() {
        meeting.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // One second of system audio (and of the microphone) in 0.1 s blocks from `from` on.
    void play(double from, float value, bool withMic = false) {
        // Ten blocks of 1600 samples make 16000, one second at 16 kHz. Block 3 of play(1, ...) is
        // stamped at(1.3). Both sources get the same stamp, so their samples meet at the same
        // places in the file.
        for (int i = 0; i < 10; ++i) {
            system.feedSamples(std::vector<float>(1600, value), at(from + 0.1 * i));
            if (withMic) mic.feedSamples(std::vector<float>(1600, value), at(from + 0.1 * i));
        }
        // Runs what was posted while the blocks came in, so that a check right after play() sees
        // the settled state.
        scheduler.runPending();
    }
};

// gtest builds a new fixture for each test. Rig stays a type of its own because the refusal table
// below needs a fresh one for each row.
struct MeetingFixture : ::testing::Test, Rig {};

TEST_F(MeetingFixture, RecordsBothSourcesAtSevenTenthsAndSavesTheFile) {
    meeting->choose(file, true);
    ASSERT_TRUE(meeting->recording());
    EXPECT_EQ(meeting->message(), "Saving to Standup.wav. Stop here or in the tray menu.");
    EXPECT_TRUE(system.running());
    EXPECT_TRUE(mic.running());
    EXPECT_EQ(changes, 1);
    play(0, 0.5f, true);
    meeting->stop(true);
    EXPECT_FALSE(meeting->recording());
    EXPECT_FALSE(system.running());
    EXPECT_FALSE(mic.running());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(meeting->message(), "Saved Standup.wav.");
    EXPECT_EQ(transcribed, std::vector{file});
    auto s = samplesOf(file);
    ASSERT_EQ(s.size(), 16000u);
    // 0.35 + 0.35 = 0.7, under the limiter's knee.
    EXPECT_NEAR(s[100], 0.7 * 32767, 2);
    // The last sample proves that both sources reach the end: 0.7 * 32767 is 22936.9, with 2 steps
    // of room for rounding.
    EXPECT_NEAR(s[15999], 0.7 * 32767, 2);
    // A second stop does nothing.
    meeting->stop(true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(transcribed.size(), 1u);
}

TEST_F(MeetingFixture, SystemAudioAloneKeepsItsLevelAndSleepSavesWithoutTranscribing) {
    meeting->choose(file, false);
    ASSERT_TRUE(meeting->recording());
    EXPECT_FALSE(mic.running());
    play(0, 0.5f);
    meeting->stop(false);
    EXPECT_EQ(meeting->message(), "Saved Standup.wav.");
    EXPECT_TRUE(transcribed.empty());
    auto s = samplesOf(file);
    ASSERT_EQ(s.size(), 16000u);
    // 0.5 * 32767 = 16383.5, cut to 16383. The factor of 0.7 applies only when the microphone is
    // recorded as well.
    EXPECT_EQ(s[500], 16383);
}

TEST(Meeting, RefusesWithoutStartingAndLeavesFilesAlone) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        bool microphone;
        const char* message;
    };
    const std::vector<Case> cases{
        {"no output to record", [](Rig& r) { r.system.output.clear(); }, false, text::kUnsupported},
        {"no microphone", [](Rig& r) { r.mic.state = platform::MicrophoneState::restricted; }, true,
         text::kNoMicrophone},
        {"a file is there", [](Rig& r) { std::ofstream(r.file) << "older"; }, false, text::kExists},
        {"dictation listens", [](Rig& r) { r.listening = true; }, false, text::kFinishDictation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        c.arrange(r);
        // Only one row puts a file there. Comparing before and after shows that a refusal neither
        // creates a file nor removes one.
        bool existed = std::filesystem::exists(r.file);
        r.meeting->choose(r.file, c.microphone);
        EXPECT_FALSE(r.meeting->recording());
        EXPECT_EQ(r.meeting->message(), c.message);
        EXPECT_FALSE(r.system.running());
        EXPECT_EQ(r.changes, 0);
        EXPECT_EQ(std::filesystem::exists(r.file), existed);
        if (existed) {
            EXPECT_EQ(bytesOf(r.file), "older");
        }
    }
}

// The file turns up between the check and the start: it is left exactly as it was.
TEST_F(MeetingFixture, AFileThatAppearsAfterTheCheckIsNotTruncated) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // start() runs.
    std::ofstream(file) << "appeared meanwhile";
    meeting->start(file, false);
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(meeting->message(), text::kExists);
    EXPECT_EQ(bytesOf(file), "appeared meanwhile");
    EXPECT_FALSE(system.running());
}

TEST_F(MeetingFixture, AFailedStartStopsWhatRanAndLeavesNoFile) {
    struct Case {
        const char* name;
        bool systemStarts, micStarts;
    };
    // Both rows use the same meeting and path. A file left behind by the first row would turn the
    // second one's message into kExists.
    for (auto [name, systemStarts, micStarts] :
         std::initializer_list<Case>{{"system audio", false, true}, {"microphone", true, false}}) {
        SCOPED_TRACE(name);
        system.startAnswers = {systemStarts};
        mic.startAnswers = {micStarts, micStarts, micStarts, micStarts, micStarts};
        meeting->choose(file, true);
        EXPECT_FALSE(meeting->recording());
        EXPECT_EQ(meeting->message(), text::kStartFailed);
        EXPECT_FALSE(system.running());
        EXPECT_FALSE(mic.running());
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(changes, 0);
        mic.startAnswers.clear();
    }
}

TEST_F(MeetingFixture, WarnsAfterFiveSilentSecondsUntilSomethingPlays) {
    meeting->choose(file, false);
    play(0, 0.0f);
    // play() does not move the clock, so the silence is counted from choose(): 4900 + 100 ms makes
    // the five seconds.
    scheduler.advance(4900ms);
    EXPECT_NE(meeting->message(), text::kSilent);
    scheduler.advance(100ms);
    EXPECT_EQ(meeting->message(), text::kSilent);
    play(1, 0.2f);
    EXPECT_EQ(meeting->message(), "Saving to Standup.wav. Stop here or in the tray menu.");
}

TEST_F(MeetingFixture, FollowsANewDefaultOutputAtOnceAndAQuarterSecondLater) {
    meeting->choose(file, false);
    system.changeOutput("headset");
    scheduler.runPending();
    EXPECT_EQ(system.follows(), 1);
    EXPECT_EQ(system.recording(), "headset");
    scheduler.advance(249ms);
    EXPECT_EQ(system.follows(), 1);
    scheduler.advance(1ms);
    EXPECT_EQ(system.follows(), 2);
    // The new output's monitor at another rate still lands at 16 kHz.
    system.format = AudioFormat{AudioFormat::Sample::float32, 44100, 2, true};
    // 4410 frames at 44.1 kHz last 0.1 s and become about 1600 samples, so ten blocks give about
    // 16000. The 400 samples of room (25 ms) cover what the resampler holds back.
    for (int i = 0; i < 10; ++i) system.feedSamples(std::vector<float>(4410, 0.3f), at(0.1 * i));
    meeting->stop(false);
    auto s = samplesOf(file);
    EXPECT_NEAR(static_cast<double>(s.size()), 16000, 400);
}

TEST_F(MeetingFixture, StopsByItselfAfterAnHourAndTranscribes) {
    meeting->choose(file, false);
    play(0, 0.2f);
    // The limit goes by the scheduler's clock and not by the audio: one second was fed, and the
    // stop comes at 3599 + 1 = 3600 s.
    scheduler.advance(3599s);
    EXPECT_TRUE(meeting->recording());
    scheduler.advance(1s);
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(transcribed, std::vector{file});
}

TEST_F(MeetingFixture, AWriteFailureStopsWithoutTranscribing) {
    meeting->choose(file, false);
    // The first block sets the zero point from which the late stamp below is measured: 3900 s *
    // 16000 = 62,400,000 samples.
    play(0, 0.2f);
    // A block stamped past 65 minutes.
    system.feedSamples(std::vector<float>(1600, 0.2f), at(3900));
    scheduler.runPending();
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(meeting->message(), text::kWriteError);
    EXPECT_TRUE(transcribed.empty());
}

TEST_F(MeetingFixture, ALostMicrophoneLeavesSystemAudioRecording) {
    meeting->choose(file, true);
    play(0, 0.2f, true);
    // Without a source the reopenings fail too, so the microphone is given up after 150 + 350 +
    // 600 = 1100 ms, well within the 2 s below.
    mic.source.reset();
    mic.changeDevice();
    // Reopened at once and after 150, 350 and 600 ms more, then given up.
    scheduler.advance(2s);
    EXPECT_TRUE(meeting->recording());
    EXPECT_EQ(meeting->message(), text::kMicrophoneLost);
    play(1, 0.2f);
    meeting->stop(false);
    EXPECT_EQ(samplesOf(file).size(), 32000u);
}

TEST(MeetingFilename, IsTheLocalDateAndTimeInAsciiDigits) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for 2025-03. Single
    // digits are padded with a zero.
    t.tm_year = 125;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 5;
    EXPECT_EQ(Meeting::defaultFilename(t), "Meeting 2025-03-07 14-05.wav");
}

}  // namespace
