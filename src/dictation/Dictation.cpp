/*
 * Runs one dictation session at a time through three states: idle, listening and transcribing.
 * begin() checks that a session can start and opens the recorder, timers feed previews or a
 * stream, and finish() hands the samples to the provider, the stream or the offline recogniser.
 * The text then passes through transcribed(), the mode's first script, an optional provider edit,
 * the second script and deliver(), and delivered() returns to idle. Callbacks hold a weak
 * reference to alive_, and session tokens make answers to a cancelled session fall away.
 */
#include "dictation/Dictation.h"

#include <algorithm>

namespace dictation {

using namespace std::chrono_literals;
namespace modifier = platform::modifier;

namespace {

constexpr auto kTick = 200ms;
// No shorter than kShortest, so a mistaken tap does not warm the recogniser. With ticks at 0.2 s
// and 0.4 s, the second is the first to qualify.
constexpr double kWarmAfter = 0.3;
constexpr double kPreviewEvery = 2.0;

// The last 48 characters, not cutting a UTF-8 sequence.
std::string lastCharacters(const std::string& text, std::size_t count = 48) {
    std::size_t at = text.size(), seen = 0;
    while (at > 0 && seen < count) {
        --at;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. For "é", bytes C3
        // A9, the walk passes A9 uncounted and counts C3, so it stops on the first byte of a
        // character.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(at);
}

}  // namespace

// alive_ is a shared cell holding this. Callbacks keep a weak reference to it, so they can outlive
// the object without touching it.
Dictation::Dictation(DictationNeeds needs) : needs_(std::move(needs)), alive_(std::make_shared<Dictation*>(this)) {}

// The cell is emptied before anything is stopped, so a callback set off by the calls below finds
// null. Callbacks must test the pointer as well as the lock, since one that holds the lock keeps
// the cell itself alive.
Dictation::~Dictation() {
    *alive_ = nullptr;
    if (script_) script_->cancel();
    for (auto* stream : {&online_, &activeStream_})
        if (*stream) (*stream)->cancel();
    if (recorder_) recorder_->stop();
}

bool Dictation::enabled() const { return needs_.defaults.boolean(kEnabledKey).value_or(true); }

void Dictation::setEnabled(bool on) {
    // Cancels first, so that switching off also ends a running session.
    if (!on && state_ != State::idle) cancel();
    needs_.defaults.setBoolean(kEnabledKey, on);
}

// Modifiers outside relevantMask are ignored; those inside must match exactly, so an extra one is
// no match.
bool Dictation::isChord(platform::KeyCode code, platform::ModifierFlags flags) const {
    auto chord = needs_.shortcut ? needs_.shortcut() : std::nullopt;
    return chord && chord->code == code && (flags & modifier::relevantMask) == chord->mask;
}

bool Dictation::keyDown(platform::KeyCode code, platform::ModifierFlags flags, bool isRepeat) {
    const auto reduced = flags & modifier::relevantMask;
    switch (state_) {
    case State::listening:
        if (code == platform::key::escape) {
            cancel();
            return true;
        }
        // Other keys go on to the application while listening. A gesture session without a bound
        // shortcut has no current_, so here Esc is the one key it takes.
        if (!current_ || code != current_->code) return false;
        if (!toggleMode_) return true;  // the held key's repeats
        if (reduced != current_->mask) return false;
        // Repeats of the press that started a toggle session are swallowed; acting on them would
        // end the session while the key is still down.
        if (!isRepeat) finish();
        return true;
    case State::transcribing:
        if (code == platform::key::escape) {
            cancel();
            return true;
        }
        // The chord is swallowed but starts nothing until the current text has been delivered.
        return isChord(code, flags);
    case State::idle:
        if (!enabled() || !isChord(code, flags)) return false;
        // A key still held after its session ended, for instance by Esc, keeps repeating; those
        // repeats must not start another session.
        if (isRepeat) return true;
        current_ = DictationChord{code, reduced};
        // Read once per session, so that changing the option midway does not alter what a key
        // release does.
        toggleMode_ = readVoiceOptions(needs_.defaults).toggle;
        begin();
        return true;
    }
    return false;
}

bool Dictation::keyUp(platform::KeyCode code) {
    if (state_ != State::listening || !current_ || code != current_->code) return false;
    // In toggle mode the release is taken but ends nothing; the next press of the chord does that.
    if (!toggleMode_) finish();
    return true;
}

void Dictation::modifiersChanged(platform::ModifierFlags flags) {
    if (state_ != State::listening || toggleMode_ || !current_) return;
    // Letting go of one modifier of the chord ends a held session just as letting go of the key
    // does. Pressing an additional modifier does not.
    if ((flags & current_->mask) != current_->mask) finish();
}

void Dictation::toggleFromGesture() {
    if (!enabled()) return;
    if (state_ == State::listening) {
        finish();
    } else if (state_ == State::idle) {
        // May be empty, as a gesture needs no bound shortcut; a second gesture, Esc or the time
        // limit then ends the session.
        current_ = needs_.shortcut ? needs_.shortcut() : std::nullopt;
        toggleMode_ = true;
        begin();
    }
}

void Dictation::startFromReview(const WritingMode& mode) {
    if (state_ != State::idle || !enabled()) return;
    if (needs_.microphone.microphoneState() != platform::MicrophoneState::authorised) return;
    auto chord = needs_.shortcut ? needs_.shortcut() : std::nullopt;
    if (!chord) return;
    current_ = chord;
    toggleMode_ = true;
    WritingMode copied = mode;
    // Makes deliver() skip typing, whatever the mode itself says.
    copied.copyOnly = true;
    begin(&copied);
}

// Every refusal returns with state_ still idle, and it becomes listening after the recorder has
// started. The order of the checks decides which message is shown when several apply.
void Dictation::begin(const WritingMode* review) {
    if (needs_.meetingRecording && needs_.meetingRecording()) {
        needs_.indicator.flash("Finish the meeting recording first");
        return;
    }
    // The provider's settings of this session; a review start is recognised on this computer.
    cloud_ = !review && needs_.cloud ? needs_.cloud->session() : nullptr;
    const bool cloudAudio = cloud_ && cloud_->sendAudio;
    const auto streamingFolder = readVoiceOptions(needs_.defaults).streaming;
    // Streaming gives way to cloud audio, so a session has at most one of the two; tick() and
    // finish() rely on that.
    const bool streaming = streamingFolder && !streamingFolder->empty() && needs_.openStream && !cloudAudio;
    if (!cloudAudio && !streaming && needs_.recognizerReady && !needs_.recognizerReady()) {
        needs_.indicator.flash("Model not found: see menu");
        return;
    }
    switch (needs_.microphone.microphoneState()) {
    case platform::MicrophoneState::authorised: break;
    case platform::MicrophoneState::notDetermined:
        needs_.indicator.flash("Allow Microphone, then use the shortcut again");
        return;
    case platform::MicrophoneState::denied:
    case platform::MicrophoneState::restricted:
        needs_.indicator.flash("Microphone not allowed: see menu");
        return;
    case platform::MicrophoneState::unavailable:
        // No sound server, or no source on it: the recorder could not start.
        needs_.indicator.flash("Microphone unavailable");
        return;
    }
    // Who was in front, and how they write; a review start types into nobody.
    target_.reset();
    fromReview_ = review != nullptr;
    if (review) {
        mode_ = *review;
    } else {
        std::optional<std::string> appId;
        if (needs_.apps) {
            if (auto front = needs_.apps->frontmost()) {
                // The process is remembered even when it has no bundle id; the mode is then looked
                // up without an application.
                target_ = front->pid;
                if (!front->bundleId.empty()) appId = front->bundleId;
            }
        }
        mode_ = readVoiceOptions(needs_.defaults).mode(appId);
    }

    lastPreview_ = 0;
    previewing_ = false;
    warmed_ = false;
    previewGate_->advance();
    // Also identifies the session: a preview's answer is compared with it before being shown.
    since_ = needs_.scheduler.now();
    auto recorder = std::make_unique<Recorder>(needs_.microphone, needs_.scheduler, needs_.log);
    std::weak_ptr<Dictation*> weak = alive_;
    // Kept for comparison alone: microphoneLost() ignores a notice from a recorder that is no
    // longer the current one.
    const Recorder* raw = recorder.get();
    // Captured by reference in callbacks that may run after this object is gone, so the scheduler
    // must outlive them.
    auto& scheduler = needs_.scheduler;
    bool started = recorder->start(
        [weak, &scheduler](float level) {
            scheduler.post([weak, level] {
                if (auto alive = weak.lock(); alive && *alive) (*alive)->updateLevel(level);
            });
        },
        nullptr,
        [weak, raw] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->microphoneLost(raw);
        });
    if (!started) {
        needs_.indicator.flash("Microphone unavailable");
        return;
    }
    recorder_ = std::move(recorder);
    sent_ = 0;
    if (online_) online_->cancel();
    // openStream may return null; the session then continues with offline recognition and its
    // previews.
    online_ = streaming ? needs_.openStream(*streamingFolder) : nullptr;
    if (online_) online_->start();
    state_ = State::listening;
    needs_.indicator.showListening(0);
    timer_.every(needs_.scheduler, kTick, [this] { tick(); });
    if (online_) {
        // Counting from the start of listening puts the first send at half a second.
        lastSend_ = since_;
        sendTimer_.after(needs_.scheduler, kStreamEvery, [this] { stream(); });
    }
}

void Dictation::tick() {
    if (state_ != State::listening) {
        timer_.cancel();
        sendTimer_.cancel();
        return;
    }
    const double elapsed = base::seconds(needs_.scheduler.now() - since_);
    const bool cloudAudio = cloud_ && cloud_->sendAudio;
    // Skipped when the provider or a stream does the recognising.
    if (!warmed_ && elapsed >= kWarmAfter && !cloudAudio && !online_) {
        warmed_ = true;
        needs_.recognizer.warm();
    }
    if (elapsed >= kLongest) {
        finish();
        return;
    }
    needs_.indicator.updateListening(elapsed, std::nullopt);
    if (online_) return;  // the send timer feeds the stream
    if (cloudAudio) return;  // no preview of what the provider transcribes
    // The live option is read on each tick, so a change takes effect during the session. After a
    // preview at 2.0 s the next comes at 4.0 s at the earliest, and later if the answer is still
    // out.
    if (!readVoiceOptions(needs_.defaults).live || previewing_ || elapsed - lastPreview_ < kPreviewEvery || !recorder_)
        return;
    auto tail = recorder_->tail();
    // Leaves previewing_ unset, so the next tick tries again.
    if (tail.empty()) return;
    previewing_ = true;
    lastPreview_ = elapsed;
    // The recogniser asks through this token whether the preview is stale. The callback holds the
    // gate itself, not this, because the question may come from another thread or after
    // destruction.
    auto token = previewGate_->advance();
    std::weak_ptr<Dictation*> weak = alive_;
    auto& scheduler = needs_.scheduler;
    auto since = since_;
    needs_.recognizer.transcribe(
        std::move(tail), [gate = previewGate_, token] { return !gate->matches(token); },
        [weak, &scheduler, since](std::optional<std::string> text) {
            scheduler.post([weak, since, text = std::move(text)] {
                auto alive = weak.lock();
                if (!alive || !*alive) return;
                Dictation& self = **alive;
                // Only for the session that asked.
                if (self.state_ != State::listening || self.since_ != since) return;
                // Cleared even when no text came, otherwise one failed preview would stop all
                // later ones in the session.
                self.previewing_ = false;
                if (text && !text->empty()) self.needs_.indicator.setHint(lastCharacters(*text));
            });
        });
}

// The samples not yet sent, at most every half second and one request at a time; the reply
// is the running transcript, shown as the hint. A send goes out as soon as half a second has
// passed: from its timer, or with the reply of the request that held it back.
void Dictation::stream() {
    // While a request is out this returns without setting the timer again; streamed() picks the
    // sending up when the reply arrives.
    if (state_ != State::listening || !online_ || previewing_ || !recorder_) return;
    const auto now = needs_.scheduler.now();
    if (now - lastSend_ < kStreamEvery) {
        // Called 300 ms after the last send, it waits the remaining 200 ms.
        sendTimer_.after(needs_.scheduler, kStreamEvery - (now - lastSend_), [this] { stream(); });
        return;
    }
    auto chunk = recorder_->samplesFrom(sent_);
    // Nothing new yet: look again at the next half second.
    sendTimer_.after(needs_.scheduler, kStreamEvery, [this] { stream(); });
    if (chunk.empty()) return;
    // Advanced on sending, not on the reply, so the next chunk and the final rest in finish()
    // begin right after this one.
    sent_ += chunk.size();
    previewing_ = true;
    lastSend_ = now;
    std::weak_ptr<Dictation*> weak = alive_;
    auto& scheduler = needs_.scheduler;
    // The callbacks hold the client, so streamed() can tell a reply of an earlier session by
    // comparing pointers.
    auto client = online_;
    client->submit(std::move(chunk), false, [weak, &scheduler, client](std::optional<std::string> text) {
        scheduler.post([weak, client, text = std::move(text)] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->streamed(client, text);
        });
    });
}

