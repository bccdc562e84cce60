/*
 * Starts programs with pipes on their standard streams, moves data through those pipes, and stops
 * and reaps the programs; work can also run in a forked copy of this process. Starting builds the
 * pipes, environment and argument list, tries each candidate path, and hands our pipe ends to an
 * object that owns them. The caller then either gathers both outputs under a deadline or trades
 * input for output on one thread. The exit status is stored under the mutex when the child is
 * reaped, and from then on no signal is sent, because the process id may belong to someone else.
 */
#include "base/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace base {

namespace {
using SteadyClock = std::chrono::steady_clock;

// Takes the descriptor by reference and leaves -1 in it, so closing twice is harmless and the
// value itself tells whether a stream is still open.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The map lets the caller's settings override inherited ones, each name appearing once. An
// inherited entry is split at its first '=', so "A=b=c" sets A to "b=c", and one without '=' is
// dropped.
std::vector<std::string> buildEnvironment(const ChildOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = options.inheritEnvironment ? environ : nullptr; e && *e; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (auto& [name, value] : options.environment) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> out;
    for (auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}
}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options,
                                                  std::string* error) {
    // A child that closes its input early must give us EPIPE, not end this process.
    static const bool ignoredPipeSignal = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignoredPipeSignal;
    if (argv.empty()) {
        if (error) *error = "no program to run";
        return nullptr;
    }
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    bool stdoutToNull = options.nullStdout && !options.pipeStdout;
    bool stderrToNull = options.nullStderr && !options.pipeStderr;
    auto closeAll = [&] {
        for (int* p : {inPipe, outPipe, errPipe}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    // A pipe that is not wanted counts as success and keeps its -1 pair, which every later step
    // skips. Close-on-exec is set as the pipe is made, so a child that another thread starts at
    // the same moment cannot inherit an end and hold it open.
    auto makePipe = [](int p[2], bool want) { return !want || ::pipe2(p, O_CLOEXEC) == 0; };
    if (!makePipe(inPipe, options.pipeStdin) || !makePipe(outPipe, options.pipeStdout) ||
        !makePipe(errPipe, options.pipeStderr)) {
        if (error) *error = std::string("cannot create pipes: ") + std::strerror(errno);
        closeAll();
        return nullptr;
    }
    std::string program = argv[0];
    auto cannotRun = [&](int e) {
        closeAll();
        if (error) *error = "cannot run " + program + ": " + std::strerror(e);
        return nullptr;
    };
    int nullFd = stdoutToNull || stderrToNull ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    // The working folder is opened here, so a folder the child could not enter fails the start
    // before any program is tried, and relative program paths are looked up from inside it.
    int folderFd = -1;
    if (options.workingDirectory) {
        folderFd = ::open(options.workingDirectory->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0) {
            int e = errno;
            closeFd(nullFd);
            return cannotRun(e);
        }
    }

    auto envStrings = buildEnvironment(options);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The spawn call wants arrays of writable pointers ending in null. They point into `args` and
    // `envStrings`, so neither may change or go away before the last spawn attempt.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);
    std::vector<std::string> candidates;
    if (program.find('/') != std::string::npos) {
        candidates.push_back(program);
    } else {
        std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        std::size_t start = 0;
        // The `<=` lets a trailing colon yield one more, empty entry, which means the current
        // folder: "/bin:" gives "/bin/x" and then "./x" for a program x.
        while (start <= path.size()) {
            auto end = path.find(':', start);
            if (end == std::string::npos) end = path.size();
            std::string dir = path.substr(start, end - start);
            candidates.push_back((dir.empty() ? "." : dir) + "/" + program);
            start = end + 1;
        }
    }

    // posix_spawn, not fork: the child shares our memory until it execs, so starting one
    // copies no page tables and leaves no copy-on-write faults behind for the threads that go
    // on running here. The child gets the asked descriptors (the rest are close-on-exec), an
    // empty signal mask, default handling of the signals this process ignores or catches, its
    // own process group when asked, and the working folder.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIGPIPE setting made at the top of start() and not end when its own reader goes away.
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGCHLD}) sigaddset(&defaults, s);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Before exec, so the group exists by the time start() returns.
    if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(&attributes, 0);
    }
    ::posix_spawnattr_setflags(&attributes, flags);
    // The copy made by dup2 does not carry close-on-exec, so the standard streams survive the exec
    // while the original pipe ends vanish with it.
    if (options.pipeStdin) ::posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    if (options.pipeStdout) ::posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (options.pipeStderr) ::posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (nullFd >= 0 && stdoutToNull) ::posix_spawn_file_actions_adddup2(&actions, nullFd, STDOUT_FILENO);
    if (nullFd >= 0 && stderrToNull) ::posix_spawn_file_actions_adddup2(&actions, nullFd, STDERR_FILENO);
    // Takes effect before the exec, so a relative candidate is resolved inside the working folder,
    // the same place the fstatat below checks it.
    if (folderFd >= 0) ::posix_spawn_file_actions_addfchdir_np(&actions, folderFd);

    // Each candidate in turn, as execvp would: one that is not there is passed over without
    // starting anything; the last other failure is the one reported.
    pid_t pid = -1;
    // Stays ENOENT unless some candidate fails differently: if the first folder's program gives
    // EACCES and the second folder has none, EACCES is reported, not "no such file".
    int spawnError = ENOENT;
    for (auto& c : candidates) {
        struct stat info;
        if (::fstatat(folderFd >= 0 ? folderFd : AT_FDCWD, c.c_str(), &info, 0) != 0) {
            if (errno != ENOENT) spawnError = errno;
            continue;
        }
        int rc = ::posix_spawn(&pid, c.c_str(), &actions, &attributes, argp.data(), envp.data());
        if (rc == 0) break;
        // A negative pid is what marks "nothing started" after the loop, and a failed spawn may
        // have left something else in it.
        pid = -1;
        if (rc != ENOENT) spawnError = rc;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    closeFd(folderFd);
    closeFd(nullFd);
    if (pid < 0) return cannotRun(spawnError);
    // The child's ends must be closed here: while this process held a write end of the output
    // pipe, reading would never see the end of the stream, and while it held the read end of the
    // input pipe, writing would not fail with EPIPE after the child is gone.
    closeFd(inPipe[0]);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);

    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->pid_ = pid;
    // Taken before anyone can reap the child, so the descriptor names exactly this process.
    child->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child->pidfd_ >= 0) ::fcntl(child->pidfd_, F_SETFD, FD_CLOEXEC);
    child->in_ = inPipe[1];
    child->out_ = outPipe[0];
    child->err_ = errPipe[0];
    child->ownGroup_ = options.ownProcessGroup;
    return child;
}

