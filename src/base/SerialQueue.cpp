#include "base/SerialQueue.h"

#include "base/BackgroundPriority.h"

#include <map>

namespace base {

namespace {
thread_local const SerialQueue* currentQueue = nullptr;

}  // namespace

// The thread starts with the first job: a program holds many queues, and most of them have
// nothing to do while it starts (each thread made then is time before its first window).
SerialQueue::SerialQueue(std::string name, Mode mode, Priority priority)
    : name_(std::move(name)), mode_(mode), priority_(priority) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> job) {
    if (mode_ == Mode::Inline) {
        auto previous = currentQueue;
        currentQueue = this;
        job();
        currentQueue = previous;
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& job) {
    if (mode_ == Mode::Inline || isCurrent()) {
        job();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        job();
        std::lock_guard lock(doneMutex);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::drain() {
    if (mode_ == Mode::Inline || isCurrent()) return;
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
}

bool SerialQueue::isCurrent() const { return currentQueue == this; }

void SerialQueue::loop() {
    currentQueue = this;
    if (priority_ == Priority::background) runInBackground();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping and nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

SerialQueue& SerialQueue::named(const std::string& name) {
    static std::mutex registryMutex;
    // Kept for the life of the process, like the queues they stand for.
    static auto* registry = new std::map<std::string, std::unique_ptr<SerialQueue>>();
    std::lock_guard lock(registryMutex);
    auto& slot = (*registry)[name];
    if (!slot) slot = std::make_unique<SerialQueue>(name);
    return *slot;
}

}  // namespace base