void Dictation::streamed(const std::shared_ptr<StreamingRecognizer>& client, std::optional<std::string> text) {
    if (online_ != client) return;  // the session ended or moved on
    previewing_ = false;
    if (text && !text->empty()) needs_.indicator.setHint(lastCharacters(*text));
    // A send that came due meanwhile goes now.
    if (needs_.scheduler.now() - lastSend_ >= kStreamEvery) stream();
}

void Dictation::updateLevel(float level) {
    if (state_ != State::listening) return;
    needs_.indicator.updateListening(base::seconds(needs_.scheduler.now() - since_), level);
}

void Dictation::microphoneLost(const Recorder* recorder) {
    if (state_ != State::listening || recorder_.get() != recorder) return;
    // cancel() hides the indicator, so the message has to come after it.
    cancel();
    needs_.indicator.flash("Microphone disconnected");
}

// Ends a session from any state without delivering text. Advancing both gates makes the session's
// outstanding recognitions stale, and answers that still arrive fail the current() check.
void Dictation::cancel() {
    // Noted before state_ changes: the recogniser is interrupted only for a final transcription,
    // while a preview is stopped through its gate.
    const bool wasTranscribing = state_ == State::transcribing;
    sessionId_ = sessionGate_->advance();
    previewGate_->advance();
    timer_.cancel();
    sendTimer_.cancel();
    if (script_) {
        script_->cancel();
        script_.reset();
    }
    if (wasTranscribing) needs_.recognizer.cancelCurrent();
    cloud_.reset();
    for (auto* stream : {&online_, &activeStream_}) {
        if (*stream) (*stream)->cancel();
        stream->reset();
    }
    if (recorder_) {
        recorder_->stop();
        recorder_.reset();
    }
    previewing_ = false;
    state_ = State::idle;
    needs_.indicator.hide();
}

