/*
 * Waits for a process that need not be a child of this one, and starts programs through a
 * short-lived fork, reporting each outcome as a plain bool.
 */
#include "platform/linux/UpdateHandover.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

bool waitForProcessExit(int pid, std::chrono::milliseconds limit) {
    // kill() takes 0 and negative numbers as process groups, so they are settled here as ended.
    if (pid <= 0) return true;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno == ESRCH) return true;
        auto end = std::chrono::steady_clock::now() + limit;
        // Signal 0 only tests for existence; EPERM means the process is there but may not be
        // signalled by us.
        while (::kill(pid, 0) == 0 || errno == EPERM) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    while (ready < 0 && errno == EINTR);
    ::close(fd);
    // A pidfd turns readable when its process ends; 0 from poll means the limit passed first.
    return ready > 0;
}

int ownProcessId() { return static_cast<int>(::getpid()); }

bool startDetachedProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // A middle child starts the program and leaves at once, so it is nobody's child here.
    pid_t middle = ::fork();
    if (middle < 0) return false;
    if (middle == 0) {
        ::setsid();
        pid_t child = 0;
        // args[0] is used as a path, without a PATH search.
        int rc = ::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform
