#pragma once
// The client of one streaming worker, for one dictation session. Steps run in order on the
// client's own queue; any failure leaves the client broken for good.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/SerialQueue.h"

namespace speech {

class OnlineClient : public std::enable_shared_from_this<OnlineClient> {
public:
    using Reply = std::function<void(std::optional<std::string>)>;
    static std::shared_ptr<OnlineClient> make(std::string executable, std::string folder,
                                              std::chrono::milliseconds watchdog = std::chrono::seconds(30));
    ~OnlineClient();

    // Starts the worker now, so that its model is loaded when the first audio comes.
    void start();
    // The audio since the previous call; `reply` runs exactly once, on the client's queue.
    void submit(std::vector<float> samples, bool finish, Reply reply);
    void cancel();

    bool broken();
    std::optional<int> workerPid();
    void drain() { queue_.drain(); }

private:
    OnlineClient(std::string executable, std::string folder, std::chrono::milliseconds watchdog);
    std::optional<std::string> send(const std::vector<float>& samples);
    bool launch();
    void signalTerminateProcess();
    void closeHandlesOnQueue();

    std::string executable_, folder_;
    std::chrono::milliseconds watchdog_;
    base::SerialQueue queue_;
    std::mutex lock_;
    std::shared_ptr<base::ChildProcess> process_;  // lock_
    bool running_ = false, broken_ = false, cancelled_ = false;  // lock_
    bool handlesClosed_ = false;                                 // the queue
};

}  // namespace speech
