#pragma once
// The toolkit's main loop watching a descriptor for the X11 window model.
#include "platform/linux/X11WindowModel.h"

namespace platform::linux_desktop {

// Nothing unless called on the thread of a running QCoreApplication.
std::unique_ptr<DescriptorWatch> watchOnQtMainLoop(int fd, std::function<void()> ready);

}  // namespace platform::linux_desktop
