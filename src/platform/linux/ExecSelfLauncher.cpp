#include "platform/linux/ExecSelfLauncher.h"

#include <limits.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace platform::linux_desktop {

bool ExecSelfLauncher::startRelaunchedInstance() {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::string_view(*e).rfind("LARKSPIN_RELAUNCHED=", 0) != 0) env.emplace_back(*e);
    env.emplace_back("LARKSPIN_RELAUNCHED=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // A middle child starts the new instance and leaves at once, so the new instance is
    // nobody's child here and outlives this process without a zombie.
    pid_t middle = ::fork();
    if (middle < 0) return false;
    if (middle == 0) {
        ::setsid();
        char* argv[] = {path, nullptr};
        pid_t child = 0;
        int rc = ::posix_spawn(&child, path, nullptr, nullptr, argv, envp.data());
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(middle, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace platform::linux_desktop