void Dictation::finish() {
    if (state_ != State::listening) return;
    previewGate_->advance();
    timer_.cancel();
    sendTimer_.cancel();
    std::vector<float> samples;
    // stop() returns the whole recording, so it has to run before the recorder is released.
    if (recorder_) samples = recorder_->stop();
    recorder_.reset();
    // Measured by the clock, not by the samples: a session of 0.25 s is dropped without a message.
    if (base::seconds(needs_.scheduler.now() - since_) < kShortest) {
        cancel();
        return;
    }
    if (samples.empty()) {
        cancel();
        needs_.indicator.flash("No audio captured from microphone");
        return;
    }
    state_ = State::transcribing;
    needs_.indicator.showTranscribing();
    // Answers carry this token from here on, and current() accepts them while it is unchanged and
    // the state is still transcribing.
    const auto token = sessionGate_->advance();
    sessionId_ = token;
    // Filters, duration and the history option are fixed here, so later settings changes do not
    // affect this text. A review start gets empty filters, which runScript() passes straight
    // through.
    filters_ = needs_.filters && !fromReview_ ? needs_.filters(mode_.id) : TextFilters{};
    duration_ = static_cast<double>(samples.size()) / kSampleRate;
    keepHistory_ = readVoiceOptions(needs_.defaults).keepHistory;
    // With online_ empty, late replies to earlier sends no longer match in streamed() and cannot
    // change the indicator.
    activeStream_ = std::move(online_);
    online_.reset();
    std::weak_ptr<Dictation*> weak = alive_;
    auto& scheduler = needs_.scheduler;
    if (cloud_ && cloud_->sendAudio) {
        // Switched off since the session started: nothing leaves the computer.
        if (!needs_.cloud || !needs_.cloud->sendsAudio()) {
            // Without a failure sentence the user sees the general "Transcription failed".
            transcribed(token, std::nullopt);
            return;
        }
        cloud_->transcribe(std::move(samples), [weak, &scheduler, token](CloudReply reply) {
            scheduler.post([weak, token, reply = std::move(reply)] {
                if (auto alive = weak.lock(); alive && *alive) (*alive)->transcribed(token, reply.text, reply.failure);
            });
        });
        return;
    }
    // The stream already has the first sent_ samples: with 8000 sent of 20000, the last 12000 go
    // out now. The min() keeps the range valid should sent_ exceed the recording.
    if (activeStream_) {
        // What was not streamed yet ends the stream; without a final text the whole
        // recording is recognised offline.
        std::vector<float> rest(samples.begin() + static_cast<std::ptrdiff_t>(std::min(sent_, samples.size())),
                                samples.end());
        auto client = activeStream_;
        // The full recording travels with the reply callback, so it is still there if the stream
        // yields no text.
        client->submit(std::move(rest), true,
                       [weak, &scheduler, token, samples = std::move(samples)](std::optional<std::string> text) mutable {
                           scheduler.post([weak, token, text = std::move(text), samples = std::move(samples)]() mutable {
                               auto alive = weak.lock();
                               if (!alive || !*alive) return;
                               Dictation& self = **alive;
                               if (!self.current(token)) return;
                               self.activeStream_.reset();
                               // An empty text counts as a result; only a missing one leads to
                               // offline recognition.
                               if (text)
                                   self.transcribed(token, text);
                               else
                                   self.transcribeOffline(token, std::move(samples));
                           });
                       });
        return;
    }
    transcribeOffline(token, std::move(samples));
}

