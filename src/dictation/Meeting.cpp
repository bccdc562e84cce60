/*
 * Records system audio, and the microphone when asked, through one MeetingWriter. A start creates
 * the file, then starts the system capture, then the microphone, and sets `recording_` last; a
 * step that fails goes to failStart, which undoes the earlier ones. System blocks reach the writer
 * through Tap and microphone blocks through a callback, each under its own source number. The
 * callbacks given to the writer and the system capture post to the scheduler and look at `alive_`
 * there, since the Meeting may be gone by the time they run.
 */
#include "dictation/Meeting.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "dictation/Recorder.h"

namespace dictation {

namespace {

// A sample above this magnitude counts as audible system audio.
constexpr float kAudible = 1e-5f;

std::uint64_t monotonicNs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// What the system audio's thread touches: the writer, the resampler of the monitor's current
// rate (replaced when a new output brings another), and whether anything audible came yet.
struct Meeting::Tap {
    std::shared_ptr<MeetingWriter> writer;
    float gain = 1.0f;
    std::function<void()> onAudible;
    std::atomic<bool> audible{false};
    // Guards `resampler` and `rate`, which must change together.
    std::mutex mutex;
    std::unique_ptr<Resampler> resampler;
    double rate = 0;

    // Takes channel zero, resamples it, looks for the first audible sample, applies the gain and
    // queues the result as source 0.
    void block(const platform::AudioBlock& b) {
        auto samples = channelZero(b);
        if (!samples || samples->empty()) return;
        std::vector<float> out;
        {
            std::lock_guard lock(mutex);
            if (!resampler || rate != b.format.sampleRate) {
                auto fresh = std::make_unique<Resampler>(b.format.sampleRate);
                // The old resampler is replaced only by a valid one, so `rate` still describes the
                // one in place after a failed change.
                if (fresh->valid()) {
                    resampler = std::move(fresh);
                    rate = b.format.sampleRate;
                } else if (!resampler || rate != b.format.sampleRate) {
                    return;  // a rate that cannot be converted: its blocks are left out
                }
            }
            out = resampler->process(*samples);
        }
        if (out.empty()) return;
        // The plain load spares later blocks the scan; the exchange lets `onAudible` run once
        // only. The test comes before the gain, so the threshold means the same with and without a
        // microphone.
        if (!audible.load()) {
            for (float x : out) {
                if (std::fabs(x) > kAudible) {
                    if (!audible.exchange(true) && onAudible) onAudible();
                    break;
                }
            }
        }
        if (gain != 1.0f)
            for (float& x : out) x *= gain;
        // A block without a capture time (0) is stamped with the current steady clock instead, as
        // the writer places blocks by time.
        writer->append(std::move(out), 0, b.hostTimeNs ? b.hostTimeNs : monotonicNs());
    }
};

Meeting::Meeting(MeetingNeeds needs) : needs_(std::move(needs)) {}

Meeting::~Meeting() {
    // Ends the captures and cancels the delayed tasks, which hold a bare `this` with no `alive_`
    // check.
    stop(false);
    needs_.systemAudio.onDefaultOutputChange({});
}

std::string Meeting::defaultFilename(const std::tm& t) {
    // std::tm counts years from 1900 and months from 0, so 125 and 2 give "2025-03".
    char name[64];
    std::snprintf(name, sizeof name, "Meeting %04d-%02d-%02d %02d-%02d.wav", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    return name;
}

bool Meeting::canRecord(bool microphone) {
    // Refused without a message while recording, so the running status stays on view.
    if (recording_) return false;
    if (!needs_.systemAudio.supported()) {
        say(meeting_text::kUnsupported);
        return false;
    }
    if (microphone && (!needs_.microphone ||
                       needs_.microphone->microphoneState() != platform::MicrophoneState::authorised)) {
        say(meeting_text::kNoMicrophone);
        return false;
    }
    return true;
}

void Meeting::choose(const std::filesystem::path& path, bool microphone) {
    // Asked again: the server or the microphone may have gone while the dialog was open.
    if (!canRecord(microphone)) return;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as a file that is there. Any
    // result other than "not found" refuses the path, even a status that could not be read.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
        say(meeting_text::kExists);
        return;
    }
    start(path, microphone);
}

void Meeting::start(const std::filesystem::path& path, bool microphone) {
    if (recording_) return;
    if (needs_.dictationListening && needs_.dictationListening()) {
        say(meeting_text::kFinishDictation);
        return;
    }
    const std::string status = "Saving to " + path.filename().string() + ". Stop here or in the tray menu.";
    auto alive = std::weak_ptr<bool>(alive_);

    auto tap = std::make_shared<Tap>();
    bool exists = false;
    std::shared_ptr<MeetingWriter> writer = MeetingWriter::create(
        path,
        [this, alive, &scheduler = needs_.scheduler] {
            // On the writer's queue: the stop runs on the main thread.
            scheduler.post([this, alive] {
                // Saves what was written so far but does not send it to transcription.
                if (alive.lock()) stop(false);
            });
        },
        &exists, needs_.writerMode);
    if (!writer) {
        if (exists) {
            // It appeared after the check: it is someone's, and stays as it was.
            say(meeting_text::kExists);
            return;
        }
        tap_ = tap;
        path_ = path;
        // `writer_` is still null here, so failStart reports the failure without removing anything
        // at the path.
        return failStart(tap);
    }
    writer_ = writer;
    path_ = path;
    tap_ = tap;
    // The tap must be filled in before the capture starts, because block() uses these fields from
    // the capture's thread.
    tap->writer = writer;
    tap->gain = microphone ? kMixGain : 1.0f;
    tap->onAudible = [this, alive, path, &scheduler = needs_.scheduler] {
        scheduler.post([this, alive, path] {
            // The post may arrive after this recording ended and another began; the path tells
            // them apart.
            if (!alive.lock() || !recording_ || path_ != path) return;
            // Only the silence notice is replaced by the normal status. Another message, such as
            // the lost microphone, stays.
            if (message_.find("No system audio detected") != std::string::npos) say(status_);
        });
    };
    // The callback shares ownership of the tap, so a late block still finds it after `tap_` is
    // reset.
    if (!needs_.systemAudio.start([tap](const platform::AudioBlock& b) { tap->block(b); })) return failStart(tap);
    needs_.systemAudio.onDefaultOutputChange([this, alive, &scheduler = needs_.scheduler] {
        scheduler.post([this, alive] {
            if (alive.lock()) outputChanged();
        });
    });

    if (microphone) {
        if (!needs_.microphone) return failStart(tap);
        mic_ = std::make_unique<Recorder>(*needs_.microphone, needs_.scheduler, needs_.log);
        bool started = mic_->start(
            [](float) {},
            [writer](const std::vector<float>& samples, std::uint64_t hostTimeNs) {
                std::vector<float> scaled(samples);
                // Both sources are scaled when mixed: two full-scale peaks add up to 1.4 rather
                // than 2, and the writer's limiter brings that down to 1.
                for (float& x : scaled) x *= kMixGain;
                writer->append(std::move(scaled), 1, hostTimeNs);
            },
            [this, alive, path] {
                if (!alive.lock() || !recording_ || path_ != path) return;
                say(meeting_text::kMicrophoneLost);
            });
        if (!started) return failStart(tap);
    }

    status_ = status;
    // Set before say() and `onChange`, so that whoever is told already sees the new state.
    recording_ = true;
    say(status);
    if (onChange) onChange();

    silenceWatch_ = needs_.scheduler.after(kSilenceCheck, [this, path, tap] {
        // The task has begun, so its id is dropped first; stop() would otherwise cancel one that
        // is no longer pending. The deadline and the repeated follow do the same.
        silenceWatch_.reset();
        if (!recording_ || path_ != path) return;
        if (!tap->audible.load()) say(meeting_text::kSilent);
    });
    deadline_ = needs_.scheduler.after(kLimit, [this] {
        deadline_.reset();
        stop(true);
    });
}

void Meeting::say(std::string message) {
    message_ = std::move(message);
    // A watcher may take itself away while it is told.
    auto watchers = watchers_;
    for (auto& [owner, changed] : watchers) changed();
}

void Meeting::watch(const void* owner, std::function<void()> changed) {
    // One entry per owner: watching again replaces the earlier callback.
    unwatch(owner);
    watchers_.emplace_back(owner, std::move(changed));
}

void Meeting::unwatch(const void* owner) {
    std::erase_if(watchers_, [owner](const auto& w) { return w.first == owner; });
}

void Meeting::failStart(const std::shared_ptr<Tap>& tap) {
    // The captures stop before the writer is finalized, as they are what feeds it.
    needs_.systemAudio.stop();
    needs_.systemAudio.onDefaultOutputChange({});
    if (mic_) {
        mic_->stop();
        mic_.reset();
    }
    // `writer_` is set only once this start has created the file, so holding it is the proof that
    // the file may be deleted. It is finalized first, which closes it.
    if (auto writer = std::move(writer_)) {
        writer->finalize();
        writer.reset();
        tap->writer.reset();
        // Only a file this start created is removed.
        std::error_code ec;
        if (path_) std::filesystem::remove(*path_, ec);
    }
    tap_.reset();
    path_.reset();
    say(meeting_text::kStartFailed);
}

void Meeting::outputChanged() {
    if (!recording_) return;
    needs_.systemAudio.follow();
    // A further change within the delay restarts it, so a burst of changes ends in one repeat,
    // counted from the last of them.
    if (followAgain_) needs_.scheduler.cancel(*followAgain_);
    followAgain_ = needs_.scheduler.after(kFollowAgain, [this] {
        followAgain_.reset();
        if (recording_) needs_.systemAudio.follow();
    });
}

void Meeting::stop(bool transcribe) {
    // Makes a second stop harmless, for instance when a write error and the user both ask for one.
    if (!recording_) return;
    for (auto* task : {&deadline_, &silenceWatch_, &followAgain_}) {
        if (*task) needs_.scheduler.cancel(**task);
        task->reset();
    }
    // The captures end before the writer, so every block handed over is in the file.
    needs_.systemAudio.stop();
    needs_.systemAudio.onDefaultOutputChange({});
    if (mic_) {
        mic_->stop();
        mic_.reset();
    }
    // False when nothing was recorded or a write failed; the file is then left in place but not
    // handed to transcription.
    bool saved = writer_ && writer_->finalize();
    writer_.reset();
    tap_.reset();
    // Cleared before the message goes out, so watchers see the recording as ended.
    recording_ = false;
    if (saved && path_) {
        say("Saved " + path_->filename().string() + ".");
        if (transcribe && needs_.transcribe) needs_.transcribe(*path_);
    } else {
        say(meeting_text::kWriteError);
    }
    path_.reset();
    if (onChange) onChange();
}

}  // namespace dictation
