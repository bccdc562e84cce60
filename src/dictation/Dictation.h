#pragma once
// Push-to-talk and toggle dictation: the dictation shortcut held (or pressed once, then once
// more), the microphone recorded, the words recognised, formatted, passed through the mode's
// scripts and typed into the application that was in front, or copied when it no longer is.
// Esc cancels; listening ends by itself after ten minutes. Main thread only: the recorder's
// and the recogniser's answers come back through the scheduler.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "dictation/Recorder.h"
#include "dictation/ScriptFilter.h"
#include "dictation/Vocabulary.h"
#include "dictation/VoiceOptions.h"
#include "platform/AudioCapture.h"
#include "platform/Apps.h"
#include "platform/Keys.h"
#include "platform/Pasteboard.h"

namespace dictation {

// The small window that shows listening, its level and live words, and short messages.
class Indicator {
public:
    virtual ~Indicator() = default;
    virtual void showListening(double elapsed) = 0;
    // `level` is absent for the timer's ticks (the time and the blinking dot only).
    virtual void updateListening(double elapsed, std::optional<float> level) = 0;
    virtual void showTranscribing() = 0;
    // Shown for 1.8 s, then hidden.
    virtual void flash(const std::string& message) = 0;
    virtual void hide() = 0;
    // Live words under the time (the last 48 characters of what was heard so far).
    virtual void setHint(const std::string& text) = 0;
};

// Offline recognition: the speech worker. Completions may come on any thread.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    virtual void transcribe(std::vector<float> samples, std::function<bool()> isCancelled,
                            std::function<void(std::optional<std::string>)> completion) = 0;
    virtual void warm() = 0;
    virtual void cancelCurrent() = 0;
};

// A streaming recogniser for one session: audio goes in as it is recorded, each reply is the
// whole running transcript (none on failure). Replies may come on any thread.
class StreamingRecognizer {
public:
    virtual ~StreamingRecognizer() = default;
    // Loads the model while the first half second is spoken.
    virtual void start() {}
    virtual void submit(std::vector<float> samples, bool finish, std::function<void(std::optional<std::string>)> reply) = 0;
    virtual void cancel() = 0;
};

// What the cloud provider answered: a text, or the sentence that tells the user why not.
struct CloudReply {
    std::optional<std::string> text;
    std::string failure;
};

// The cloud provider's settings as they were when a session started. Replies may come on
// any thread.
class CloudSession {
public:
    virtual ~CloudSession() = default;
    bool sendAudio = false;  // the provider transcribes the recording
    bool sendText = false;   // the provider edits the text by the mode's instructions
    virtual void transcribe(std::vector<float> samples, std::function<void(CloudReply)> reply) = 0;
    virtual void revise(std::string text, std::string instructions, std::function<void(CloudReply)> reply) = 0;
};

// The cloud provider as the user set it up now.
class CloudProvider {
public:
    virtual ~CloudProvider() = default;
    virtual std::shared_ptr<CloudSession> session() = 0;
    virtual bool sendsAudio() const = 0;
    virtual bool sendsText() const = 0;
};

// A counter shared with other threads: requests made under one value are stale once it moves.
class TokenGate {
public:
    std::uint64_t advance() {
        std::lock_guard lock(mutex_);
        return ++token_;
    }
    bool matches(std::uint64_t token) const {
        std::lock_guard lock(mutex_);
        return token_ == token;
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t token_ = 0;
};

struct DictationChord {
    platform::KeyCode code = 0;
    platform::ModifierFlags mask = 0;  // of platform::modifier::relevantMask
};

struct DictationNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::AudioCapture& microphone;
    Indicator& indicator;
    Recognizer& recognizer;
    platform::Apps* apps = nullptr;  // the application in front
    platform::Pasteboard* pasteboard = nullptr;
    ScriptRunner* scripts = nullptr;
    // The shortcut bound to "dictate", if any.
    std::function<std::optional<DictationChord>()> shortcut;
    // Whether a recogniser can run (a ready model).
    std::function<bool()> recognizerReady;
    // Types the text into the focused field of `pid` if it is still in front; `done` (main
    // thread) says whether it got there.
    std::function<void(const std::string& text, platform::Pid pid, std::function<void(bool)> done)> insert;
    // The scripts of a writing mode.
    std::function<TextFilters(const std::string& modeId)> filters;
    // A meeting is being recorded.
    std::function<bool()> meetingRecording;
    // The delivered text of a session, for the history: text, seconds, the mode's name.
    std::function<void(const std::string& text, double duration, const std::string& title)> keep;
    std::function<void(const std::string&)> log;
    // The cloud provider; none: every session is recognised on this computer.
    CloudProvider* cloud = nullptr;
    // A streaming recogniser for the model in `folder`; unset: the streaming option is ignored.
    std::function<std::shared_ptr<StreamingRecognizer>(const std::string& folder)> openStream;
};

