#include "platform/linux/SignalPipe.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace platform::linux_desktop {

namespace {
int pipeFds[2] = {-1, -1};

void onSignal(int signal) {
    int saved = errno;  // the interrupted code may be about to read it
    unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
}  // namespace

void SignalPipe::catchEarly() {
    if (pipeFds[0] >= 0) return;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

SignalPipe::~SignalPipe() { delete notifier_; }

void SignalPipe::install(std::function<void(int)> handler) {
    handler_ = std::move(handler);
    catchEarly();
    if (pipeFds[0] < 0 || notifier_) return;
    // Signals caught before now are in the pipe already and are read on the first turn.
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
        unsigned char byte;
        while (::read(pipeFds[0], &byte, 1) == 1)
            if (handler_) handler_(byte);
    });
}

}  // namespace platform::linux_desktop
