#pragma once
// The user's own scripts on dictated text: a writing mode may have one that runs before the
// editing provider sees the text and one after. A script gets the text on its standard input
// and what it prints replaces it. Scripts are enabled for the running process only.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Scheduler.h"

namespace base {
class SerialQueue;
}

namespace dictation {

// The two scripts of one writing mode; empty: none.
struct TextFilters {
    std::string before;  // after formatting, before the editing provider
    std::string after;   // after the editing provider
    bool operator==(const TextFilters&) const = default;
};

// Every failed script ends in this sentence; the formatted text is copied instead.
inline constexpr std::string_view kEditingFailed = "Editing failed. Original copied.";
// Every unusable script file ends in this sentence.
inline constexpr std::string_view kScriptFileRefused = "Choose a UTF-8 script under 64 KB.";

struct ScriptResult {
    enum class Kind {
        text,       // the script's output, trimmed
        failed,     // it ran, but exited with another status than 0, was stopped by the watchdog,
                    // printed more than the limit or printed something that is not UTF-8
        cancelled,  // the caller cancelled the run
        notStarted  // the shell could not be started; `text` says why
    };
    Kind kind = Kind::text;
    std::string text;

    // What the user is told: nothing for a result or a cancellation, else kEditingFailed.
    std::optional<std::string> message() const;
};

struct ScriptLimits {
    std::string shell = "/bin/zsh";
    // A script still running this long after its start is stopped.
    base::Duration watchdog = std::chrono::seconds(30);
    // A stopped script that is still there this much later is killed.
    base::Duration killGrace = std::chrono::seconds(2);
    std::size_t maxOutput = 1048576;  // exactly this much is accepted
    std::size_t chunk = 16384;
    // Empty: the user's temporary folder.
    std::optional<std::filesystem::path> workingDirectory;
};

// The environment a script gets, and nothing else of this process's.
inline constexpr const char* kScriptPath = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
inline constexpr const char* kScriptLang = "C.UTF-8";

// One run, as its caller holds it.
class ScriptRun {
public:
    virtual ~ScriptRun() = default;
    // Stops the script (its whole process group: a terminate request, a kill if it is still
    // there after the grace); the result is then a cancellation. Main thread.
    virtual void cancel() = 0;
};

class ScriptRunner {
public:
    // The scripts are started, fed and read on `queue`; results and timers are on `scheduler`.
    ScriptRunner(base::Scheduler& scheduler, base::SerialQueue& queue, ScriptLimits limits = {});
    // Kills every script still running; their callers hear nothing more.
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Runs `script` with `text` on its input; `done` gets the result on the main thread,
    // exactly once. An empty script or an empty text gives the text back without a start.
    std::shared_ptr<ScriptRun> run(std::string script, std::string text, std::function<void(ScriptResult)> done);

private:
    struct State;
    static void work(ScriptRunner* runner, const std::shared_ptr<std::atomic<bool>>& alive, const ScriptLimits& limits,
                     base::Scheduler& scheduler, const std::shared_ptr<State>& state);
    void started(const std::shared_ptr<State>& state, bool cancelledAtStart);
    void terminate(const std::shared_ptr<State>& state, bool markCancelled);
    void finish(const std::shared_ptr<State>& state, ScriptResult result, bool settled);

    base::Scheduler& scheduler_;
    base::SerialQueue& queue_;
    ScriptLimits limits_;
    std::vector<std::weak_ptr<State>> live_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

// The script in `path`, or nothing when it cannot be read or is not UTF-8 text of 1 to 65,536
// bytes without a NUL (the caller shows kScriptFileRefused).
std::optional<std::string> readScriptFile(const std::filesystem::path& path);

bool isValidUtf8(std::string_view bytes);

}  // namespace dictation
