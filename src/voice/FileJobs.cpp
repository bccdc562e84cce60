/*
 * Transcribes a list of files one after another, each in a child process of the program's own
 * executable. startNext() launches the worker, a queue task collects and decodes its output, and
 * finishFile() is posted back to the scheduler to record the result and start the next file. The
 * job's state changes only on the scheduler's side; the queue task works on its own copies. A weak
 * pointer to alive_ makes posted steps do nothing once the object is gone.
 */
#include "voice/FileJobs.h"

#include <algorithm>
#include <csignal>

#include "base/Base64.h"
#include "clipboard/Text.h"
#include "speech/Cue.h"

namespace voice {

namespace {
std::string generalFileSentence(const std::string& name) {
    return "Could not transcribe " + name + ". Check the audio track and model files.";
}

double referenceNow(const base::Scheduler& scheduler) {
    return std::chrono::duration<double>(scheduler.clock().wallNow().time_since_epoch()).count() - kReferenceEpochUnix;
}
}  // namespace

std::string mediaFailureMessage(std::string_view stderrText, const std::string& filename) {
    // Only the worker's own failure line counts: other lines (a library's log about a
    // "thread", say) must not pick a sentence.
    constexpr std::string_view marker = "Media transcription failed (";
    std::string_view failureCase;
    // Takes the first marker whose closing bracket is on the same line. With "Media transcription
    // failed (noAudio)" and talk.mp4 the result is "No audio track found in talk.mp4."; a case not
    // in the table gets the general sentence.
    for (auto at = stderrText.find(marker); at != std::string_view::npos; at = stderrText.find(marker, at + 1)) {
        auto rest = stderrText.substr(at + marker.size());
        auto close = rest.find(')');
        if (close != std::string_view::npos && rest.substr(0, close).find('\n') == std::string_view::npos) {
            failureCase = rest.substr(0, close);
            break;
        }
    }
    struct Row {
        std::string_view token, before, after;
    } rows[] = {
        {"noAudio", "No audio track found in ", "."},
        {"speakerLength", "Speaker labeling is limited to one hour per file (", ")."},
        {"speakerModel", "Speaker labeling models could not be loaded for ", "."},
        {"recognition", "Speech model failed while transcribing ", "."},
        {"read", "Could not decode audio samples from ", "."},
    };
    for (const auto& row : rows)
        if (failureCase == row.token) return std::string(row.before) + filename + std::string(row.after);
    return generalFileSentence(filename);
}

struct FileJobs::Outcome {
    bool launched = false;
    base::ChildExit exit;
    std::string err;
    std::optional<std::vector<speech::Cue>> cues;  // nothing: the output was not a cue list
};

FileJobs::FileJobs(Needs needs) : needs_(std::move(needs)) {}

FileJobs::~FileJobs() {
    // The kill comes before the drain, because the queue task sits in collect() until the worker
    // ends.
    if (child_) child_->kill();
    needs_.queue.drain();
}

void FileJobs::transcribe(std::vector<std::filesystem::path> files, FileJobSnapshot snapshot) {
    // One batch at a time: a call during a running batch is ignored, not queued.
    if (busy_ || needs_.executable.empty() || files.empty()) return;
    busy_ = true;
    userCancelled_ = false;
    pending_ = std::move(files);
    index_ = 0;
    snapshot_ = std::move(snapshot);
    problem_.clear();
    startNext();
}

void FileJobs::cancel() {
    // Set even when no worker is running, so a startNext() that is already posted ends the batch
    // too. The flag stays set until the next transcribe().
    userCancelled_ = true;
    if (!child_ || child_->ended()) return;
    child_->signal(SIGTERM);
    // The timer holds its own share of the child, so the kill still works after end() has released
    // child_.
    needs_.scheduler.after(kWorkerKillGrace, [child = child_] {
        if (!child->ended()) child->kill();
    });
}

void FileJobs::dismiss(const std::string& id) {
    std::erase_if(files_, [&id](const Entry& e) { return e.id == id; });
}

bool FileJobs::replace(const Entry& edited) {
    auto it = std::ranges::find(files_, edited.id, &Entry::id);
    if (it == files_.end()) return false;
    *it = edited;
    return true;
}

void FileJobs::startNext() {
    if (userCancelled_ || index_ >= pending_.size()) return end();
    const auto& file = pending_[index_];
    std::string name = file.filename().string();
    // index_ counts from 0 and the text from 1: the first of three files reads "1 of 3", then its
    // name.
    status_ = std::to_string(index_ + 1) + " of " + std::to_string(pending_.size()) + "   " + name;
    if (changed) changed();
    std::vector<std::string> argv{needs_.executable, "--media-json", file.string()};
    argv.insert(argv.end(), snapshot_.speakerArguments.begin(), snapshot_.speakerArguments.end());
    base::ChildOptions options;
    options.pipeStdin = false;
    if (snapshot_.modelJson)
        options.environment["VESK_SPEECH_MODEL"] =
            base::encodeBase64(std::vector<std::uint8_t>(snapshot_.modelJson->begin(), snapshot_.modelJson->end()));
    std::shared_ptr<base::ChildProcess> child(base::ChildProcess::start(argv, options).release());
    if (!child) {
        problem_ = generalFileSentence(name);
        ++index_;
        // Posted rather than called, so a long list of files that all fail to start does not nest
        // ever deeper calls.
        needs_.scheduler.post([this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) startNext();
        });
        return;
    }
    child_ = child;
    auto rewrite = snapshot_.rewrite;
    needs_.queue.async([this, child, rewrite, name, alive = std::weak_ptr<int>(alive_)] {
        auto outcome = std::make_shared<Outcome>();
        outcome->launched = true;
        std::string out;
        // Both pipes at once: a worker that fills one while the other is read cannot block.
        outcome->exit = child->collect(&out, &outcome->err, std::chrono::hours(24 * 365));
        if (outcome->exit.code == 0 && !outcome->exit.timedOut) {
            outcome->cues = speech::Cue::decodeList(out);
            if (outcome->cues) {
                std::vector<speech::Cue> kept;
                for (auto cue : *outcome->cues) {
                    // Runs on the queue, so rewrite must be usable off the scheduler's thread.
                    // Cues that are blank after rewriting and trimming are dropped.
                    std::string text = rewrite ? rewrite(cue.text) : cue.text;
                    cue.text = std::string(clipboard::text::trimWhitespace(text));
                    if (!cue.text.empty()) kept.push_back(std::move(cue));
                }
                outcome->cues = std::move(kept);
            }
        }
        needs_.scheduler.post([this, outcome, name, alive] {
            if (alive.lock()) finishFile(name, *outcome);
        });
    });
}

void FileJobs::finishFile(const std::string& name, const Outcome& outcome) {
    ++index_;
    // After a cancel the result is thrown away, even if the worker managed to finish.
    if (userCancelled_) return end();
    if (!outcome.exit.succeeded()) {
        problem_ = mediaFailureMessage(clipboard::text::validUtf8(outcome.err), name);
    } else if (!outcome.cues) {
        problem_ = generalFileSentence(name);
    } else if (outcome.cues->empty()) {
        problem_ = "No speech detected in " + name + ".";
    } else {
        Entry entry;
        entry.id = newEntryId();
        entry.when = referenceNow(needs_.scheduler);
        entry.title = std::filesystem::path(name).stem().string();
        entry.cues = *outcome.cues;
        files_.insert(files_.begin(), entry);
        if (needs_.finished) needs_.finished(entry);
    }
    startNext();
}

// Both the normal end and a cancel come through here. problem_ is left alone so that it can still
// be read after the batch.
void FileJobs::end() {
    busy_ = false;
    child_.reset();
    status_.clear();
    pending_.clear();
    if (changed) changed();
}

}  // namespace voice
