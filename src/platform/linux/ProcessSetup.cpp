/*
 * Sets how the process takes certain signals, and finds or runs executables in its own folder. The
 * path read from /proc/self/exe gives siblingExecutable its folder, and replaceWithSibling hands
 * the result to execv.
 */
#include "platform/linux/ProcessSetup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

std::string ownExecutablePath(const char* argv0) {
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the length n.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return argv0;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string siblingExecutable(const std::string& name) {
    auto own = ownExecutablePath("");
    auto slash = own.rfind('/');
    // Keeps the slash: /opt/a/main and worker give /opt/a/worker. With no slash the bare name
    // comes back, which replaceWithSibling refuses.
    return slash == std::string::npos ? name : own.substr(0, slash + 1) + name;
}

void replaceWithSibling(const std::string& name, char** argv, std::string* error) {
    auto path = siblingExecutable(name);
    // A bare name would run whatever file of that name the current folder holds.
    if (path.find('/') == std::string::npos) {
        if (error) *error = name + ": the folder of this program is unknown";
        return;
    }
    ::execv(path.c_str(), argv);
    // Reached only on failure, as a successful execv does not return.
    if (error) *error = path + ": " + std::strerror(errno);
}

namespace {
void maskTerminationSignals(int how) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    ::sigprocmask(how, &set, nullptr);
}
}  // namespace

void holdTerminationSignals() { maskTerminationSignals(SIG_BLOCK); }
void releaseTerminationSignals() { maskTerminationSignals(SIG_UNBLOCK); }

}  // namespace platform
