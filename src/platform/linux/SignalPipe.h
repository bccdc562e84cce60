#pragma once
// SIGTERM, SIGINT and SIGHUP through a self-pipe watched by the Qt event loop, so the
// handler runs on the main thread like any other event.
#include "platform/TerminationSignals.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class SignalPipe final : public TerminationSignals {
public:
    ~SignalPipe() override;
    void install(std::function<void(int)> handler) override;

    // Catches the three signals from now on, before anything is ready to act on them: each
    // waits in the pipe until `install` hands it to the handler. The tray program calls
    // this first thing, so that no signal in its first moments kills it without the
    // orderly quit.
    static void catchEarly();

private:
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::linux_desktop
