/*
 * Connects one dictation controller and one optional meeting recorder to the microphone, speech
 * client, keyboard hub, menus and action catalogue. The controller gets callbacks that look up the
 * shortcut, model and provider when called, so later changes take effect without rebuilding it. A
 * key press goes through the key stage into the controller, which uses the recogniser for its
 * audio and the inserter for its text. Since the registered callbacks hold a pointer to the
 * runtime, the destructor withdraws them before it takes the parts apart. Either half may be
 * absent, which the public methods check for.
 */
#include "dictation/DictationRuntime.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "dictation/DictationPage.h"
#include "keyboard/KeyboardHub.h"
#include "settings/ActionIds.h"
#include "speech/LocalModel.h"
#include "speech/OnlineClient.h"

namespace dictation {

// Forwarding calls this even when a view is set, so a message reaches the log either way.
void QuietIndicator::flash(const std::string& message) {
    text_ = message;
    base::log("dictation: {}", message);
}

// The dictation stage: first in the hub, so the held key never reaches the application.
struct DictationRuntime::Keys : keyboard::KeyStage {
    explicit Keys(Dictation& d) : dictation(d) {}
    bool keyDown(const platform::KeyEvent& e) override { return dictation.keyDown(e.code, e.flags, e.autorepeat); }
    bool keyUp(const platform::KeyEvent& e) override { return dictation.keyUp(e.code); }
    void flagsChanged(const platform::KeyEvent& e) override { dictation.modifiersChanged(e.flags); }
    void hookRestored(platform::ModifierFlags flags) override { dictation.modifiersChanged(flags); }
    Dictation& dictation;
};

// Adapts the speech client to the controller's recogniser interface. The client is not owned and
// may be null, so each call checks it.
struct DictationRuntime::SpeechRecognizer : Recognizer {
    explicit SpeechRecognizer(speech::SpeechClient* c) : client(c) {}
    void transcribe(std::vector<float> samples, std::function<bool()> isCancelled,
                    std::function<void(std::optional<std::string>)> completion) override {
        // The completion is called even without a client, on the same call stack, so the session
        // gets an answer and does not wait for one.
        if (!client) {
            completion(std::nullopt);
            return;
        }
        client->transcribe(std::move(samples), std::move(isCancelled), std::move(completion));
    }
    void warm() override {
        if (client) client->warm();
    }
    void cancelCurrent() override {
        if (client) client->cancelCurrent();
    }
    speech::SpeechClient* client;
};

// One session's streaming worker.
struct DictationRuntime::SpeechStream : StreamingRecognizer {
    explicit SpeechStream(std::shared_ptr<speech::OnlineClient> c) : client(std::move(c)) {}
    void submit(std::vector<float> samples, bool finish, std::function<void(std::optional<std::string>)> reply) override {
        client->submit(std::move(samples), finish, std::move(reply));
    }
    void start() override { client->start(); }
    void cancel() override { client->cancel(); }
    std::shared_ptr<speech::OnlineClient> client;
};

DictationRuntime::DictationRuntime(DictationRuntimeNeeds needs, settings::SettingsRuntime& settings,
                                   keyboard::KeyboardHub* hub)
    : needs_(std::move(needs)),
      settings_(settings),
      hub_(hub),
      scriptQueue_("larkspin.dictation.scripts", needs_.queueMode),
      recognizer_(std::make_unique<SpeechRecognizer>(needs_.speech)) {
    // Meetings are set up before the microphone check because they depend only on the system audio
    // capture. Without a microphone the constructor stops at the next line, and dictation_,
    // scripts_ and keys_ stay null.
    if (needs_.systemAudio) addMeeting();
    if (!needs_.microphone) return;
    scripts_ = std::make_unique<ScriptRunner>(needs_.scheduler, scriptQueue_);
    // indicator_, and cloud_ further down, are forwarders: the controller keeps pointing at them
    // while setIndicator and setCloud swap what stands behind.
    DictationNeeds d{needs_.scheduler, needs_.defaults, *needs_.microphone, indicator_, *recognizer_};
    d.apps = needs_.apps;
    d.pasteboard = needs_.pasteboard;
    d.scripts = scripts_.get();
    d.filters = needs_.filters;
    // Walks the bindings at each call, so a changed shortcut is picked up without telling the
    // controller. The first binding for dictate wins; with none the result is empty.
    d.shortcut = [this]() -> std::optional<DictationChord> {
        for (const auto& [shortcut, action] : settings_.preferences.bindings()) {
            if (action != settings::action::dictate) continue;
            // A double tap has no key: only the gesture starts and ends its sessions.
            if (shortcut.isDoubleTap()) return DictationChord{0xFFFF, 0};
            return DictationChord{static_cast<platform::KeyCode>(shortcut.key), shortcut.mask};
        }
        return std::nullopt;
    };
    d.recognizerReady = [this] { return needs_.speech && speech::LocalModel::saved(&needs_.defaults).ready(); };
    // Written into the focused field of the application, which must still be in front; never
    // typed as keys: when that fails the controller copies the text instead.
    if (needs_.accessibility) {
        clipboard::InserterNeeds inserter{.accessibility = *needs_.accessibility};
        inserter.onMain = [this](std::function<void()> step) { return onMain(std::move(step)); };
        // Empty covers three cases alike: no application list, no frontmost application, and a
        // main thread that did not answer in time. `front` can be captured by reference because
        // onMain returns either after the step has run or with the step barred from ever running.
        inserter.frontmost = [this]() -> std::optional<platform::Pid> {
            std::optional<platform::Pid> front;
            if (!needs_.apps || !onMain([&] {
                    if (auto app = needs_.apps->frontmost()) front = app->pid;
                }))
                return std::nullopt;
            return front;
        };
        inserter.sleep = [](base::Duration d) { std::this_thread::sleep_for(d); };
        inserter.pasteboard = needs_.pasteboard;
        inserter.scheduler = &needs_.scheduler;
        inserter_ = std::make_unique<clipboard::Inserter>(std::move(inserter));
    }
    // A missing inserter answers false at once, the same result as a failed insertion, so the
    // controller needs only one fallback.
    d.insert = [this](const std::string& text, platform::Pid pid, std::function<void(bool)> done) {
        if (!inserter_) {
            done(false);
            return;
        }
        inserter_->insertIntoFocusedAsync(text, pid, std::move(done));
    };
    d.log = [](const std::string& line) { base::log("{}", line); };
    d.cloud = &cloud_;
    if (!needs_.streamingExecutable.empty())
        d.openStream = [this](const std::string& folder) -> std::shared_ptr<StreamingRecognizer> {
            return std::make_shared<SpeechStream>(speech::OnlineClient::make(needs_.streamingExecutable, folder));
        };
    d.meetingRecording = [this] { return meeting_ && meeting_->recording(); };
    // keep_ is looked up when a transcript arrives, since setKeep can only be called after
    // construction; while it is unset the transcript is not kept.
    d.keep = [this](const std::string& text, double duration, const std::string& title) {
        if (keep_) keep_(text, duration, title);
    };
    dictation_ = std::make_unique<Dictation>(std::move(d));
    // The menu and action callbacks from here on use dictation_ without a null check. They rely on
    // being added after it is made and removed before it is reset.
    settings_.menuRows.add({.place = settings::MenuPlace::dictation,
                            .read = [this]() -> std::optional<settings::MenuRowText> {
                                return settings::MenuRowText{"Enable dictation", dictation_->enabled()};
                            },
                            .run = [this] { dictation_->setEnabled(!dictation_->enabled()); }},
                           this);
    // What recognises the words on this computer.
    settings_.menuRows.add({.place = settings::MenuPlace::dictation,
                            .read = [this]() -> std::optional<settings::MenuRowText> {
                                if (!dictation_->enabled()) return std::nullopt;
                                auto model = speech::LocalModel::saved(&needs_.defaults);
                                return settings::MenuRowText{
                                    speechMenuLine(cloud_.sendsAudio(), cloud_.sendsText(), model.title()),
                                    std::nullopt};
                            }},
                           this);
    // Linux asks no consent: the row shows while the sound server has no source, and asks the
    // server again rather than opening a settings pane.
    settings_.menuRows.add({.place = settings::MenuPlace::dictation,
                            .read = [this]() -> std::optional<settings::MenuRowText> {
                                if (!dictation_->enabled() || microphoneAllowed()) return std::nullopt;
                                return settings::MenuRowText{"Grant Microphone…", std::nullopt};
                            },
                            .run = [this] { grantMicrophone(); }},
                           this);
    // The argument kModeArg wins over the selected mode. An identifier that matches no mode starts
    // nothing, rather than falling back to another mode.
    settings_.catalogue.add({.id = kReviewStartAction,
                             .title = "Start local dictation",
                             .run =
                                 [this](const settings::ActionArgs& args) {
                                     auto options = readVoiceOptions(needs_.defaults);
                                     auto wanted = args.find(kModeArg);
                                     const auto& id = wanted != args.end() ? wanted->second : options.selected;
                                     auto mode = std::ranges::find(options.modes, id, &WritingMode::id);
                                     if (mode != options.modes.end()) dictation_->startFromReview(*mode);
                                 }},
                            this);
    settings_.catalogue.add({.id = kFinishAction,
                             .title = "Finish current dictation",
                             .takesKey = [this] { return listening(); },
                             .run =
                                 [this](const settings::ActionArgs&) {
                                     if (listening()) dictation_->finish();
                                 }},
                            this);
    keys_ = std::make_unique<Keys>(*dictation_);
    if (hub_) hub_->add(keyboard::Stage::dictation, *keys_);
    // The other half of the 0xFFFF chord above: a double tap has no key to match, so the gesture
    // itself toggles the session.
    if (settings_.shortcutKeys)
        settings_.shortcutKeys->doubleTapRuns[std::string(settings::action::dictate)] = [this] {
            dictation_->toggleFromGesture();
        };
}

// Runs before dictation_ exists, hence the null check in dictationListening. The menu and action
// callbacks use meeting_ unchecked because they are registered only after it is made.
void DictationRuntime::addMeeting() {
    MeetingNeeds m{needs_.scheduler, *needs_.systemAudio};
    m.microphone = needs_.microphone;
    m.dictationListening = [this] { return dictation_ && dictation_->state() == Dictation::State::listening; };
    m.writerMode = needs_.queueMode;
    m.transcribe = [this](const std::filesystem::path& path) {
        if (transcribeMeeting_) transcribeMeeting_(path);
    };
    m.log = [](const std::string& line) { base::log("{}", line); };
    meeting_ = std::make_unique<Meeting>(std::move(m));
    settings_.menuRows.add({.place = settings::MenuPlace::top,
                            .read = [this]() -> std::optional<settings::MenuRowText> {
                                if (!meeting_->recording()) return std::nullopt;
                                return settings::MenuRowText{"Stop meeting recording", std::nullopt};
                            },
                            .run = [this] { meeting_->stop(true); }},
                           this);
    settings_.catalogue.add({.id = "meeting.stop",
                             .title = "Stop meeting recording",
                             .takesKey = [this] { return meeting_->recording(); },
                             .run = [this](const settings::ActionArgs&) { meeting_->stop(true); }},
                            this);
    // A recording stops with its transcript; a new one needs a place, which the controls ask for.
    settings_.catalogue.add({.id = "meeting.toggle",
                             .title = "Start or stop meeting recording",
                             .run =
                                 [this](const settings::ActionArgs&) {
                                     if (meeting_->recording())
                                         meeting_->stop(true);
                                     else if (showMeetingControls_)
                                         showMeetingControls_();
                                     else
                                         indicator_.flash("Meeting recording is not part of this build");
                                 },
                             .nextTurn = true},
                            this);
}

void DictationRuntime::grantMicrophone() {
    indicator_.flash(microphoneAllowed() ? "Microphone ready" : meeting_text::kNoMicrophone);
}

// The order matters. Menu rows, actions, the double tap and the key stage go first, because their
// callbacks use dictation_ and meeting_ unchecked. The session is then cancelled while its helpers
// still exist. Once inserter_ is reset, an insertion asked for by the controller finds the null
// pointer and is answered with false. The script queue is drained last, while the queue and the
// remaining members are still alive.
DictationRuntime::~DictationRuntime() {
    settings_.menuRows.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    if (settings_.shortcutKeys) settings_.shortcutKeys->doubleTapRuns.erase(std::string(settings::action::dictate));
    if (hub_ && keys_) hub_->remove(*keys_);
    if (dictation_) dictation_->cancel();
    inserter_.reset();
    dictation_.reset();
    meeting_.reset();
    scripts_.reset();
    scriptQueue_.drain();
}

// Without a controller the stored switch is read directly, and a switch never stored counts as on.
bool DictationRuntime::enabled() const {
    return dictation_ ? dictation_->enabled() : needs_.defaults.boolean(Dictation::kEnabledKey).value_or(true);
}

void DictationRuntime::setEnabled(bool on) {
    if (dictation_)
        dictation_->setEnabled(on);
    else
        needs_.defaults.setBoolean(Dictation::kEnabledKey, on);
}

bool DictationRuntime::microphoneAllowed() const {
    return needs_.microphone && needs_.microphone->microphoneState() == platform::MicrophoneState::authorised;
}

// An idle controller is left alone, so calling this before sleep or at quit does nothing when no
// session is running.
void DictationRuntime::cancel() {
    if (dictation_ && dictation_->state() != Dictation::State::idle) dictation_->cancel();
}

void DictationRuntime::stopMeeting() {
    if (meeting_) meeting_->stop(false);
}

// Posts the step to the scheduler and waits on a record both threads share. The step runs under
// the record's mutex, so the waiter cannot give up halfway: a step begun after 1.9 seconds that
// takes 0.5 makes the call return true at about 2.4. The step must not wait for the calling
// thread.
bool DictationRuntime::onMain(std::function<void()> step) {
    if (std::this_thread::get_id() == mainThread_) {
        step();
        return true;
    }
    // Shared ownership lets the record outlive the caller: after a timeout the posted task still
    // needs the mutex and the flag.
    struct Hop {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false, abandoned = false;
        std::function<void()> step;
    };
    auto hop = std::make_shared<Hop>();
    hop->step = std::move(step);
    needs_.scheduler.post([hop] {
        std::lock_guard lock(hop->mutex);
        // A late task finds the flag and drops the step, whose captures may refer to a stack frame
        // that is gone.
        if (hop->abandoned) return;
        hop->step();
        hop->done = true;
        hop->ran.notify_all();
    });
    std::unique_lock lock(hop->mutex);
    if (!hop->ran.wait_for(lock, std::chrono::seconds(2), [&] { return hop->done; })) {
        hop->abandoned = true;
        return false;
    }
    return true;
}

void DictationRuntime::drain() {
    scriptQueue_.drain();
}

}  // namespace dictation
