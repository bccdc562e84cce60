#include "base/BackgroundPriority.h"

#include <sched.h>
#include <sys/resource.h>

namespace base {

void runInBackground() {
    // A batch task does not cut in when it wakes; the nice level gives a waking interactive
    // thread the processor ahead of it. Both apply to the calling thread alone and pass to
    // the threads and processes it starts afterwards.
    constexpr int kBackgroundNice = 10;
    ::setpriority(PRIO_PROCESS, 0, kBackgroundNice);
    sched_param none{};
    ::sched_setscheduler(0, SCHED_BATCH, &none);
}

}  // namespace base
