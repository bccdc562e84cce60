#pragma once
// A named serial queue: blocking work runs on its own thread, one job after another.
// Results go back to the main thread through Scheduler::post.
//
// Tests make their queues inline, so that a job runs at once on the calling thread and the
// test stays deterministic; the main-thread half still waits for the manual scheduler.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace base {

class SerialQueue {
public:
    enum class Mode { Thread, Inline };
    // A background queue's thread takes the processor only after the rest of the program
    // (nice 10, batch scheduling), and so do the processes its jobs start: long work there never
    // keeps the main thread from its turn.
    enum class Priority { normal, background };

    explicit SerialQueue(std::string name, Mode mode = Mode::Thread, Priority priority = Priority::normal);
    ~SerialQueue();  // finishes the jobs already queued, then stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }
    void async(std::function<void()> job);
    // Runs `job` on the queue and waits for it.
    void sync(const std::function<void()>& job);
    // Waits until every job queued so far has run.
    void drain();
    bool isCurrent() const;

    // The process's queue of this name, made on first use.
    static SerialQueue& named(const std::string& name);

private:
    void loop();

    std::string name_;
    Mode mode_;
    Priority priority_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;  // mutex_; started by the first job
};

}  // namespace base
