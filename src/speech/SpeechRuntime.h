#pragma once
// The speech subsystem as the running program holds it: the offline speech client (its one
// worker process, replaced when the chosen model changes and ended on memory pressure and
// before sleep) and the model downloader. Nothing here loads a model into this process.
#include <memory>
#include <string>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/MemoryPressure.h"
#include "platform/WorkspaceEvents.h"
#include "speech/ModelDownloader.h"
#include "speech/SpeechClient.h"

namespace speech {

struct SpeechNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    std::string executable;                                // the program's own, for the workers
    platform::MemoryPressure* memoryPressure = nullptr;    // optional
    platform::WorkspaceEvents* workspaceEvents = nullptr;  // optional: WillSleep
};

class SpeechRuntime {
public:
    explicit SpeechRuntime(SpeechNeeds needs);
    ~SpeechRuntime();
    SpeechRuntime(const SpeechRuntime&) = delete;
    SpeechRuntime& operator=(const SpeechRuntime&) = delete;

    SpeechClient& client() { return *client_; }
    ModelDownloader& downloader() { return *downloader_; }
    // Stores the chosen model and lets the worker of the old one go.
    void setModel(const LocalModel& model);
    // At quit: no download, installation or worker outlives the program.
    void stop();

private:
    SpeechNeeds needs_;
    std::unique_ptr<SpeechClient> client_;
    std::unique_ptr<ModelDownloader> downloader_;
    platform::WorkspaceEvents::Token sleepToken_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // the pressure handler outlives us
};

}  // namespace speech
