#pragma once
// The voice library as the running program holds it: the transcript history in
// $XDG_DATA_HOME/Brisklet/History, the provider key in the desktop's secret store (written on
// a queue of its own), the page the voice tools window shows and the last failure sentence.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "dictation/Dictation.h"
#include "platform/SecretStore.h"
#include "voice/FileJobs.h"
#include "voice/History.h"
#include "voice/KeychainLane.h"
#include "voice/Provider.h"
#include "voice/ProviderKey.h"
#include "voice/Replay.h"
#include "voice/TranscriptActions.h"
#include "voice/VoiceToolsRules.h"

namespace voice {

struct VoiceRuntimeNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::SecretStore* secrets = nullptr;
    // Empty: the program's own folder under the data home.
    std::filesystem::path historyRoot;
    // False for a library that keeps nothing beyond its folder (no key in the store).
    bool persist = true;
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
    // The speech executable, which file jobs start with "--media-json"; empty: no file jobs.
    std::string workerExecutable;
    platform::AudioPlayback* playback = nullptr;  // replays recordings
};

class VoiceRuntime {
public:
    explicit VoiceRuntime(VoiceRuntimeNeeds needs);
    ~VoiceRuntime();
    VoiceRuntime(const VoiceRuntime&) = delete;
    VoiceRuntime& operator=(const VoiceRuntime&) = delete;

    // A dictation's delivered text: kept as one cue when the user keeps history.
    void keepTranscript(const std::string& text, double duration, const std::string& title);
    // Writes one entry's cues ("txt", "srt", "vtt") to `destination`.
    void exportEntry(const std::string& id, std::string_view format, const std::filesystem::path& destination);
    void removeEntries(const std::set<std::string>& ids);
    // Transcribes files in media workers with the stored model, vocabulary and writing mode;
    // `speakers` labels them with the speaker models of the options.
    void transcribeFiles(std::vector<std::filesystem::path> files, bool speakers);
    // The retention days changed (or the program started).
    void expire();

    History& history() { return history_; }
    ProviderKey& providerKey() { return key_; }
    // The cloud provider: its settings from the defaults ("voiceProvider"; the defaults as a
    // whole when that does not read), its key from the secret store.
    Provider provider() const;
    // Saves the settings when they changed and hands a changed key to the key's store.
    void setProvider(const Provider& provider);
    FileJobs& fileJobs() { return files_; }
    // The provider as dictation uses it: the settings and key of the moment a session starts,
    // its calls on a queue of their own.
    dictation::CloudProvider& cloud();
    Replay& replay() { return replay_; }
    // Starts or stops the replay of a stored entry's recording.
    void play(const std::string& id);
    // The transcript actions sheet's logic for one entry, over this library's provider and
    // the desktop's secret store; `changed` runs after each of its state changes.
    std::unique_ptr<TranscriptActions> transcriptActions(const Entry& entry, std::function<void()> changed);
    // The voice tools window's page; links set it.
    int section = 0;
    // Each writing mode's scripts, enabled in the window for this launch; dictation reads them.
    ModeScripts scripts;
    const std::string& problem() const { return problem_; }
    // The failure line's "Dismiss".
    void dismissProblem() { problem_.clear(); }
    // A check of the window's own failed (a chosen folder that holds no model, say).
    void reportProblem(std::string sentence) { problem_ = std::move(sentence); }
    // The transcript editor's save, for a file result and a stored entry alike: the file
    // results take it in memory; the history keeps its old entry when the index cannot be
    // written. With learning on, the vocabulary learns from the change.
    void editEntry(const Entry& edited);
    // The entry a transcript row acts on: this launch's file result with the id, else the
    // stored entry; none once it is gone.
    const Entry* findEntry(const std::string& id) const;
    // "Dismiss" on a file result row: it leaves the files section only.
    void dismissFile(const std::string& id) { files_.dismiss(id); }
    void drain() {
        keychain_->queue().drain();
        networkQueue_.drain();
        filesQueue_.drain();
        providerQueue_.drain();
    }

private:
    ReferenceSeconds now() const;
    void report(const std::optional<std::string>& sentence);

    VoiceRuntimeNeeds needs_;
    std::unique_ptr<KeychainLane> keychain_;
    base::SerialQueue networkQueue_;
    std::string problem_;
    ProviderKey key_;
    History history_;
    Replay replay_;
    base::SerialQueue filesQueue_;
    FileJobs files_;
    base::SerialQueue providerQueue_;
    struct Cloud;
    std::unique_ptr<Cloud> cloud_;
};

}  // namespace voice
