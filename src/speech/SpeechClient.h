#pragma once
// The tray program's access to offline recognition: one long-lived worker process (the
// speech executable with "--speech-worker"), reused while the chosen model stays
// the same, replaced when it changes, ended on memory pressure and before sleep. A request
// that meets a broken worker, or one that does not answer in time, is repeated once with a
// fresh one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/SerialQueue.h"
#include "speech/LocalModel.h"

namespace speech {

// How long a worker may take to answer one request before it counts as broken (stopped,
// stuck): the work it has to do, with room for a loaded two-core machine and models far
// larger than the test ones, never more than the ceiling.
struct WorkerDeadlines {
    // A worker that has not answered yet may still be loading its model, twice: a forked copy
    // tries it first.
    std::chrono::milliseconds load = std::chrono::seconds(60);
    // Every request: waking the worker, the pipes, setting up the stream.
    std::chrono::milliseconds answer = std::chrono::seconds(5);
    // Recognition, for each second of audio.
    double perAudioSecond = 1.0;
    // Whisper pads every piece it recognizes (up to 25 s, see Speech::transcribe) to 30 s.
    double minimumPieceSeconds = 0;
    std::chrono::milliseconds ceiling = std::chrono::minutes(10);

    // Whisper models pay their padding, and twice the time.
    static WorkerDeadlines forModel(const LocalModel& model);
    std::chrono::milliseconds forRequest(std::size_t samples, bool loading) const;
};

class SpeechClient {
public:
    struct Options {
        std::string executable;                    // the speech executable (or the program's entry)
        std::function<LocalModel()> currentModel;  // the chosen model, read at every spawn
        std::function<void(const std::string&)> log;  // a line for the log, without the program's prefix
        // Each request's answer must come within the time its work needs; a worker that
        // misses it (stopped, stuck) is ended and the request repeated once, as after a crash.
        // Empty: WorkerDeadlines::forModel of the model of each request.
        std::optional<WorkerDeadlines> deadlines = std::nullopt;
    };
    using Completion = std::function<void(std::optional<std::string>)>;
    using IsCancelled = std::function<bool()>;

    enum class Outcome { recognized, recognitionFailed, workerBroken };
    struct RequestResult {
        Outcome outcome = Outcome::workerBroken;
        std::string text;
    };

    explicit SpeechClient(Options options);
    ~SpeechClient();  // waits for queued requests, then ends the worker
    SpeechClient(const SpeechClient&) = delete;
    SpeechClient& operator=(const SpeechClient&) = delete;

    // Queues a request; `completion` runs exactly once, on the client's queue.
    void transcribe(std::vector<float> samples, IsCancelled isCancelled, Completion completion);
    // Starts the worker ahead of the first request so it has loaded its model by then.
    void warm();
    // From any thread: ends the worker; the queue lets go of its pipes after the request
    // in progress, if any.
    void cancelCurrent();
    void evict();
    // From any thread: the deadlines of the requests that start after it.
    void setDeadlines(const WorkerDeadlines& deadlines);

    // SIGTERM, and SIGKILL 2 s later if the worker is still there.
    static void signalTerminate(const std::shared_ptr<base::ChildProcess>& process);

    // For tests and benchmarks: the running worker's process id, and waiting for the queue.
    std::optional<int> workerPid();
    void drain() { queue_.drain(); }

private:
    bool spawnIfNeeded();
    RequestResult request(const std::vector<float>& samples);
    void stopOnQueue();
    void closeHandlesOnQueue();
    void closeDetachedHandlesOnQueue();
    void terminateWorkerProcess();

    Options options_;
    base::SerialQueue queue_;
    std::mutex procLock_;                                // also guards options_.deadlines
    std::optional<LocalModel> loadedModel_;              // procLock_
    std::shared_ptr<base::ChildProcess> process_;        // procLock_
    std::uint64_t evictedGeneration_ = 0;                // procLock_
    std::shared_ptr<base::ChildProcess> queueProcess_;   // the queue: whose pipes it holds
    int stdin_ = -1, stdout_ = -1;                       // the queue
    bool answered_ = false;                              // the queue: the current worker has loaded
    LocalModel requestModel_;                            // the queue: the model of the last spawn check
};

}  // namespace speech