class Dictation {
public:
    enum class State { idle, listening, transcribing };
    static constexpr double kShortest = 0.3;   // seconds: a shorter session is a mistaken tap
    static constexpr double kLongest = 600;    // seconds of listening
    static constexpr const char* kEnabledKey = "dictationEnabled";
    // Between streaming sends: each goes out when this much has passed since the last one,
    // not at the next listening tick.
    static constexpr base::Duration kStreamEvery = std::chrono::milliseconds(500);

    explicit Dictation(DictationNeeds needs);
    ~Dictation();
    Dictation(const Dictation&) = delete;
    Dictation& operator=(const Dictation&) = delete;

    // The hub's keys; true takes the key.
    bool keyDown(platform::KeyCode code, platform::ModifierFlags flags, bool isRepeat);
    bool keyUp(platform::KeyCode code);
    void modifiersChanged(platform::ModifierFlags flags);
    // The "dictate" action from a double tap or a menu: starts a toggle session or finishes.
    void toggleFromGesture();
    // A request from another application, confirmed in the link review: a toggle session in
    // `mode` whose words are only copied, never typed, with none of the mode's scripts. Only
    // when idle, switched on, with a microphone and a shortcut bound to "dictate" (the way to
    // finish it); otherwise nothing happens and nothing is said.
    void startFromReview(const WritingMode& mode);
    void finish();
    void cancel();

    State state() const { return state_; }
    bool enabled() const;
    void setEnabled(bool on);

private:
    // `review`: the mode a review start asked for, in place of the front application's.
    void begin(const WritingMode* review = nullptr);
    void tick();
    void updateLevel(float level);
    void microphoneLost(const Recorder* recorder);
    void stream();
    void streamed(const std::shared_ptr<StreamingRecognizer>& client, std::optional<std::string> text);
    void transcribeOffline(std::uint64_t token, std::vector<float> samples);
    void transcribed(std::uint64_t token, std::optional<std::string> text, std::string failure = {});
    void revised(std::uint64_t token, std::string text);
    void runScript(std::uint64_t token, const std::string& script, std::string text,
                   std::function<void(std::string)> next);
    void deliver(std::uint64_t token, const std::string& text);
    void delivered(const std::optional<std::string>& text, bool inserted, const std::string& errorMessage);
    void editingFailed(std::uint64_t token);
    bool current(std::uint64_t token) const { return state_ == State::transcribing && sessionId_ == token; }
    bool isChord(platform::KeyCode code, platform::ModifierFlags flags) const;

    DictationNeeds needs_;
    State state_ = State::idle;
    std::unique_ptr<Recorder> recorder_;
    base::ScheduledTask timer_;
    std::shared_ptr<TokenGate> previewGate_ = std::make_shared<TokenGate>();
    std::shared_ptr<TokenGate> sessionGate_ = std::make_shared<TokenGate>();
    std::uint64_t sessionId_ = 0;
    std::optional<DictationChord> current_;
    bool toggleMode_ = false;
    std::optional<platform::Pid> target_;
    WritingMode mode_;
    base::Instant since_{};
    bool warmed_ = false;
    bool previewing_ = false;
    double lastPreview_ = 0;
    // The running session's snapshot.
    TextFilters filters_;
    std::string fallback_;
    double duration_ = 0;
    bool keepHistory_ = false;
    bool fromReview_ = false;  // started from the link review: no scripts
    std::shared_ptr<CloudSession> cloud_;            // the session's provider settings
    std::shared_ptr<StreamingRecognizer> online_;    // listening with a streaming model
    std::shared_ptr<StreamingRecognizer> activeStream_;  // handed to the transcription
    std::size_t sent_ = 0;                           // samples already streamed
    base::Instant lastSend_{};                       // when the last streaming send went
    base::ScheduledTask sendTimer_;                  // the next streaming send
    std::shared_ptr<ScriptRun> script_;
    std::shared_ptr<Dictation*> alive_;
};

}  // namespace dictation
