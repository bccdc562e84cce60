#pragma once
// Meeting recording: everything the computer plays (the default output's monitor) and, when
// asked, the microphone, mixed into one 16 kHz mono WAV file where the user chose, for at most
// an hour. State lives on the main thread; the audio arrives on the captures' threads and only
// reaches the writer's queue and a flag.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "dictation/MeetingWriter.h"
#include "platform/AudioCapture.h"
#include "platform/SystemAudioCapture.h"

namespace dictation {

class Recorder;

struct MeetingNeeds {
    base::Scheduler& scheduler;
    platform::SystemAudioCapture& systemAudio;
    platform::AudioCapture* microphone = nullptr;  // none: only what the computer plays
    // Dictation is listening (a meeting waits for it; transcribing does not block).
    std::function<bool()> dictationListening;
    // Hands a saved recording to file transcription; empty: recordings are only saved.
    std::function<void(const std::filesystem::path&)> transcribe;
    base::SerialQueue::Mode writerMode = base::SerialQueue::Mode::Thread;
    std::function<void(const std::string&)> log;
};

namespace meeting_text {
inline constexpr const char* kUnsupported = "Recording system audio needs a PulseAudio or PipeWire sound server.";
inline constexpr const char* kNoMicrophone = "No microphone found. Connect one or record without it.";
inline constexpr const char* kExists = "Choose a new filename so an existing recording stays intact.";
inline constexpr const char* kFinishDictation = "Finish dictation first.";
inline constexpr const char* kStartFailed =
    "Recording could not start. Check the sound server, the audio source and the destination.";
inline constexpr const char* kSilent =
    "No system audio detected yet. If audio is playing, check that it plays through the default output.";
inline constexpr const char* kMicrophoneLost = "Microphone disconnected. Still recording system audio.";
inline constexpr const char* kWriteError = "No audio or a write error. Check the recording file.";
inline constexpr const char* kConsent =
    "Captures all audio this computer plays for up to one hour. Get everyone\u2019s permission first. The WAV "
    "stays where you save it, even with history off.";
}  // namespace meeting_text

class Meeting {
public:
    static constexpr base::Duration kSilenceCheck = std::chrono::seconds(5);
    static constexpr base::Duration kLimit = std::chrono::seconds(3600);
    // After a new default output the capture follows it at once and once more this much later,
    // when the server has settled the new output's monitor.
    static constexpr base::Duration kFollowAgain = std::chrono::milliseconds(250);
    static constexpr float kMixGain = 0.7f;  // each source, when both are recorded

    explicit Meeting(MeetingNeeds needs);
    ~Meeting();
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    bool recording() const { return recording_; }
    const std::string& message() const { return message_; }
    // Runs after every start and stop.
    std::function<void()> onChange;
    // Views: told after every change of `recording` or `message`, until `unwatch(owner)`.
    void watch(const void* owner, std::function<void()> changed);
    void unwatch(const void* owner);
    // Expires when the meeting goes, for views that may outlive it.
    std::weak_ptr<bool> lifetime() const { return alive_; }

    // Whether a recording may start, asked before a location is chosen: false, with the
    // message said, when nothing can be recorded or the microphone is missing.
    bool canRecord(bool microphone);
    // The user's record request for a chosen location: refused with a message when a file is
    // there already, when nothing can be recorded or the microphone is missing.
    void choose(const std::filesystem::path& path, bool microphone);
    void start(const std::filesystem::path& path, bool microphone);
    // Stops and saves; with `transcribe`, hands the saved file on. Nothing when not recording.
    void stop(bool transcribe);

    // "Meeting 2025-03-07 14-05.wav" for that local time, in ASCII digits.
    static std::string defaultFilename(const std::tm& local);

private:
    struct Tap;
    void say(std::string message);
    void failStart(const std::shared_ptr<Tap>& tap);
    void outputChanged();
    std::shared_ptr<bool> token() const { return alive_; }

    MeetingNeeds needs_;
    bool recording_ = false;
    std::string message_;
    std::vector<std::pair<const void*, std::function<void()>>> watchers_;
    std::string status_;
    std::optional<std::filesystem::path> path_;
    std::shared_ptr<MeetingWriter> writer_;
    std::shared_ptr<Tap> tap_;
    std::unique_ptr<Recorder> mic_;
    std::optional<base::TaskId> deadline_, silenceWatch_, followAgain_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dictation
