/*
 * Ties the voice library together: it owns the history, the provider key, the file jobs, the
 * replay and the queues they work on, and hands out the cloud provider and the transcript actions
 * built over them. Settings are read from the defaults at each use, so a change takes effect at
 * the next call without being passed around. Finished dictations and file results both end in the
 * history when the user keeps one. Failures from these parts meet in problem_, which holds one
 * sentence at a time.
 */
#include "voice/VoiceRuntime.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "dictation/Vocabulary.h"
#include "speech/Cue.h"
#include "speech/LocalModel.h"

namespace voice {

namespace {

std::filesystem::path defaultHistoryRoot() { return base::applicationSupport("Brisklet") / "History"; }
// Where releases before the program's rename kept the history.
std::filesystem::path legacyHistoryRoot() { return base::applicationSupport("Larkspin") / "History"; }

}  // namespace

// One dictation's provider: a copy of the settings and key, each call on the provider queue.
struct DictationCloudSession : dictation::CloudSession {
    // The two send flags are copied from the provider here, so they stay as they were when the
    // session began. The queue is held by reference and must outlive the session.
    DictationCloudSession(Provider p, base::SerialQueue& q) : provider(std::move(p)), queue(q) {
        sendAudio = provider.sendAudio;
        sendText = provider.sendText;
    }
    // Exactly one side is filled: the text on success, otherwise no text and a sentence for the
    // user.
    static dictation::CloudReply replyOf(const ProviderResult& result) {
        if (result.ok()) return {result.text, {}};
        return {std::nullopt, result.failure->userMessage()};
    }
    void transcribe(std::vector<float> samples, std::function<void(dictation::CloudReply)> reply) override {
        // The job takes its own copy of the provider and not `this`, so the session may be
        // released before the job runs. The reply is called from the queue's job; a receiver that
        // needs another thread has to switch itself.
        queue.async([provider = provider, samples = std::move(samples), reply = std::move(reply)] {
            reply(replyOf(provider.transcribe(samples)));
        });
    }
    void revise(std::string text, std::string instructions, std::function<void(dictation::CloudReply)> reply) override {
        queue.async([provider = provider, text = std::move(text), instructions = std::move(instructions),
                     reply = std::move(reply)] { reply(replyOf(provider.revise(text, instructions, true))); });
    }
    Provider provider;
    base::SerialQueue& queue;
};

// Each question reads the runtime's current provider, while session() fixes a copy. Turning
// sending off therefore shows here at once but does not alter a session already handed out.
struct VoiceRuntime::Cloud : dictation::CloudProvider {
    explicit Cloud(VoiceRuntime& r) : runtime(r) {}
    std::shared_ptr<dictation::CloudSession> session() override {
        return std::make_shared<DictationCloudSession>(runtime.provider(), runtime.providerQueue_);
    }
    bool sendsAudio() const override { return runtime.provider().sendAudio; }
    bool sendsText() const override { return runtime.provider().sendText; }
    VoiceRuntime& runtime;
};

// Members are built in the order the header declares them, whatever the order here: keychain_ has
// to precede key_, which takes its scheduler, store and queue, and filesQueue_ has to precede
// files_. problem_ comes before the members whose callbacks write to it.
VoiceRuntime::VoiceRuntime(VoiceRuntimeNeeds needs)
    : needs_(std::move(needs)),
      keychain_(std::make_unique<KeychainLane>(needs_.scheduler, needs_.secrets, needs_.queueMode)),
      networkQueue_("larkspin.toolserver", needs_.queueMode),
      key_({keychain_->scheduler(), keychain_->secrets(), keychain_->queue(), needs_.persist,
            [this](const std::string& sentence) { problem_ = sentence; }}),
      history_(needs_.historyRoot.empty() ? History(defaultHistoryRoot(), legacyHistoryRoot())
                                          : History(needs_.historyRoot)),
      replay_(needs_.scheduler, needs_.playback, [this](const std::string& sentence) { problem_ = sentence; }),
      filesQueue_("larkspin.files"),
      files_({needs_.scheduler, filesQueue_, needs_.workerExecutable, [this](const Entry& entry) {
                  // A file's result joins the history as a dictation's does, when history is kept.
                  if (dictation::readVoiceOptions(needs_.defaults).keepHistory && history_.writable())
                      report(history_.store(entry, std::nullopt));
              }}),
      providerQueue_("larkspin.voice.provider", needs_.queueMode),
      cloud_(std::make_unique<Cloud>(*this)) {
    // The older folder is migrated before loading, so that its entries are part of what load()
    // reads, and expiry comes last because it works on the loaded history.
    key_.load();
    history_.migrateLegacyIfNeeded();
    report(history_.load());
    expire();
}

dictation::CloudProvider& VoiceRuntime::cloud() { return *cloud_; }

VoiceRuntime::~VoiceRuntime() {
    // The key works through the lane's store and queue, so it is flushed before the lane is given
    // away.
    key_.flush();
    // Nothing waits for a secret service that does not answer.
    KeychainLane::close(std::move(keychain_));
    providerQueue_.drain();
}

// Converts from the Unix epoch to the history's reference epoch by subtracting the offset;
// fractions of a second are kept.
ReferenceSeconds VoiceRuntime::now() const {
    auto wall = needs_.scheduler.clock().wallNow().time_since_epoch();
    return std::chrono::duration<double>(wall).count() - kReferenceEpochUnix;
}

// No sentence means success and leaves an earlier failure showing; a new failure replaces it.
void VoiceRuntime::report(const std::optional<std::string>& sentence) {
    if (sentence) problem_ = *sentence;
}

void VoiceRuntime::expire() { report(history_.expire(dictation::readVoiceOptions(needs_.defaults).days, now())); }

// Old entries are expired before the new one is stored. A negative duration is raised to zero, so
// -0.5 gives a cue from 0 to 0 and not one that ends before it starts.
void VoiceRuntime::keepTranscript(const std::string& text, double duration, const std::string& title) {
    auto options = dictation::readVoiceOptions(needs_.defaults);
    if (!options.keepHistory || !history_.writable()) return;
    expire();
    Entry entry{newEntryId(), now(), title, {{0, std::max(0.0, duration), text, std::nullopt}}, false};
    // Dictation hands over no samples: its entries never carry audio.
    report(history_.store(std::move(entry), std::nullopt));
}

void VoiceRuntime::exportEntry(const std::string& id, std::string_view format, const std::filesystem::path& destination) {
    if (auto* entry = findEntry(id)) report(History::exportEntry(*entry, format, destination));
}

// The pointer leads into one of the two lists and is good only until that list changes. File
// results are searched first, so they win when both lists hold the id.
const Entry* VoiceRuntime::findEntry(const std::string& id) const {
    for (auto* list : {&files_.files(), &history_.entries()}) {
        auto it = std::ranges::find(*list, id, &Entry::id);
        if (it != list->end()) return &*it;
    }
    return nullptr;
}

void VoiceRuntime::editEntry(const Entry& edited) {
    // Learning has to come before the replacement below: `old` points into the list that is about
    // to change, and its text is what the edit is compared with.
    if (auto* old = findEntry(edited.id)) {
        auto vocabulary = dictation::readVocabulary(needs_.defaults);
        auto learned = vocabulary;
        learned.learnEdits(speech::Cue::render(old->cues, "txt"), speech::Cue::render(edited.cues, "txt"));
        // The vocabulary is written only when the edit taught it something.
        if (learned != vocabulary) dictation::saveVocabulary(needs_.defaults, learned);
    }
    files_.replace(edited);
    report(history_.edit(edited));
}

// Everything the jobs need is copied into the snapshot, so changing the model, vocabulary or mode
// later does not affect files already handed over.
void VoiceRuntime::transcribeFiles(std::vector<std::filesystem::path> files, bool speakers) {
    auto options = dictation::readVoiceOptions(needs_.defaults);
    FileJobSnapshot snapshot;
    if (speakers) snapshot.speakerArguments = {options.segmentation, options.embedding};
    if (auto model = needs_.defaults.data(speech::kLocalModelKey))
        snapshot.modelJson = std::string(model->begin(), model->end());
    snapshot.rewrite = [vocabulary = dictation::readVocabulary(needs_.defaults),
                        mode = options.mode(std::nullopt)](const std::string& text) {
        // Vocabulary first, then the mode: the mode formats text whose words are already replaced.
        return mode.format(vocabulary.apply(text));
    };
    files_.transcribe(std::move(files), std::move(snapshot));
}

void VoiceRuntime::removeEntries(const std::set<std::string>& ids) {
    // Stops whatever is playing, even if its entry is not among the removed ones, before the
    // entries are taken from the history.
    if (!ids.empty()) replay_.stop();
    report(history_.remove(ids));
}

// With no saved document a null JSON value is passed on, and fromSavedConfig() settles the
// settings. The key comes from key_ and not from the document.
Provider VoiceRuntime::provider() const {
    auto saved = needs_.defaults.document(kProviderDefaultsKey);
    return Provider::fromSavedConfig(saved ? *saved : nlohmann::json(), key_.key());
}

void VoiceRuntime::setProvider(const Provider& changed) {
    // Editing the key alone never rewrites the settings document.
    if (!provider().sameSavedConfig(changed)) needs_.defaults.setDocument(kProviderDefaultsKey, changed.savedConfig());
    if (changed.key != key_.key()) key_.set(changed.key);
}

std::unique_ptr<TranscriptActions> VoiceRuntime::transcriptActions(const Entry& entry, std::function<void()> changed) {
    return std::make_unique<TranscriptActions>(
        TranscriptActions::Needs{.scheduler = needs_.scheduler,
                                 .network = networkQueue_,
                                 .secretsQueue = keychain_->queue(),
                                 .defaults = needs_.defaults,
                                 .secrets = needs_.persist ? keychain_->secrets() : nullptr,
                                 .provider = [this] { return provider(); },
                                 .changed = std::move(changed),
                                 .caFile = {},
                                 .secretsScheduler = &keychain_->scheduler()},
        entry);
}

// Looks only in the history, so the id of a file result that is not stored there does nothing.
void VoiceRuntime::play(const std::string& id) {
    auto it = std::ranges::find(history_.entries(), id, &Entry::id);
    if (it != history_.entries().end()) replay_.play(history_, *it);
}

}  // namespace voice
