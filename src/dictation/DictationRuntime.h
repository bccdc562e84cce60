#pragma once
// Dictation as the running program holds it: the controller, its key stage at the front of
// the keyboard hub, the double tap bound to "dictate", the offline recogniser through the
// speech client, the user's scripts on a queue of their own, and insertion through the
// accessibility bus into the focused field of the application that was in front.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "clipboard/Inserter.h"
#include "dictation/Dictation.h"
#include "dictation/Meeting.h"
#include "keyboard/KeyStage.h"
#include "platform/AudioCapture.h"
#include "platform/Apps.h"
#include "platform/Pasteboard.h"
#include "platform/SystemAudioCapture.h"
#include "settings/SettingsRuntime.h"
#include "speech/SpeechClient.h"

namespace dictation {

struct DictationRuntimeNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::AudioCapture* microphone = nullptr;  // none: dictation cannot run
    platform::Apps* apps = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    platform::Accessibility* accessibility = nullptr;  // none: dictated text is always copied
    speech::SpeechClient* speech = nullptr;
    platform::SystemAudioCapture* systemAudio = nullptr;  // none: no meeting recording
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
    // A writing mode's scripts for this launch; none: no mode has any.
    std::function<TextFilters(const std::string& modeId)> filters;
    // The executable whose "--stream-worker" runs a streaming model; empty: no streaming.
    std::string streamingExecutable;
};

// Until a view is given: messages are logged, nothing is drawn.
class QuietIndicator : public Indicator {
public:
    void showListening(double) override { text_ = "listening"; }
    void updateListening(double, std::optional<float>) override {}
    void showTranscribing() override { text_ = "transcribing"; }
    void flash(const std::string& message) override;
    void hide() override { text_.clear(); }
    void setHint(const std::string&) override {}
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class DictationRuntime {
public:
    DictationRuntime(DictationRuntimeNeeds needs, settings::SettingsRuntime& settings, keyboard::KeyboardHub* hub);
    ~DictationRuntime();
    DictationRuntime(const DictationRuntime&) = delete;
    DictationRuntime& operator=(const DictationRuntime&) = delete;

    // Null when the desktop has no microphone interface.
    Dictation* controller() { return dictation_.get(); }
    // The actions the link review runs once the user confirms a request from another
    // application: a local dictation into the clipboard in the mode named by `kModeArg`, and
    // the end of the session listening now.
    static constexpr const char* kReviewStartAction = "dictation.reviewStart";
    static constexpr const char* kFinishAction = "dictation.finish";
    static constexpr const char* kModeArg = "mode_id";
    bool listening() const { return dictation_ && dictation_->state() == Dictation::State::listening; }
    // Replaces the quiet indicator (the view); null goes back to it.
    void setIndicator(Indicator* indicator) { indicator_.target = indicator; }
    const QuietIndicator& quietIndicator() const { return indicator_.quiet; }
    // Null when the desktop cannot capture what it plays.
    Meeting* meeting() { return meeting_.get(); }
    // Where a delivered transcript goes when the user keeps history (the voice library).
    using Keep = std::function<void(const std::string& text, double duration, const std::string& title)>;
    void setKeep(Keep keep) { keep_ = std::move(keep); }
    // The dictation switch; turning it off ends a session in progress without a result.
    bool enabled() const;
    void setEnabled(bool on);
    // A capture source exists on the sound server (Linux asks no consent).
    bool microphoneAllowed() const;
    // The tray's microphone row: Linux has no consent to ask for, so it says whether the sound
    // server now has a source.
    void grantMicrophone();
    // Where the meeting action sends the user to start a recording (the voice tools' files).
    void setShowMeetingControls(std::function<void()> show) { showMeetingControls_ = std::move(show); }
    // The cloud provider dictation may send audio and text to (the voice library's); null: none.
    void setCloud(CloudProvider* cloud) { cloud_.target = cloud; }
    // Where a meeting stopped with its transcript goes (the voice library's file
    // transcription); unset: meetings are only saved.
    void setTranscribeMeeting(std::function<void(const std::filesystem::path&)> transcribe) {
        transcribeMeeting_ = std::move(transcribe);
    }
    // Before sleep and at quit.
    void cancel();
    // Before sleep and at quit: the recording is saved, not transcribed.
    void stopMeeting();
    void drain();

private:
    void addMeeting();
    // Runs `step` on the main thread and waits for it (at once when already there); false when
    // the main thread did not get to it within two seconds, and then it never runs.
    bool onMain(std::function<void()> step);
    struct Keys;
    struct SpeechRecognizer;
    struct SpeechStream;
    // The provider set later, as none until then.
    struct ForwardingCloud : CloudProvider {
        CloudProvider* target = nullptr;
        std::shared_ptr<CloudSession> session() override { return target ? target->session() : nullptr; }
        bool sendsAudio() const override { return target && target->sendsAudio(); }
        bool sendsText() const override { return target && target->sendsText(); }
    };
    struct Forwarding : Indicator {
        QuietIndicator quiet;
        Indicator* target = nullptr;
        Indicator& to() { return target ? *target : quiet; }
        void showListening(double e) override { to().showListening(e); }
        void updateListening(double e, std::optional<float> l) override { to().updateListening(e, l); }
        void showTranscribing() override { to().showTranscribing(); }
        void flash(const std::string& m) override {
            quiet.flash(m);
            if (target) target->flash(m);
        }
        void hide() override { to().hide(); }
        void setHint(const std::string& t) override { to().setHint(t); }
    };

    DictationRuntimeNeeds needs_;
    settings::SettingsRuntime& settings_;
    keyboard::KeyboardHub* hub_;
    base::SerialQueue scriptQueue_;
    std::unique_ptr<ScriptRunner> scripts_;
    std::unique_ptr<clipboard::Inserter> inserter_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    Forwarding indicator_;
    Keep keep_;
    std::function<void()> showMeetingControls_;
    ForwardingCloud cloud_;
    std::function<void(const std::filesystem::path&)> transcribeMeeting_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
    std::unique_ptr<Meeting> meeting_;
    std::unique_ptr<Dictation> dictation_;
    std::unique_ptr<Keys> keys_;
};

}  // namespace dictation
