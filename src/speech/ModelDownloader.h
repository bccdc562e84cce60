#pragma once
// The one controller that downloads a catalogue entry's archive, has it checked and
// installed, and makes an installed model the active local model. Main thread only; a
// generation counter makes every late report of an earlier operation harmless.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "speech/ArchiveDownload.h"
#include "speech/Catalog.h"
#include "speech/LocalModel.h"
#include "speech/ModelInstaller.h"

namespace speech {

// The language whose model the user last chose; empty or unknown: the locale's.
inline constexpr base::Setting<std::string> kPreferredLanguage{"speechPreferredLanguage", ""};

struct DownloaderState {
    enum Kind { idle, downloading, extracting, installed, failed } kind = idle;
    std::int64_t writtenBytes = 0, totalBytes = 0;
    std::string text;  // installed: the folder; failed: the message
    bool operator==(const DownloaderState&) const = default;
};

// Free bytes on the volume that holds `folder` (or its nearest existing parent).
std::optional<std::int64_t> availableDiskSpace(const std::string& folder);
// The first of the user's preferred languages ($LANGUAGE, then the locale variables).
std::optional<std::string> firstPreferredLanguage();

class ModelDownloader {
public:
    struct Needs {
        base::Scheduler& scheduler;
        base::Defaults& defaults;
        // Assigns the active local model (stores it and replaces the speech worker).
        std::function<void(const LocalModel&)> setModel;
        std::function<std::optional<std::int64_t>(const std::string&)> freeSpace = availableDiskSpace;
        std::string modelsFolder;  // empty: the application data folder's models folder
        std::string caFile;        // extra trusted certificates for downloads
        // Where a catalogue entry's archive is fetched from; empty: the entry's own address
        // (tests: a loopback server).
        std::function<std::string(const ModelSpec&)> archiveAddress;
        // Runs inside each installation after the listing was checked (tests).
        std::function<void()> afterListing;
    };

    ModelDownloader(Needs needs, ModelSpec initial = ModelSpec::parakeetV2());
    ~ModelDownloader();

    const DownloaderState& state() const { return state_; }
    const ModelSpec& activeSpec() const { return activeSpec_; }
    SpeechLanguage preferredLanguage() const { return preferredLanguage_; }
    void setPreferredLanguage(SpeechLanguage language);
    void onChange(std::function<void()> observer) { observer_ = std::move(observer); }
    // Further observers, each told after the one of onChange (a window that lives shorter
    // than the program); the token lets it go again.
    std::size_t watch(std::function<void()> observer);
    void unwatch(std::size_t token);

    bool isInstalled(const ModelSpec& spec) const;
    bool isActive(const ModelSpec& spec) const;
    void startDownload(const ModelSpec& spec);
    void activate(const ModelSpec& spec);
    void deleteModel(const ModelSpec& spec);
    void cancel();

    std::string modelsFolder() const;
    std::uint64_t generation() const { return generation_; }
    // Waits until the installation queue is idle (teardown and tests).
    void drainInstallations() { installQueue_.drain(); }

private:
    void setState(DownloaderState state);
    void fail(const std::string& message);
    void cleanupSession();
    void finishDownload(const DownloadFinish& finish, const ModelSpec& spec, std::uint64_t generation,
                        const std::string& file);
    void extractArchive(const std::string& archive, const ModelSpec& spec, std::uint64_t generation);
    std::string hintFor(const ModelSpec& spec, SpeechLanguage language) const;
    LocalModel currentModel() const;

    Needs needs_;
    DownloaderState state_;
    ModelSpec activeSpec_;
    SpeechLanguage preferredLanguage_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<ArchiveDownload> download_;
    std::string downloadFolder_;
    std::shared_ptr<std::atomic<bool>> installCancelled_ = std::make_shared<std::atomic<bool>>(false);
    bool installing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    void notify();

    std::function<void()> observer_;
    std::vector<std::pair<std::size_t, std::function<void()>>> watchers_;
    std::size_t nextWatcher_ = 0;
    base::SerialQueue installQueue_{"larkspin.speech.install"};
    // Ended downloads are let go here: their thread stops at its next progress report,
    // which the main thread does not wait for.
    base::SerialQueue endedDownloads_{"larkspin.speech.download"};
};

}  // namespace speech