void Dictation::transcribeOffline(std::uint64_t token, std::vector<float> samples) {
    std::weak_ptr<Dictation*> weak = alive_;
    auto& scheduler = needs_.scheduler;
    needs_.recognizer.transcribe(
        std::move(samples), [gate = sessionGate_, token] { return !gate->matches(token); },
        [weak, &scheduler, token](std::optional<std::string> text) {
            scheduler.post([weak, token, text = std::move(text)] {
                if (auto alive = weak.lock(); alive && *alive) (*alive)->transcribed(token, text);
            });
        });
}

void Dictation::transcribed(std::uint64_t token, std::optional<std::string> text, std::string failure) {
    if (!current(token)) return;
    activeStream_.reset();
    if (!text) {
        state_ = State::idle;
        needs_.indicator.flash(failure.empty() ? "Transcription failed" : failure);
        return;
    }
    // Vocabulary replacements come first, so the mode formats the corrected words.
    auto formatted = mode_.format(readVocabulary(needs_.defaults).apply(*text));
    // Kept from before any script or provider edit, for editingFailed() to fall back on.
    fallback_ = formatted;
    // Capturing this is enough here, since runScript() calls the continuation either directly or
    // after checking alive_ and the token.
    runScript(token, filters_.before, std::move(formatted), [this, token](std::string text) {
        // The provider edits only when it may now as it might when the session started.
        if (!cloud_ || !cloud_->sendText || !needs_.cloud || !needs_.cloud->sendsText()) {
            revised(token, std::move(text));
            return;
        }
        std::weak_ptr<Dictation*> weak = alive_;
        auto& scheduler = needs_.scheduler;
        cloud_->revise(std::move(text), mode_.instructions, [weak, &scheduler, token](CloudReply reply) {
            scheduler.post([weak, token, reply = std::move(reply)] {
                auto alive = weak.lock();
                if (!alive || !*alive || !(*alive)->current(token)) return;
                if (reply.text)
                    (*alive)->revised(token, std::move(*reply.text));
                else
                    (*alive)->editingFailed(token);
            });
        });
    });
}

