// The worker process around the request loop: it loads the recognizer, so it lives with the
// engines, in the speech executable only.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/FdIO.h"
#include "speech/LocalModel.h"
#include "speech/Speech.h"
#include "speech/SpeechWorker.h"

namespace speech {

namespace {
// Ends the process when no request header arrived within the idle time; runs on its own
// thread (the worker's "larkspin.speech.idle"), touched only under its lock.
class ProcessIdleExit final : public IdleTimer {
public:
    ProcessIdleExit() : thread_([this] { loop(); }) { thread_.detach(); }
    void arm() override {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + kWorkerIdleExit;
        wake_.notify_all();
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        deadline_.reset();
        wake_.notify_all();
    }

private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!deadline_) {
                wake_.wait(lock);
                continue;
            }
            if (wake_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
                std::chrono::steady_clock::now() >= *deadline_)
                std::_Exit(0);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::thread thread_;
};
}  // namespace

int runSpeechWorker() {
    base::ignoreBrokenPipes();
    if (!Speech::load()) {
        auto problem = modelProblem(Speech::chosenModel());
        std::string line = "larkspin: " + problem.value_or("the speech model failed to load") + "\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    static ProcessIdleExit idle;
    return runSpeechWorkerLoop(0, 1, idle, [](std::span<const float> s) { return Speech::transcribe(s, 16000); });
}

}  // namespace speech
