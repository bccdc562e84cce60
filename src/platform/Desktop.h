#pragma once
// Everything the program asks of the operating system, gathered in one place. The pointers
// belong to whoever made the desktop (SimDesktop in tests, LinuxDesktop in the program).
//
// Adding an interface: declare it in its own header here, add a member below, and give
// both SimDesktop and LinuxDesktop an implementation.
#include "platform/Apps.h"
#include "platform/InstanceBus.h"
#include "platform/ProcessMemory.h"
#include "platform/Screens.h"
#include "platform/TerminationSignals.h"
#include "platform/Trust.h"
#include "platform/Windows.h"

namespace platform {

struct Desktop {
    Apps* apps = nullptr;
    Windows* windows = nullptr;
    Screens* screens = nullptr;
    Trust* trust = nullptr;
    ProcessMemory* memory = nullptr;
    InstanceBus* instance = nullptr;
    TerminationSignals* terminationSignals = nullptr;
};

}  // namespace platform
