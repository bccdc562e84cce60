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

class SpeechClient {
public:
    struct Options {
        std::string executable;                    // the speech executable (or the program's entry)
        std::function<LocalModel()> currentModel;  // the chosen model, read at every spawn
        std::function<void(const std::string&)> log;  // a line for the log, without the program's prefix
        // Each request's answer must come within this plus kDeadlinePerAudioSecond for each
        // second of its audio (the worker may be loading its model first); a worker that
        // misses it (stopped, stuck) is ended and the request repeated once, as after a crash.
        std::chrono::milliseconds deadlineBase = std::chrono::seconds(60);
    };
    static constexpr double kDeadlinePerAudioSecond = 4.0;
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
    std::mutex procLock_;
    std::optional<LocalModel> loadedModel_;              // procLock_
    std::shared_ptr<base::ChildProcess> process_;        // procLock_
    std::uint64_t evictedGeneration_ = 0;                // procLock_
    std::shared_ptr<base::ChildProcess> queueProcess_;   // the queue: whose pipes it holds
    int stdin_ = -1, stdout_ = -1;                       // the queue
};

}  // namespace speech
