/*
 * Keeps one worker process at hand, sends it each recognition as a frame on its standard input and
 * reads a length-prefixed reply from its standard output. Requests run one after another on a
 * serial queue, the only place that uses the pipe descriptors, while cancelCurrent and evict can
 * end the process from another thread through process_, under procLock_. The queue keeps its own
 * reference, queueProcess_, and a difference between the two tells it that its worker was taken
 * away.
 */
#include "speech/SpeechClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/FdIO.h"
#include "speech/Speech.h"
#include "speech/SpeechWorker.h"
#include "speech/Utf8.h"

namespace speech {

WorkerDeadlines WorkerDeadlines::forModel(const LocalModel& model) {
    WorkerDeadlines d;
    // Whisper decodes word by word, the slowest kind by far (the largest catalogue model is one).
    if (LocalModelCache::inspect(model.resolvedFolder()).kind == LocalModelKind::whisper) {
        d.minimumPieceSeconds = 30;
        d.perAudioSecond = 2.0;
    }
    return d;
}

std::chrono::milliseconds WorkerDeadlines::forRequest(std::size_t samples, bool loading) const {
    const double seconds = static_cast<double>(samples) / 16000.0;
    // The pieces Speech::transcribe recognizes one by one: at most 25 s each.
    const double pieces = std::ceil(seconds / 25.0);
    // 60 s of Whisper audio is 3 pieces, billed as max(60, 3 * 30) = 90 s. At 2.0 per second that
    // is 180 s of work, 185 s with the answer time and 245 s while the model may still be loading.
    const double billed = std::max(seconds, pieces * minimumPieceSeconds);
    auto work = std::chrono::duration<double>(billed * perAudioSecond);
    auto total = answer + (loading ? load : std::chrono::milliseconds(0)) +
                 std::chrono::duration_cast<std::chrono::milliseconds>(work);
    return std::min(total, ceiling);
}

SpeechClient::SpeechClient(Options options) : options_(std::move(options)), queue_("larkspin.speech.client") {}

SpeechClient::~SpeechClient() {
    queue_.sync([this] { stopOnQueue(); });
}

void SpeechClient::signalTerminate(const std::shared_ptr<base::ChildProcess>& process) {
    if (process) base::terminateThenKill(process, std::chrono::seconds(2));
}

std::optional<int> SpeechClient::workerPid() {
    std::lock_guard lock(procLock_);
    if (!process_ || !process_->running()) return std::nullopt;
    return process_->pid();
}

void SpeechClient::transcribe(std::vector<float> samples, IsCancelled isCancelled, Completion completion) {
    queue_.async([this, samples = std::move(samples), isCancelled = std::move(isCancelled),
                  completion = std::move(completion)] {
        auto cancelled = [&] { return isCancelled && isCancelled(); };
        if (cancelled()) return completion(std::nullopt);
        RequestResult first = request(samples);
        if (first.outcome == Outcome::recognized) return completion(first.text);
        // The worker itself answered that it could not recognize these samples, so it is kept and
        // the request is not repeated.
        if (first.outcome == Outcome::recognitionFailed) return completion(std::nullopt);
        if (cancelled()) {
            // cancelCurrent may be what broke the request: only the pipes of a worker already
            // taken away are let go, and one that is still current stays for the next request.
            closeDetachedHandlesOnQueue();
            return completion(std::nullopt);
        }
        // Even a worker that still runs has to go: its pipes may hold half a request or half a
        // reply, and the next frame would be read out of step.
        stopOnQueue();
        if (cancelled()) return completion(std::nullopt);
        RequestResult second = request(samples);
        if (second.outcome == Outcome::recognized) return completion(second.text);
        completion(std::nullopt);
    });
}

void SpeechClient::warm() {
    queue_.async([this] { spawnIfNeeded(); });
}

SpeechClient::RequestResult SpeechClient::request(const std::vector<float>& samples) {
    if (samples.size() > kMaxWorkerSamples) return {};
    if (!spawnIfNeeded()) return {};
    std::optional<WorkerDeadlines> set;
    {
        std::lock_guard lock(procLock_);
        set = options_.deadlines;
    }
    WorkerDeadlines limits = set ? *set : WorkerDeadlines::forModel(requestModel_);
    // One point in time bounds writing the frame and reading the whole reply, so slow partial
    // progress cannot stretch it. The loading time is granted until this worker has answered once.
    auto deadline = std::chrono::steady_clock::now() + limits.forRequest(samples.size(), !answered_);
    bool timedOut = false;
    auto broken = [&] {
        // A stopped worker never handles SIGTERM: one that missed its time is killed outright.
        if (timedOut) {
            if (queueProcess_ && queueProcess_->running()) queueProcess_->kill();
            if (options_.log) options_.log("the speech worker did not answer in time; it was ended");
        }
        return RequestResult{};
    };
    if (!base::writeAllBefore(stdin_, requestFrame(samples), deadline, &timedOut)) return broken();
    std::uint8_t header[4];
    if (!base::readExactlyBefore(stdout_, header, 4, deadline, &timedOut)) return broken();
    std::int32_t length;
    std::memcpy(&length, header, 4);  // little-endian host
    // A failed recognition still proves that the model has loaded, so later requests lose the
    // loading time.
    if (length == -1) {
        answered_ = true;
        return {Outcome::recognitionFailed, {}};
    }
    // No worker reply has such a length, so the bytes after it cannot be read as a frame; the
    // default result is workerBroken.
    if (length < 0 || length > kMaxReplyBytes) return {};
    answered_ = true;
    if (length == 0) return {Outcome::recognized, {}};
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!base::readExactlyBefore(stdout_, text.data(), text.size(), deadline, &timedOut)) return broken();
    return {Outcome::recognized, replacingInvalidUtf8(text)};
}

