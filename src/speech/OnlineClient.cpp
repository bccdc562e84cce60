/*
 * Streams audio to a child process and reads text back, one request frame and one length-prefixed
 * reply at a time. Pipe traffic and the closing of the pipes happen on the serial queue, while
 * cancel() may come from another thread and reaches a running step through the flags under lock_
 * and by ending the process. Those flags only ever go from false to true, so a client that
 * finished, failed or was cancelled cannot be started again.
 */
#include "speech/OnlineClient.h"

#include <cstring>

#include "base/FdIO.h"
#include "speech/SpeechWorker.h"
#include "speech/StreamingModel.h"
#include "speech/LocalModel.h"
#include "speech/Utf8.h"

namespace speech {

std::shared_ptr<OnlineClient> OnlineClient::make(std::string executable, std::string folder,
                                                 std::chrono::milliseconds watchdog) {
    return std::shared_ptr<OnlineClient>(new OnlineClient(std::move(executable), std::move(folder), watchdog));
}

OnlineClient::OnlineClient(std::string executable, std::string folder, std::chrono::milliseconds watchdog)
    : executable_(std::move(executable)), folder_(std::move(folder)), watchdog_(watchdog), queue_("larkspin.online") {}

OnlineClient::~OnlineClient() {
    // Queued steps hold a bare `this`, so they must have run before the members go away.
    queue_.drain();
    signalTerminateProcess();
}

bool OnlineClient::broken() {
    std::lock_guard lock(lock_);
    return broken_;
}

std::optional<int> OnlineClient::workerPid() {
    std::lock_guard lock(lock_);
    if (!process_) return std::nullopt;
    return process_->pid();
}

// An empty, unfinished step replies with an empty text without touching the worker. A finishing
// step with audio sends two frames, the audio and then an empty one that asks for the final text;
// only the second answer reaches the caller, unless the first frame fails.
void OnlineClient::submit(std::vector<float> samples, bool finish, Reply reply) {
    queue_.async([this, samples = std::move(samples), finish, reply = std::move(reply)] {
        bool cancelled;
        {
            std::lock_guard lock(lock_);
            cancelled = cancelled_;
        }
        if (cancelled) {
            closeHandlesOnQueue();
            return reply(std::nullopt);
        }
        if (!samples.empty()) {
            auto text = send(samples);
            if (!finish) return reply(text);
            if (!text) {
                reply(std::nullopt);
                signalTerminateProcess();
                closeHandlesOnQueue();
                return;
            }
        } else if (!finish) {
            return reply(std::string());
        }
        {
            std::lock_guard lock(lock_);
            cancelled = cancelled_;
        }
        // The flag was read again because a cancel may have come while the audio frame was under
        // way.
        std::optional<std::string> final = cancelled ? std::nullopt : send({});
        // Replies before ending the worker, so that the caller does not wait for the teardown.
        reply(final);
        signalTerminateProcess();
        closeHandlesOnQueue();
    });
}

void OnlineClient::start() {
    queue_.async([this] {
        {
            std::lock_guard lock(lock_);
            // A submit queued earlier may already have launched the worker from send(); a second
            // one must not replace it.
            if (running_ || broken_ || cancelled_) return;
        }
        if (!launch()) {
            signalTerminateProcess();
            closeHandlesOnQueue();
        }
    });
}

// On the queue: starts the worker; false when it could not start or a cancel came meanwhile.
bool OnlineClient::launch() {
    base::ChildOptions options;
    options.pipeStderr = false;
    options.nullStderr = true;
    std::shared_ptr<base::ChildProcess> child = base::ChildProcess::start({executable_, "--stream-worker", folder_}, options);
    if (!child) {
        {
            std::lock_guard lock(lock_);
            broken_ = true;
        }
        closeHandlesOnQueue();
        return false;
    }
    std::lock_guard lock(lock_);
    process_ = child;
    running_ = true;
    // A cancel during the start found running_ still false and so ended no process. Returning
    // false makes the caller end the new worker.
    return !cancelled_;
}

std::optional<std::string> OnlineClient::send(const std::vector<float>& samples) {
    bool launch;
    {
        std::lock_guard lock(lock_);
        if (broken_ || cancelled_) {
            closeHandlesOnQueue();
            return std::nullopt;
        }
        launch = !running_;
    }
    auto fail = [this] {
        signalTerminateProcess();
        closeHandlesOnQueue();
        return std::nullopt;
    };
    // Launches on first use when start() was not called before.
    if (launch && !this->launch()) return fail();
    std::shared_ptr<base::ChildProcess> process;
    {
        // Only the pointer is fetched under the lock: cancel() needs the lock to end a worker
        // while this step waits on its pipes.
        std::lock_guard lock(lock_);
        process = process_;
    }
    // A worker that neither reads nor answers by the deadline is ended; waiting on the pipes
    // themselves keeps each step free of a helper thread to start and join.
    const auto deadline = std::chrono::steady_clock::now() + watchdog_;
    bool late = false;
    // One deadline covers the write and both reads: with a watchdog of 30 s, a write that takes 10
    // s leaves 20 s for the whole reply.
    if (!base::writeAllBefore(process->stdinFd(), requestFrame(samples), deadline, &late)) return fail();
    std::uint8_t header[4];
    if (!base::readExactlyBefore(process->stdoutFd(), header, 4, deadline, &late)) return fail();
    std::uint32_t length;
    std::memcpy(&length, header, 4);
    // Checked before the text is allocated, since the length is whatever the worker sent.
    if (length > kMaxStreamReplyBytes) return fail();
    // An empty text is a valid answer, unlike nullopt, which means the client has failed.
    if (length == 0) return std::string();
    std::string text(length, '\0');
    if (!base::readExactlyBefore(process->stdoutFd(), text.data(), length, deadline, &late)) return fail();
    return trimmed(replacingInvalidUtf8(text));
}

void OnlineClient::cancel() {
    {
        std::lock_guard lock(lock_);
        broken_ = true;
        cancelled_ = true;
    }
    signalTerminateProcess();
    // Queued rather than closed here, because a running step may still be using the descriptors.
    queue_.async([this] { closeHandlesOnQueue(); });
}

void OnlineClient::signalTerminateProcess() {
    std::shared_ptr<base::ChildProcess> process;
    {
        std::lock_guard lock(lock_);
        // Set even when no worker runs, and after a normal finish as well, so that no later step
        // launches another.
        broken_ = true;
        if (!running_) return;
        process = process_;
    }
    if (process) base::terminateThenKill(process, std::chrono::seconds(2));
}

void OnlineClient::closeHandlesOnQueue() {
    // Several failure paths can end here in turn; only the first one closes the pipes.
    if (handlesClosed_) return;
    handlesClosed_ = true;
    std::lock_guard lock(lock_);
    if (process_) {
        process_->closeStdin();
        process_->closeStdout();
    }
}

}  // namespace speech
