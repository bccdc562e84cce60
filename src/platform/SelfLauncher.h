#pragma once
// Starts a new instance of this program (a relaunch), without waiting for it.
namespace platform {

class SelfLauncher {
public:
    virtual ~SelfLauncher() = default;
    // Starts the program's own executable with LARKSPIN_RELAUNCHED=1 in its environment, so
    // that it waits for this instance to let the instance name go. False when it did not start.
    virtual bool startRelaunchedInstance() = 0;
};

}  // namespace platform
