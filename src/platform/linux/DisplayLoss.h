#pragma once
// When the X server goes away (it crashed, or the session ended), Qt and Xlib would end the
// process on the spot, with lines of their own on standard error and without the orderly
// quit. These handlers turn that moment into the program's own quit: a log line that says
// what happened, then `quit`, then exit code 1.
#include <functional>

namespace platform::linux_desktop {

// Call once the QApplication exists (its X connection is open). `quit` runs at most once, on
// the main thread; the process ends right after it, since nothing can be drawn any more.
// Xlib protocol errors, which Qt drops in silence, go to the log. On a platform without X
// (offscreen) only the message hook is installed and never fires.
void quitWhenDisplayIsLost(std::function<void()> quit);

}  // namespace platform::linux_desktop
