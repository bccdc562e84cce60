/*
 * Copies a process's cumulative counters into a sample, subtracts two samples into a delta and
 * prints that delta as one line. Counters that must not fall are checked before the subtraction,
 * because the unsigned values would otherwise wrap to huge numbers.
 */
#include "awake/ProcessUsage.h"

#include <fmt/format.h>

namespace awake {

namespace {
constexpr double kNanosecondsPerSecond = 1e9;

// A counter that the system cannot read per process stays absent in the delta; one that
// is read in one sample only, or goes back, spoils the delta.
bool optionalCounterOk(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *b >= *a;
}
std::optional<std::uint64_t> difference(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
    if (!a || !b) return std::nullopt;
    return *b - *a;
}
std::string countText(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "unavailable"; }
}  // namespace

std::optional<UsageSample> UsageSample::readProcess(const platform::SystemLoad* load, platform::Pid pid) {
    auto c = load ? load->process(pid) : std::nullopt;
    if (!c) return std::nullopt;
    UsageSample s;
    s.start = c->start;
    s.at = c->at;
    s.cpu = c->cpu;
    s.package = c->packageWakeups;
    s.interrupts = c->interruptWakeups;
    s.energy = c->energy;
    s.read = c->bytesRead;
    s.written = c->bytesWritten;
    s.footprint = c->footprint;
    return s;
}

std::optional<UsageDelta> UsageDelta::between(const UsageSample& a, const UsageSample& b) {
    // A different start value means another process instance, whose counters began afresh and
    // cannot be compared.
    if (a.start != b.start || b.at <= a.at) return std::nullopt;
    if (b.cpu < a.cpu || b.read < a.read || b.written < a.written) return std::nullopt;
    if (!optionalCounterOk(a.package, b.package) || !optionalCounterOk(a.interrupts, b.interrupts)) return std::nullopt;
    UsageDelta d;
    d.duration = static_cast<double>(b.at - a.at) / kNanosecondsPerSecond;
    if (!(d.duration > 0)) return std::nullopt;
    d.cpu = static_cast<double>(b.cpu - a.cpu) / kNanosecondsPerSecond;
    d.package = difference(a.package, b.package);
    d.interrupts = difference(a.interrupts, b.interrupts);
    d.bytesRead = b.read - a.read;
    d.bytesWritten = b.written - a.written;
    // Energy alone may be missing without spoiling the delta: a later value of zero or one that
    // went back leaves just this field empty.
    if (b.energy != 0 && b.energy >= a.energy) d.energyNJ = b.energy - a.energy;
    return d;
}

std::string UsageDelta::summary() const {
    // CPU time over elapsed time, so 0.03 s of CPU in 15 s prints 30.000 ms and 0.2000%. A process
    // busy on two cores can read 200%.
    std::string line = fmt::format("{:.2f} s, {:.3f} ms CPU, {:.4f}% of one core, ", duration, cpu * 1000,
                                   cpu / duration * 100);
    line += countText(package) + " package wakeups, " + countText(interrupts) + " interrupt wakeups, ";
    line += fmt::format("{} B read, {} B written, estimated process power ", bytesRead, bytesWritten);
    // Nanojoules per second are nanowatts, and 1e6 of those make a milliwatt: 30,000,000 nJ over
    // 15 s is 2 mW.
    if (energyNJ) line += fmt::format("{:.4f} mW", static_cast<double>(*energyNJ) / duration / 1e6);
    else line += "unavailable";
    return line;
}

}  // namespace awake
