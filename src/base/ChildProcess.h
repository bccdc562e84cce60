#pragma once
// Child processes with pipes to their standard streams.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace base {

struct ChildOptions {
    // Variables to set (a value) or remove (nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::optional<std::string> workingDirectory;
    bool pipeStdin = true;
    bool pipeStdout = true;
    bool pipeStderr = true;
    // Without a pipe: standard error goes to the null device instead of being inherited.
    bool nullStderr = false;
    // Without a pipe: standard output goes to the null device instead of being inherited (a
    // child that stays behind, as xclip does to serve a selection, would hold ours open).
    bool nullStdout = false;
    // false: the child gets exactly the variables of `environment` that have a value.
    bool inheritEnvironment = true;
    // The child leads a process group of its own, so signalGroup() also reaches whatever it
    // starts in the background.
    bool ownProcessGroup = false;
};

// How ChildProcess::exchange ended.
enum class ExchangeEnd {
    closed,     // standard output reached its end
    overLimit,  // the next chunk would have passed the limit; it was not kept
    stopped,    // `stop` answered true
    readError,
};

struct ChildExit {
    int code = -1;        // the exit code, or -1 when a signal ended it
    int signal = 0;       // the signal that ended it, 0 when it exited
    bool timedOut = false;
    bool succeeded() const { return code == 0 && !timedOut; }
};

class ChildProcess {
public:
    ~ChildProcess();  // kills a child that still runs and reaps it
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up in PATH when it has no slash). Nothing when it cannot start;
    // `error` then says why.
    static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const ChildOptions& options = {},
                                               std::string* error = nullptr);

    pid_t pid() const { return pid_; }
    int stdinFd() const { return in_; }
    int stdoutFd() const { return out_; }
    int stderrFd() const { return err_; }

    bool writeStdin(std::string_view bytes);
    void closeStdin();

    // Reads standard output and standard error until both close and the child exits, or
    // until `timeout` passes (the child is then terminated).
    ChildExit collect(std::string* out, std::string* err, std::chrono::milliseconds timeout);
    // Waits for the exit without reading (nullopt when `timeout` passes first).
    std::optional<ChildExit> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when the child is still there after `grace`.
    ChildExit terminate(std::chrono::milliseconds grace = std::chrono::seconds(2));
    // Signals go through a pidfd when the kernel offers one, so a late signal can never
    // reach another process that was given the same id after this one was reaped.
    void signal(int sig);
    // SIGKILL at once: a stopped process acts on no other signal.
    void kill();
    bool running();
    void closeStdout();

    // Whether the child has ended, without reaping it: until it is reaped its process id, and
    // the number of its own process group, cannot be given to another process.
    bool ended();
    // Waits at most `timeout` for ended(), still without reaping.
    bool awaitEnd(std::chrono::milliseconds timeout);
    // Sends `sig` to the child's whole process group (ownProcessGroup), or to the child alone
    // otherwise. Nothing once the child is reaped: the group's number may be someone else's.
    void signalGroup(int sig);

    // Writes `input` to standard input (then closes it) while reading standard output into
    // `out` in chunks of up to `chunk` bytes, until standard output ends, a chunk would take
    // `out` past `limit` bytes, or `stop` answers true (asked after every chunk and at least
    // every 100 ms). A child that does not read its input only loses the rest of it.
    ExchangeEnd exchange(std::string_view input, std::string& out, std::size_t limit, std::size_t chunk,
                         const std::function<bool()>& stop);

private:
    friend void terminateThenKill(std::shared_ptr<ChildProcess>, std::chrono::milliseconds);
    ChildProcess() = default;
    std::optional<ChildExit> reap(bool block);
    std::optional<ChildExit> reapLocked(bool block);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool ownGroup_ = false;
    std::recursive_mutex mutex_;  // guards exit_ and pidfd_: several threads may signal and reap
    std::optional<ChildExit> exit_;
};

// SIGTERM now and, when the child is still there after `grace`, SIGKILL; the wait happens
// on a thread of its own that keeps the child (and its pidfd) alive until it is reaped.
void terminateThenKill(std::shared_ptr<ChildProcess> child, std::chrono::milliseconds grace = std::chrono::seconds(2));

// Runs `body` in a forked copy of this process and answers how it ended: for work that a
// library may answer by ending the whole process. The copy's standard error is the null
// device and it ends with `body`'s result without running exit handlers.
ChildExit runForked(const std::function<int()>& body);

// Runs a command to its end: feeds `input`, gathers both outputs.
struct ChildRun {
    ChildExit exit;
    std::string out, err;
    std::string startError;  // non-empty when it could not start
};
ChildRun runChild(const std::vector<std::string>& argv, std::string_view input = {}, const ChildOptions& options = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace base
