#pragma once
// File jobs: a list of audio or video files transcribed one after another, each by a media
// worker (this program's own executable with "--media-json"). Both of the worker's pipes
// are drained at once on a queue; every state change happens on the main thread. A failing
// file never stops the job; only a cancel does, with SIGTERM to the current worker and
// SIGKILL 2 s later if it is still there (through its pidfd, so no other process is hit).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "voice/History.h"

namespace voice {

inline constexpr base::Duration kWorkerKillGrace = std::chrono::seconds(2);

// The sentence for a worker that ended with a failure, from the case it names in its own
// line "Media transcription failed (<case>)"; any other text gives the general sentence.
std::string mediaFailureMessage(std::string_view stderrText, const std::string& filename);

// What a job takes when it starts and keeps for all its files.
struct FileJobSnapshot {
    // The segmentation and embedding model paths when speakers are labelled, else empty.
    std::vector<std::string> speakerArguments;
    // The local model's JSON, handed to each worker in VESK_SPEECH_MODEL as Base64.
    std::optional<std::string> modelJson;
    // A cue's text after the vocabulary and the writing mode (called on the queue).
    std::function<std::string(const std::string&)> rewrite;
};

class FileJobs {
public:
    struct Needs {
        base::Scheduler& scheduler;
        base::SerialQueue& queue;  // waits for the workers
        std::string executable;    // empty: no job starts
        // Each file's entry, on the main thread (the history decides whether to keep it).
        std::function<void(const Entry&)> finished;
    };
    explicit FileJobs(Needs needs);
    ~FileJobs();
    FileJobs(const FileJobs&) = delete;
    FileJobs& operator=(const FileJobs&) = delete;

    // Starts a job, unless one runs or the list is empty.
    void transcribe(std::vector<std::filesystem::path> files, FileJobSnapshot snapshot);
    void cancel();

    // Runs after the job starts a file or ends (the window redraws its progress row).
    std::function<void()> changed;

    bool busy() const { return busy_; }
    // "2 of 3   interview.mp3" while a job runs.
    const std::string& status() const { return status_; }
    // The job's last failure sentence (kept after the job).
    const std::string& problem() const { return problem_; }
    // This launch's results, newest first.
    const std::vector<Entry>& files() const { return files_; }
    // "Dismiss" on a result row: every result with this id leaves the list (the history, and
    // any file, stay as they are).
    void dismiss(const std::string& id);
    // An edited result takes the place of the first one with its id; false when none has it.
    bool replace(const Entry& edited);

private:
    struct Outcome;
    void startNext();
    void finishFile(const std::string& name, const Outcome& outcome);
    void end();

    Needs needs_;
    bool busy_ = false;
    bool userCancelled_ = false;
    std::string status_, problem_;
    std::vector<Entry> files_;
    std::vector<std::filesystem::path> pending_;
    std::size_t index_ = 0;
    FileJobSnapshot snapshot_;
    std::shared_ptr<base::ChildProcess> child_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace voice