bool SpeechClient::spawnIfNeeded() {
    LocalModel model = options_.currentModel ? options_.currentModel() : LocalModel{};
    requestModel_ = model;
    std::uint64_t generation;
    {
        std::lock_guard lock(procLock_);
        // After an eviction process_ is empty while queueProcess_ may still be set, so this also
        // refuses a worker that was told to end but has not gone yet.
        bool current = process_ && process_ == queueProcess_ && process_->running() && loadedModel_ == model;
        if (current && stdin_ >= 0 && stdout_ >= 0) return true;
    }
    stopOnQueue();
    {
        std::lock_guard lock(procLock_);
        // The start below runs without the lock, so an eviction can come in the middle of it. If 4
        // is noted here and the eviction makes it 5, the comparison after the start fails and the
        // new worker is dropped.
        generation = evictedGeneration_;
    }
    if (options_.executable.empty()) return false;
    base::ChildOptions child;
    child.environment[kModelEnvironment] = model.base64();
    child.pipeStderr = false;
    child.nullStderr = true;
    std::string error;
    std::shared_ptr<base::ChildProcess> started =
        base::ChildProcess::start({options_.executable, "--speech-worker"}, child, &error);
    if (!started) {
        if (options_.log) options_.log("speech worker failed to start: " + error);
        return false;
    }
    {
        std::unique_lock lock(procLock_);
        if (evictedGeneration_ == generation) {
            loadedModel_ = model;
            process_ = started;
            lock.unlock();
            queueProcess_ = started;
            answered_ = false;
            stdin_ = started->stdinFd();
            stdout_ = started->stdoutFd();
            return true;
        }
    }
    // An eviction came while the worker was starting: it never becomes current.
    signalTerminate(started);
    started->closeStdin();
    started->closeStdout();
    return false;
}

void SpeechClient::stopOnQueue() {
    std::shared_ptr<base::ChildProcess> taken;
    {
        std::lock_guard lock(procLock_);
        taken = std::move(process_);
        process_.reset();
        loadedModel_.reset();
    }
    signalTerminate(taken);
    // An eviction empties process_ but leaves the queue's reference, so that worker is signalled
    // here; when both were the same process, one signal is enough.
    if (queueProcess_ && queueProcess_ != taken) signalTerminate(queueProcess_);
    closeHandlesOnQueue();
}

void SpeechClient::closeHandlesOnQueue() {
    if (queueProcess_) {
        queueProcess_->closeStdin();
        queueProcess_->closeStdout();
    }
    // The system may give closed descriptor numbers to other files, so the old ones must not stay
    // behind; -1 also makes spawnIfNeeded start anew.
    stdin_ = stdout_ = -1;
    queueProcess_.reset();
}

void SpeechClient::closeDetachedHandlesOnQueue() {
    std::shared_ptr<base::ChildProcess> current;
    {
        std::lock_guard lock(procLock_);
        current = process_;
    }
    // Nothing is held, or the held worker is still the current one: its pipes stay open.
    if ((!current && !queueProcess_) || current == queueProcess_) return;
    closeHandlesOnQueue();
}

void SpeechClient::terminateWorkerProcess() {
    std::shared_ptr<base::ChildProcess> taken;
    {
        std::lock_guard lock(procLock_);
        taken = std::move(process_);
        process_.reset();
        // Counted even when process_ is empty, because a worker may be starting on the queue and
        // is not yet visible here.
        ++evictedGeneration_;
        loadedModel_.reset();
    }
    signalTerminate(taken);
}

void SpeechClient::cancelCurrent() {
    terminateWorkerProcess();
    // Queued, not done here: the request in progress may still be reading from these pipes.
    queue_.async([this] { closeDetachedHandlesOnQueue(); });
}

void SpeechClient::evict() { cancelCurrent(); }

void SpeechClient::setDeadlines(const WorkerDeadlines& deadlines) {
    std::lock_guard lock(procLock_);
    options_.deadlines = deadlines;
}

}  // namespace speech
