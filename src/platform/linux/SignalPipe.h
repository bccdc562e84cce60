#pragma once
// SIGTERM and SIGINT through a self-pipe watched by the Qt event loop, so the handler runs
// on the main thread like any other event.
#include "platform/TerminationSignals.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class SignalPipe final : public TerminationSignals {
public:
    ~SignalPipe() override;
    void install(std::function<void(int)> handler) override;

private:
    std::function<void(int)> handler_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace platform::linux_desktop
