/*
 * Runs the worker's side of the pipe protocol: load the model, then read a frame, recognize it and
 * write the reply, one request at a time. Since the loop blocks while it waits for a header, a
 * separate thread watches the idle time and ends the process from there.
 */
#include "speech/SpeechWorker.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/FdIO.h"
#include "speech/Speech.h"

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
            // The wait can time out just as arm() moves the deadline or cancel() clears it, so
            // both are looked at again under the lock before the process ends.
            if (wake_.wait_until(lock, *deadline_) == std::cv_status::timeout && deadline_ &&
                std::chrono::steady_clock::now() >= *deadline_)
                std::_Exit(0);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    // Declared last because members are built in this order: the thread uses the lock, the
    // condition and the deadline as soon as it starts.
    std::thread thread_;
};
}  // namespace

// One second of audio, 16000 samples, gives the count bytes 80 3E 00 00 and a frame of 64004
// bytes.
std::string requestFrame(std::span<const float> samples) {
    std::string frame(4 + 4 * samples.size(), '\0');
    auto n = static_cast<std::uint32_t>(samples.size());
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>(n >> (8 * i));
    if (!samples.empty()) std::memcpy(frame.data() + 4, samples.data(), 4 * samples.size());
    return frame;
}

int runSpeechWorkerLoop(int in, int out, IdleTimer& idle, const Recognize& recognize) {
    idle.arm();
    std::vector<float> samples;
    for (;;) {
        std::uint8_t header[4];
        if (!base::readExactlyInto(in, header, 4)) return 0;
        idle.cancel();
        std::uint32_t count = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        // Checked before the resize, since a garbled count could ask for nearly 16 GiB; the limit
        // keeps the buffer under 39 MB.
        if (count > kMaxWorkerSamples) return 0;
        samples.resize(count);
        if (count && !base::readExactlyInto(in, samples.data(), 4 * static_cast<std::size_t>(count))) return 0;
        auto text = recognize(samples);
        std::string reply;
        if (!text) {
            // These bytes are -1 as an i32. Recognized but empty text has length 0 instead, so the
            // client can tell silence from failure.
            reply = std::string("\xff\xff\xff\xff", 4);
        } else {
            auto length = static_cast<std::uint32_t>(text->size());
            reply.resize(4);
            for (int i = 0; i < 4; ++i) reply[i] = static_cast<char>(length >> (8 * i));
            reply += *text;
        }
        if (!base::writeAll(out, reply)) return 0;
        idle.arm();
    }
}

int runSpeechWorker() {
    // Writing to a client that has gone then fails as an ordinary error, and the loop ends with
    // status 0.
    base::ignoreBrokenPipes();
    if (!Speech::load()) {
        auto problem = modelProblem(Speech::chosenModel());
        std::string line = "larkspin: " + problem.value_or("the speech model failed to load") + "\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }
    // Static because its detached thread goes on using the lock after this function returns.
    static ProcessIdleExit idle;
    return runSpeechWorkerLoop(0, 1, idle, [](std::span<const float> s) { return Speech::transcribe(s, 16000); });
}

}  // namespace speech