// The pidfd is closed last because both the kill and the blocking reap use it. A child already
// reaped is not signalled, nor is the rest of its group.
ChildProcess::~ChildProcess() {
    closeFd(in_);
    closeFd(out_);
    closeFd(err_);
    if (!exit_ && pid_ > 0) {
        signalGroup(SIGKILL);
        reap(true);
    }
    closeFd(pidfd_);
}

void ChildProcess::closeStdout() { closeFd(out_); }

// Loops because a pipe may take only part of the bytes at a time. The answer is true only when all
// were written, so an empty input succeeds even after standard input was closed.
bool ChildProcess::writeStdin(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && in_ >= 0) {
        ssize_t n = ::write(in_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return left == 0;
}

void ChildProcess::closeStdin() { closeFd(in_); }

std::optional<ChildExit> ChildProcess::reap(bool block) {
    if (!block) {
        std::lock_guard lock(mutex_);
        return reapLocked(false);
    }
    // A blocking reap waits on the pidfd first, so the lock is not held while the child runs.
    bool reaped = false;
    {
        std::lock_guard lock(mutex_);
        reaped = exit_.has_value();
    }
    if (int fd = pidfd_; fd >= 0 && !reaped) {
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    std::lock_guard lock(mutex_);
    return reapLocked(true);
}

std::optional<ChildExit> ChildProcess::reapLocked(bool block) {
    // The kernel hands out an exit status once; the stored copy answers every later call,
    // whichever thread reaped the child.
    if (exit_) return exit_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return std::nullopt;
    ChildExit e;
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    exit_ = e;
    return exit_;
}

bool ChildProcess::running() { return !reap(false); }

void ChildProcess::signal(int sig) {
    std::lock_guard lock(mutex_);
    if (exit_ || pid_ <= 0) return;
    if (pidfd_ >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0);
        return;
    }
    ::kill(pid_, sig);  // not reaped yet (exit_ is empty under the lock), so the id is still ours
}

bool ChildProcess::ended() {
    std::lock_guard lock(mutex_);
    if (exit_) return true;
    // With WNOHANG, waitid also returns 0 when the child still runs; the process id in `info` then
    // remains 0, which is how the two cases are told apart. WNOWAIT leaves the status for a later
    // reap.
    siginfo_t info{};
    int r;
    do {
        r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r == 0 && info.si_pid == pid_;
}

// The child is checked before the clock, so a timeout of zero still gives a true answer for one
// that has ended. Each poll lasts at most a second, which keeps the value within an int: 2500 ms
// becomes waits of about 1000, 1000 and 500.
bool ChildProcess::awaitEnd(std::chrono::milliseconds timeout) {
    auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        if (ended()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::signalGroup(int sig) {
    std::lock_guard lock(mutex_);
    if (exit_ || pid_ <= 0) return;
    if (!ownGroup_) {
        // Takes the mutex a second time on this thread, which is why it has to be recursive.
        signal(sig);
        return;
    }
    // Not reaped (exit_ is empty under the lock), so the group's number is still ours even when
    // only background members of it are left.
    ::kill(-pid_, sig);
}

// One thread serves both directions, so standard input is made non-blocking: a blocking write to a
// full pipe would stall while the child waits for its output to be read. On `stopped` and
// `overLimit` the child keeps running and its output pipe stays open, so ending it is left to the
// caller.
ExchangeEnd ChildProcess::exchange(std::string_view input, std::string& out, std::size_t limit, std::size_t chunk,
                                   const std::function<bool()>& stop) {
    std::size_t written = 0;
    if (in_ >= 0) {
        if (input.empty())
            closeStdin();
        else
            ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    }
    // At least one byte, because a read of zero bytes returns 0 and would look like the end of the
    // output.
    std::vector<char> buffer(std::max<std::size_t>(chunk, 1));
    for (;;) {
        if (out_ < 0) return ExchangeEnd::closed;
        pollfd fds[2] = {{out_, POLLIN, 0}, {in_, POLLOUT, 0}};
        int count = in_ >= 0 ? 2 : 1;
        int r = ::poll(fds, static_cast<nfds_t>(count), 100);
        if (r < 0 && errno != EINTR) return ExchangeEnd::readError;
        if (r > 0 && count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(in_, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A reader that went away (EPIPE) or any other failure ends the input quietly.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeStdin();
        }
        // POLLHUP matters as much as POLLIN: a closed pipe with nothing left in it may report only
        // the hang-up, and the read that returns 0 is what ends the loop.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(out_, buffer.data(), buffer.size());
            if (n == 0) {
                closeStdin();
                return ExchangeEnd::closed;
            }
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return ExchangeEnd::readError;
            }
            // Asked before the chunk is kept, so bytes that arrive as `stop` turns true are
            // dropped. The limit counts what `out` held on entry: with 90 bytes there and a limit
            // of 100, a chunk of 10 is added and one of 11 is refused whole.
            if (stop()) return ExchangeEnd::stopped;
            if (out.size() + static_cast<std::size_t>(n) > limit) return ExchangeEnd::overLimit;
            out.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (stop()) return ExchangeEnd::stopped;
    }
}

void ChildProcess::kill() { signal(SIGKILL); }

void terminateThenKill(std::shared_ptr<ChildProcess> child, std::chrono::milliseconds grace) {
    if (!child || !child->running()) return;
    child->signal(SIGTERM);
    // The thread owns its share of the child, so the caller may drop its own at once without the
    // destructor killing the child before the grace period is over.
    std::thread([child = std::move(child), grace] {
        if (!child->wait(grace)) child->signal(SIGKILL);
        child->reap(true);
    }).detach();
}

// Unlike awaitEnd(), this reaps the child, after which its process id and group number are free
// for reuse.
std::optional<ChildExit> ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        if (auto e = reap(false)) return e;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return std::nullopt;
        if (pidfd_ >= 0) {
            // The pidfd becomes readable when the child exits.
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            continue;
        }
        // Without a pidfd, a short poll of the process table is all we have.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ChildExit ChildProcess::terminate(std::chrono::milliseconds grace) {
    signal(SIGTERM);
    if (auto e = wait(grace)) return *e;
    signal(SIGKILL);
    return *reap(true);
}

ChildExit ChildProcess::collect(std::string* out, std::string* err, std::chrono::milliseconds timeout) {
    auto deadline = SteadyClock::now() + timeout;
    bool timedOut = false;
    // Both streams are drained together, since a child blocked on a full error pipe would never
    // finish its output. A stream ends only when its last holder closes it, so a background
    // process that inherited one keeps this loop going until the deadline. Streams without a pipe
    // are -1, and with neither the code goes straight to the wait.
    while (out_ >= 0 || err_ >= 0) {
        pollfd fds[2];
        int count = 0;
        if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
        if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        int r = ::poll(fds, count, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            bool isOut = fds[i].fd == out_;
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                closeFd(isOut ? out_ : err_);
            } else {
                // Output nobody asked for is still read and thrown away, or the child could block
                // writing it.
                std::string* sink = isOut ? out : err;
                if (sink) sink->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    if (timedOut) {
        ChildExit e = terminate();
        // A child may answer SIGTERM by exiting with code 0; this flag keeps succeeded() false in
        // that case. The grace period in terminate() comes on top of `timeout`.
        e.timedOut = true;
        return e;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (auto e = wait(std::max(left, std::chrono::milliseconds(0)))) return *e;
    ChildExit e = terminate();
    e.timedOut = true;
    return e;
}

ChildRun runChild(const std::vector<std::string>& argv, std::string_view input, const ChildOptions& options,
                  std::chrono::milliseconds timeout) {
    ChildRun run;
    auto child = ChildProcess::start(argv, options, &run.startError);
    if (!child) return run;
    // Feed the input from a thread so a child that writes a lot before reading cannot
    // deadlock against us.
    std::thread feeder;
    if (options.pipeStdin) {
        // The thread has its own copy of the input but only a reference to `child`, so it must be
        // joined before this function returns. collect() does not touch standard input, which
        // leaves that descriptor to this thread.
        feeder = std::thread([&child, bytes = std::string(input)] {
            child->writeStdin(bytes);
            child->closeStdin();
        });
    }
    run.exit = child->collect(&run.out, &run.err, timeout);
    if (feeder.joinable()) feeder.join();
    return run;
}

}  // namespace base

namespace base {

ChildExit runForked(const std::function<int()>& body) {
    // Text still in the stdio buffers would be copied by the fork and could be written twice if
    // `body` flushes them.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // A failed fork gives code -1 and signal 0, which succeeded() counts as failure.
    if (pid < 0) return ChildExit{};
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        // Only the low eight bits of the result reach the parent: -1 arrives as 255, and 256 as 0.
        _exit(body());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildExit e;
    if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    return e;
}

}  // namespace base
