// Preloaded into the program (LD_PRELOAD): its constructor runs where every library's
// does, before the program's own code, and notes whether SIGTERM is caught or held by then. Only
// the first process writes the note; children the program starts find it there.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

[[gnu::constructor]] static void noteQuitSignal() {
    const char* path = getenv("QUIT_SIGNAL_PROBE");
    if (!path) return;
    struct sigaction now {};
    if (::sigaction(SIGTERM, nullptr, &now) != 0) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    sigset_t held;
    if (::sigprocmask(SIG_BLOCK, nullptr, &held) != 0) return;
    bool caught = now.sa_handler != SIG_DFL || sigismember(&held, SIGTERM) == 1;
    const char* note = caught ? "caught" : "default";
    [[maybe_unused]] auto written = ::write(fd, note, std::strlen(note));
    ::close(fd);
}
