// One brightness get through the display tool's DDC/CI engine and the Linux ports, as the
// program makes it (real pauses on the bus), for timing beside ddcutil on the fake bus.
//   brisklet_ddc_get_once SYSFS_ROOT
// prints "brightness CURRENT/MAXIMUM get_us MICROSECONDS" (the discovery and the get inside
// this process) and exits 0, or exits 1 when no monitor answered.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/ManualScheduler.h"
#include "platform/linux/DevI2cPorts.h"
#include "tools/MonitorDdc.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SYSFS_ROOT\n", argv[0]);
        return 2;
    }
    platform::linux_desktop::DevI2cPorts ports(argv[1], "/dev");
    base::ManualScheduler scheduler;
    base::SerialQueue queue{tools::kDdcQueueName, base::SerialQueue::Mode::Inline};
    tools::MonitorDdc ddc(ports, queue, scheduler, [](base::Duration d) { std::this_thread::sleep_for(d); });
    // The screen's monitor is the one discovery finds first, as the tool would match it.
    tools::DdcWorker finder(ports, [](base::Duration) {});
    auto found = finder.discoverPorts(tools::CancelFlag{});
    if (found.empty()) return 1;
    auto monitor = found.front().first;
    auto started = std::chrono::steady_clock::now();
    std::optional<tools::MonitorValue> value;
    ddc.read(tools::MonitorFeature::brightness, monitor, {monitor}, [&](auto v) { value = v; });
    scheduler.runPending();
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    if (!value) return 1;
    std::printf("brightness %u/%u get_us %lld\n", value->current, value->maximum, static_cast<long long>(took.count()));
    return 0;
}
