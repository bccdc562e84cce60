/*
 * Runs a script in a shell with the text as its input and hands back the output as the new text.
 * ScriptRunner::run creates a State and queues work, which blocks on the child process and posts
 * started and finish back to the main thread. Cancelling and the watchdog both go through
 * terminate, which asks with SIGTERM and follows with SIGKILL after a grace period. State is
 * shared by both sides: its mutex guards the child and the cancelled flag, two flags are atomic,
 * and the timers and delivery flags belong to the main thread.
 */
#include "dictation/ScriptFilter.h"

#include <unicode/utf8.h>

#include <csignal>
#include <fstream>
#include <mutex>

#include "base/ChildProcess.h"
#include "base/SerialQueue.h"
#include "dictation/Formatting.h"
#include "dictation/Regex.h"

namespace dictation {

namespace {
// A script file may be at most this large.
constexpr std::size_t kLargestScript = 65536;
}  // namespace

// Kept alive by the queued job and the tasks it posts; the runner's list, the handles and the
// timers hold only weak references, so a finished run frees itself.
struct ScriptRunner::State {
    std::string script, text;
    std::function<void(ScriptResult)> done;

    std::mutex mutex;  // guards child and cancelled; never held while signalling or waiting
    std::shared_ptr<base::ChildProcess> child;
    bool cancelled = false;

    // Set when the kill has been sent: whatever still holds the output is given up on.
    std::atomic<bool> abandoned{false};
    // Written by the watchdog and read by the job, which then reports a failure whatever the exit
    // code says.
    std::atomic<bool> timedOut{false};

    // Main thread only.
    base::TaskId watchdog = 0, kill = 0;
    // Two flags because an answer can be delivered while the child still runs; settled means the
    // job is through with the child.
    bool delivered = false;
    bool settled = false;

    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
};

namespace {

class Handle final : public ScriptRun {
public:
    explicit Handle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    void cancel() override {
        if (cancel_) cancel_();
    }

private:
    std::function<void()> cancel_;
};

}  // namespace

std::optional<std::string> ScriptResult::message() const {
    if (kind == Kind::text || kind == Kind::cancelled) return std::nullopt;
    return std::string(kEditingFailed);
}

bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    auto length = static_cast<int64_t>(bytes.size());
    for (int64_t i = 0; i < length;) {
        // In pieces the 32-bit macro can index.
        int32_t piece = static_cast<int32_t>(std::min<int64_t>(length - i, 1 << 30));
        int32_t j = 0;
        while (j < piece) {
            UChar32 c;
            U8_NEXT(s + i, j, piece, c);
            // U8_NEXT yields a negative value for ill-formed bytes, such as a sequence cut short
            // or an encoded surrogate.
            if (c < 0) return false;
        }
        i += j;
    }
    return true;
}

std::optional<std::string> readScriptFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than allowed tells a file that is too large, whatever its kind.
    std::string bytes(kLargestScript + 1, '\0');
    // A file shorter than the buffer sets eof and fail here, which is the normal case; so only
    // bad() counts as an error and gcount() gives the size.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty() || bytes.size() > kLargestScript) return std::nullopt;
    if (bytes.find('\0') != std::string::npos || !isValidUtf8(bytes)) return std::nullopt;
    return bytes;
}

