#include "platform/linux/ProcSystemLoad.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform::linux_desktop {

namespace {
// The leading decimal number of `text` (after blanks), 0 when there is none.
std::uint64_t number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::uint64_t v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}
}  // namespace

std::optional<CpuTicks> ProcSystemLoad::cpuTicks() const {
    std::ifstream in("/proc/stat");
    std::string label;
    // cpu  user nice system idle iowait irq softirq steal ...
    std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    if (!(in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq) || label != "cpu")
        return std::nullopt;
    // Interrupt service counts as system time; waiting for the disk as idle time.
    return CpuTicks{user, system + irq + softirq, idle + iowait, nice};
}

std::optional<ProcessCounters> ProcSystemLoad::process(Pid pid) const {
    if (pid <= 0) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string stat;
    {
        std::ifstream in(dir + "/stat");
        if (!in || !std::getline(in, stat)) return std::nullopt;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // stops while the machine sleeps

    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    // f[0] is field 3 (state): utime is field 14, stime 15, starttime 22.
    if (f.size() < 20) return std::nullopt;
    const double tick = 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    ProcessCounters c;
    c.start = number(f[19]);
    c.cpu = static_cast<std::uint64_t>(static_cast<double>(number(f[11]) + number(f[12])) * tick);
    c.at = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(now.tv_nsec);

    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) c.footprint = number(std::string_view(line).substr(6)) * 1024;
    }
    // Readable for our own processes; another user's leave the disk figures at zero.
    std::ifstream io(dir + "/io");
    for (std::string line; std::getline(io, line);) {
        if (line.rfind("read_bytes:", 0) == 0) c.bytesRead = number(std::string_view(line).substr(11));
        if (line.rfind("write_bytes:", 0) == 0) c.bytesWritten = number(std::string_view(line).substr(12));
    }
    return c;
}

}  // namespace platform::linux_desktop
