/*
 * Connects the speech client and the model downloader to the stored settings, the log and the
 * system's events. The client reads the chosen model from the defaults at each spawn check, so a
 * change of model needs only a store and an eviction.
 */
#include "speech/SpeechRuntime.h"

#include "base/Log.h"

namespace speech {

SpeechRuntime::SpeechRuntime(SpeechNeeds needs) : needs_(std::move(needs)) {
    base::Defaults& defaults = needs_.defaults;
    client_ = std::make_unique<SpeechClient>(SpeechClient::Options{
        needs_.executable, [&defaults] { return LocalModel::saved(&defaults); },
        [](const std::string& line) { base::logLine(line); }});
    downloader_ = std::make_unique<ModelDownloader>(
        ModelDownloader::Needs{needs_.scheduler, defaults, [this](const LocalModel& m) { setModel(m); }});
    if (needs_.memoryPressure)
        needs_.memoryPressure->onPressure([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) client_->evict();
        });
    if (needs_.workspaceEvents)
        sleepToken_ = needs_.workspaceEvents->subscribe([this](const platform::WorkspaceEvent& e) {
            if (e.kind == platform::WorkspaceEventKind::WillSleep) client_->evict();
        });
}

SpeechRuntime::~SpeechRuntime() {
    // Both event sources hold handlers that use client_, so they are cut off before it is
    // destroyed.
    if (needs_.workspaceEvents && sleepToken_) needs_.workspaceEvents->unsubscribe(sleepToken_);
    alive_.reset();
    stop();
}

void SpeechRuntime::setModel(const LocalModel& model) {
    auto bytes = model.jsonBytes();
    // Stored before the eviction, so that a worker started after it already reads the new model.
    needs_.defaults.setData(kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    LocalModelCache::clear();
    client_->evict();
}

void SpeechRuntime::stop() {
    // The downloader goes first: its callback is setModel, which uses the client.
    downloader_->cancel();
    downloader_->drainInstallations();
    client_->cancelCurrent();
    client_->drain();
}

}  // namespace speech
