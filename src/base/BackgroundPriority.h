#pragma once
// Background work: the calling thread (and every thread and process it starts afterwards)
// takes the processor only after what the user is waiting for, so work busy on every core
// never holds up the program's event loop.
namespace base {

void runInBackground();

}  // namespace base