ScriptRunner::ScriptRunner(base::Scheduler& scheduler, base::SerialQueue& queue, ScriptLimits limits)
    : scheduler_(scheduler), queue_(queue), limits_(std::move(limits)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

ScriptRunner::~ScriptRunner() {
    *alive_ = false;
    // There is no grace period here, since its timer would need the runner. A job that has not
    // started its child sees `cancelled` and starts none; one that is just starting it finds
    // `abandoned` set and kills the child itself.
    for (auto& weak : live_) {
        auto state = weak.lock();
        if (!state) continue;
        std::shared_ptr<base::ChildProcess> child;
        {
            std::lock_guard lock(state->mutex);
            state->cancelled = true;
            child = state->child;
        }
        state->abandoned = true;
        if (child) child->signalGroup(SIGKILL);
        scheduler_.cancel(state->watchdog);
        scheduler_.cancel(state->kill);
    }
}

std::shared_ptr<ScriptRun> ScriptRunner::run(std::string script, std::string text,
                                             std::function<void(ScriptResult)> done) {
    // With nothing to run or nothing to edit, the text comes back unchanged, through the scheduler
    // like every other result.
    if (script.empty() || text.empty()) {
        scheduler_.post([done = std::move(done), text = std::move(text), alive = alive_] {
            if (*alive) done({ScriptResult::Kind::text, text});
        });
        return std::make_shared<Handle>(nullptr);
    }
    auto state = std::make_shared<State>();
    state->script = std::move(script);
    state->text = std::move(text);
    state->done = std::move(done);
    // Drops finished runs, so the list grows only with those still in progress.
    std::erase_if(live_, [](auto& w) { return w.expired(); });
    live_.push_back(state);
    // The job may outlive the runner: it reaches it only through posts that check `alive`.
    queue_.async([this, state, alive = alive_, limits = limits_, &scheduler = scheduler_] {
        work(this, alive, limits, scheduler, state);
    });
    std::weak_ptr<State> weak = state;
    return std::make_shared<Handle>([this, weak, alive = alive_] {
        // The handle may outlive the runner. It must be used on the main thread, as terminate
        // touches fields that belong there.
        if (!*alive) return;
        if (auto s = weak.lock()) terminate(s, true);
    });
}

void ScriptRunner::terminate(const std::shared_ptr<State>& state, bool markCancelled) {
    std::shared_ptr<base::ChildProcess> child;
    {
        std::lock_guard lock(state->mutex);
        // The watchdog passes false, so a script that ran too long ends as failed and not as
        // cancelled.
        if (markCancelled) state->cancelled = true;
        child = state->child;
    }
    // With no child yet, the flag set above is enough: work reads it when it stores the child and
    // passes it on to started.
    if (!child || state->settled) return;
    // The whole group: a child the script left in the background may hold its output.
    child->signalGroup(SIGTERM);
    // A further call while the kill is pending repeats SIGTERM but does not extend the grace
    // period.
    if (state->kill) return;
    std::weak_ptr<State> weak = state;
    state->kill = scheduler_.after(limits_.killGrace, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->kill = 0;
        std::shared_ptr<base::ChildProcess> c;
        {
            std::lock_guard lock(s->mutex);
            c = s->child;
        }
        if (c) c->signalGroup(SIGKILL);
        s->abandoned = true;
    });
}

void ScriptRunner::started(const std::shared_ptr<State>& state, bool cancelledAtStart) {
    if (state->settled) return;
    std::weak_ptr<State> weak = state;
    // The time limit begins once the child exists, so waiting in the queue does not count against
    // the script.
    state->watchdog = scheduler_.after(limits_.watchdog, [this, weak] {
        auto s = weak.lock();
        if (!s) return;
        s->watchdog = 0;
        s->timedOut = true;
        terminate(s, false);
    });
    // Cancelled while the shell started: stop it now that there is one.
    if (cancelledAtStart) terminate(state, true);
}

// May run twice for one run: first with `settled` false to answer early, leaving the child and the
// timers in place for terminate, then with true to clean up. `delivered` makes sure that `done` is
// called only once.
void ScriptRunner::finish(const std::shared_ptr<State>& state, ScriptResult result, bool settled) {
    if (settled) {
        state->settled = true;
        scheduler_.cancel(state->watchdog);
        scheduler_.cancel(state->kill);
        state->watchdog = state->kill = 0;
        std::lock_guard lock(state->mutex);
        state->child.reset();
    }
    if (state->delivered) return;
    state->delivered = true;
    auto done = std::move(state->done);
    done(std::move(result));
}