void Dictation::revised(std::uint64_t token, std::string text) {
    runScript(token, filters_.after, std::move(text), [this, token](std::string text) { deliver(token, text); });
}

void Dictation::runScript(std::uint64_t token, const std::string& script, std::string text,
                          std::function<void(std::string)> next) {
    // With nothing to run, the continuation is called at once on the same stack; empty text also
    // skips the script.
    if (script.empty() || text.empty() || !needs_.scripts) {
        next(std::move(text));
        return;
    }
    std::weak_ptr<Dictation*> weak = alive_;
    script_ = needs_.scripts->run(script, std::move(text), [weak, token, next = std::move(next)](ScriptResult result) {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        Dictation& self = **alive;
        if (!self.current(token)) return;
        // Released before next() runs, because next() may start the second script and store it in
        // script_.
        self.script_.reset();
        if (result.kind == ScriptResult::Kind::text) {
            next(std::move(result.text));
        } else if (result.kind != ScriptResult::Kind::cancelled) {
            self.editingFailed(token);
        }
    });
}

// Copies the unedited text in place of the edited one. It does not check the token, so callers
// must have done so. The flash comes last to replace the message from delivered().
void Dictation::editingFailed(std::uint64_t token) {
    delivered(fallback_, false, "Transcription failed");
    needs_.indicator.flash(std::string(kEditingFailed));
    if (keepHistory_ && !fallback_.empty() && needs_.keep) needs_.keep(fallback_, duration_, mode_.name);
    (void)token;
}

