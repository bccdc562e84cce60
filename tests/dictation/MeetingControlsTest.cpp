#include "dictation/ui/MeetingControls.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <fstream>

#include "MeetingFiles.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "dictation/Meeting.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimSystemAudioCapture.h"
#include "support/QtTestApp.h"

using dictation::Meeting;
using dictation::ui::MeetingControls;
using platform::AudioFormat;

namespace {

// A meeting on the simulated captures and a save dialog the test answers.
struct ControlsRig {
    std::filesystem::path folder = base::makePrivateTempDirectory("larkspin-meeting-controls");
    base::ManualScheduler scheduler;
    platform::sim::SimSystemAudioCapture system;
    platform::sim::SimAudioCapture mic;
    std::unique_ptr<Meeting> meeting;
    std::unique_ptr<MeetingControls> view;
    QString proposed;
    std::function<void(std::filesystem::path)> answer;  // the open dialog
    std::vector<std::filesystem::path> transcribed;

    ControlsRig() {
        testing_support::qtApp();
        system.format = AudioFormat{AudioFormat::Sample::float32, 16000, 1, true};
        mic.source = AudioFormat{AudioFormat::Sample::float32, 16000, 1, true};
        dictation::MeetingNeeds needs{scheduler, system};
        needs.microphone = &mic;
        needs.transcribe = [this](const std::filesystem::path& p) { transcribed.push_back(p); };
        needs.writerMode = base::SerialQueue::Mode::Inline;
        meeting = std::make_unique<Meeting>(std::move(needs));
        makeView();
    }
    ~ControlsRig() {
        view.reset();
        meeting.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void makeView() {
        view = std::make_unique<MeetingControls>(
            *meeting, [this](QWidget*, const QString& name, std::function<void(std::filesystem::path)> done) {
                proposed = name;
                answer = std::move(done);
            });
    }
    template <class T>
    T* child(const char* name) const {
        return view->findChild<T*>(name);
    }
    // What the section offers now, top to bottom.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        if (!child<QPushButton>("meetingStop")->isHidden()) out.push_back("stop");
        if (!child<QCheckBox>("meetingMicrophone")->isHidden()) out.push_back("microphone");
        if (!child<QPushButton>("meetingRecord")->isHidden()) out.push_back("record");
        if (auto* m = child<QLabel>("meetingMessage"); !m->isHidden()) out.push_back(m->text().toStdString());
        return out;
    }
    void record(const std::filesystem::path& where) {
        child<QPushButton>("meetingRecord")->click();
        ASSERT_TRUE(answer);
        auto done = std::exchange(answer, nullptr);
        done(where);
    }
};

struct MeetingControlsFixture : ::testing::Test, ControlsRig {};

TEST_F(MeetingControlsFixture, FollowsTheRecordingAndKeepsTheSwitchForTheViewsLife) {
    using Shown = std::vector<std::string>;
    EXPECT_EQ(view->title(), "Meeting recording");
    EXPECT_EQ(shown(), (Shown{"microphone", "record"}));
    EXPECT_FALSE(child<QCheckBox>("meetingMicrophone")->isChecked());

    child<QCheckBox>("meetingMicrophone")->setChecked(true);
    record(folder / "Standup.wav");
    EXPECT_TRUE(proposed.startsWith("Meeting ") && proposed.endsWith(".wav")) << proposed.toStdString();
    ASSERT_TRUE(meeting->recording());
    EXPECT_TRUE(mic.running());  // the switch's position reached the meeting
    EXPECT_EQ(shown(), (Shown{"stop", "Saving to Standup.wav. Stop here or in the tray menu."}));

    system.feedSamples(std::vector<float>(1600, 0.25f), meeting_test::at(0));
    scheduler.runPending();
    child<QPushButton>("meetingStop")->click();
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(transcribed, std::vector<std::filesystem::path>{folder / "Standup.wav"});
    EXPECT_EQ(shown(), (Shown{"microphone", "record", "Saved Standup.wav."}));
    EXPECT_TRUE(child<QCheckBox>("meetingMicrophone")->isChecked());

    // A refusal shows under the record button and stays; the existing file is left as it was.
    record(folder / "Standup.wav");
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(shown(), (Shown{"microphone", "record", dictation::meeting_text::kExists}));
    scheduler.runPending();
    EXPECT_EQ(shown().back(), dictation::meeting_text::kExists);

    // A view made anew starts with the switch off, and shows the meeting's last word.
    makeView();
    EXPECT_FALSE(child<QCheckBox>("meetingMicrophone")->isChecked());
    EXPECT_EQ(shown(), (Shown{"microphone", "record", dictation::meeting_text::kExists}));
}

TEST_F(MeetingControlsFixture, ACancelledOrOrphanedDialogStartsNothing) {
    child<QPushButton>("meetingRecord")->click();
    ASSERT_TRUE(answer);
    answer = nullptr;  // cancelled: never answered
    EXPECT_FALSE(meeting->recording());

    // The window closed while the dialog was open: its answer no longer starts a recording.
    child<QPushButton>("meetingRecord")->click();
    auto done = std::exchange(answer, nullptr);
    view.reset();
    done(folder / "Late.wav");
    EXPECT_FALSE(meeting->recording());
    EXPECT_FALSE(std::filesystem::exists(folder / "Late.wav"));
    // The meeting no longer tells the view that went.
    meeting->choose(folder / "Other.wav", false);
    EXPECT_TRUE(meeting->recording());
    meeting->stop(false);
}

// Without a sound server, or with the microphone asked for and none there, the section says so
// before any save dialog opens; a file already there is found only once a name was chosen.
TEST(MeetingControls, WhatCannotBeRecordedIsSaidBeforeTheDialog) {
    struct Case {
        const char* name;
        bool server, source, microphoneOn;
        std::string message;  // empty: the dialog opens
    };
    for (auto& c : std::vector<Case>{{"no server, switch off", false, false, false, dictation::meeting_text::kUnsupported},
                                     {"no server, switch on", false, false, true, dictation::meeting_text::kUnsupported},
                                     {"no microphone, switch on", true, false, true, dictation::meeting_text::kNoMicrophone},
                                     {"no microphone, switch off", true, false, false, ""},
                                     {"a microphone, switch on", true, true, true, ""}}) {
        SCOPED_TRACE(c.name);
        ControlsRig r;
        if (!c.server) r.system.output.clear();
        if (!c.source) {
            r.mic.source.reset();
            r.mic.state = platform::MicrophoneState::unavailable;
        }
        r.child<QCheckBox>("meetingMicrophone")->setChecked(c.microphoneOn);
        r.child<QPushButton>("meetingRecord")->click();
        EXPECT_EQ(static_cast<bool>(r.answer), c.message.empty()) << "the save dialog";
        if (!c.message.empty()) {
            EXPECT_EQ(r.shown().back(), c.message);
        }
        EXPECT_FALSE(r.meeting->recording());
    }
}

}  // namespace