// On the queue: start, feed, read and wait for the script; everything the main thread must
// hear goes back through the scheduler.
void ScriptRunner::work(ScriptRunner* runner, const std::shared_ptr<std::atomic<bool>>& alive,
                        const ScriptLimits& limits, base::Scheduler& scheduler, const std::shared_ptr<State>& state) {
    // `alive` is tested on the main thread right before the call, so a task that arrives after the
    // runner's end never touches its pointer.
    auto toMain = [&scheduler, alive](std::function<void()> f) {
        scheduler.post([alive, f = std::move(f)] {
            if (*alive) f();
        });
    };
    auto settle = [&](ScriptResult r) { toMain([runner, state, r] { runner->finish(state, r, true); }); };

    // Cancelled while still queued: no shell is started.
    if (state->isCancelled()) return settle({ScriptResult::Kind::cancelled, {}});

    base::ChildOptions options;
    options.inheritEnvironment = false;
    options.environment = {{"PATH", kScriptPath}, {"LANG", kScriptLang}};
    std::error_code error;
    auto folder = limits.workingDirectory ? *limits.workingDirectory : std::filesystem::temp_directory_path(error);
    // TMPDIR naming no folder: the system's own.
    options.workingDirectory = error ? std::string("/tmp") : folder.string();
    options.pipeStderr = false;
    options.nullStderr = true;
    // Lets signalGroup reach the script's own children without hitting this program.
    options.ownProcessGroup = true;
    std::string startError;
    std::shared_ptr<base::ChildProcess> child =
        base::ChildProcess::start({limits.shell, "-f", "-c", state->script}, options, &startError);
    if (!child) return settle({ScriptResult::Kind::notStarted, startError});

    bool cancelledAtStart;
    {
        // Storing the child and reading the flag under one lock leaves no gap: a cancel either
        // came before and is seen here, or comes later and finds the child.
        std::lock_guard lock(state->mutex);
        state->child = child;
        cancelledAtStart = state->cancelled;
    }
    toMain([runner, state, cancelledAtStart] { runner->started(state, cancelledAtStart); });

    std::string out;
    auto end = child->exchange(state->text, out, limits.maxOutput, limits.chunk,
                               [&] { return state->abandoned.load() || state->isCancelled(); });
    std::optional<ScriptResult> early;
    // Asked first, because a cancel also breaks off the exchange and would otherwise be reported
    // as a failure.
    if (state->isCancelled())
        early = ScriptResult{ScriptResult::Kind::cancelled, {}};
    else if (end != base::ExchangeEnd::closed)
        early = ScriptResult{ScriptResult::Kind::failed, {}};
    if (early) {
        // Answer at once, then stop what still runs (too much output, a stuck reader).
        toMain([runner, state, r = *early] {
            // The order and the `false` matter: terminate sends no signal once the state is
            // settled.
            runner->finish(state, r, false);
            runner->terminate(state, false);
        });
    }

    // The shell's status, once it ends or the kill has been sent.
    while (!child->ended() && !state->abandoned) child->awaitEnd(std::chrono::milliseconds(100));
    if (!child->ended()) child->signalGroup(SIGKILL);
    // Bounded, so a process that cannot be reaped does not hold up the queue for good; no status
    // by then counts as a failure below.
    auto exit = child->wait(std::chrono::seconds(5));
    // The answer has already been posted, so this only releases the child and the timers.
    if (early) return settle(*early);

    if (state->isCancelled()) return settle({ScriptResult::Kind::cancelled, {}});
    // A script that catches SIGTERM and exits with 0 after the time limit still fails. The UTF-8
    // check has to come before fromUtf8, which would replace bad bytes with U+FFFD instead of
    // reporting them.
    if (state->timedOut || !exit || exit->code != 0 || !isValidUtf8(out))
        return settle({ScriptResult::Kind::failed, {}});
    settle({ScriptResult::Kind::text, toUtf8(trimWhitespace(fromUtf8(out)))});
}

}  // namespace dictation