void Dictation::deliver(std::uint64_t token, const std::string& text) {
    auto finishWith = [this, token, text](bool inserted) {
        // Typing finishes later, and the session may have been cancelled meanwhile.
        if (!current(token)) return;
        delivered(text, inserted, "Transcription failed");
        if (keepHistory_ && !text.empty() && needs_.keep) needs_.keep(text, duration_, mode_.name);
    };
    std::optional<platform::Pid> front;
    if (needs_.apps) {
        if (auto app = needs_.apps->frontmost()) front = app->pid;
    }
    // Typed only into the application the user dictated for, and only while it is in front.
    if (!mode_.copyOnly && !text.empty() && target_ && front == target_ && needs_.insert) {
        std::weak_ptr<Dictation*> weak = alive_;
        // finishWith captures this, so alive_ must be checked before it is called.
        needs_.insert(text, *target_, [weak, finishWith](bool inserted) {
            if (auto alive = weak.lock(); alive && *alive) finishWith(inserted);
        });
        return;
    }
    finishWith(false);
}

// Ends the session in one of three ways: a message when there is no text, a hidden indicator when
// the text is empty or was typed, and otherwise a copy to the clipboard.
void Dictation::delivered(const std::optional<std::string>& text, bool inserted, const std::string& errorMessage) {
    state_ = State::idle;
    if (!text) {
        needs_.indicator.flash(errorMessage);
        return;
    }
    if (text->empty() || inserted) {
        needs_.indicator.hide();
        return;
    }
    if (needs_.pasteboard) {
        platform::Bytes bytes(text->begin(), text->end());
        platform::PasteboardItem item;
        // The same UTF-8 bytes are offered under three type names, since applications differ in
        // which they ask for.
        for (const char* type : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"})
            item.representations.emplace_back(type, bytes);
        needs_.pasteboard->write({item});
    }
    needs_.indicator.flash("Copied: press Ctrl+V");
}

}  // namespace dictation
