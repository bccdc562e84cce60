// "--energy": what the running tray instance costs over a number of seconds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "app/Modes.h"
#include "app/Output.h"
#include "awake/ProcessUsage.h"

namespace app {

namespace {
// The seconds argument as an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parseSeconds(std::string_view text) {
    // One leading plus is dropped, so "+60" reads as 60, while "+" alone, "++5" and "-5" give
    // nullopt.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap however long the text is. "4294967296" is refused at its
        // last digit.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}
}  // namespace

int runEnergyMode(const std::vector<std::string>& args, ModeContext& context) {
    auto seconds = parseSeconds(args.empty() ? "60" : args.front());
    // Unparsable text, 0 and 3601 all end here with the usage code, before the desktop is asked
    // for anything.
    if (!seconds || *seconds < 1 || *seconds > 3600) {
        writeErrorLine("usage: larkspin --energy [1 to 3600 seconds]");
        return 2;
    }
    const char* failure = "Couldn\u2019t sample the running Brisklet app.";
    // The running instance is the owner of the program's session-bus name.
    auto target = context.desktop.instance ? context.desktop.instance->runningInstance() : std::nullopt;
    if (!target) {
        writeErrorLine(failure);
        return 1;
    }
    auto before = awake::UsageSample::readProcess(context.desktop.load, *target);
    if (!before) {
        writeErrorLine(failure);
        return 1;
    }
    // Blocks the calling thread for the whole interval; the cost is the difference between the
    // readings on either side of it.
    std::this_thread::sleep_for(std::chrono::seconds(*seconds));
    auto after = awake::UsageSample::readProcess(context.desktop.load, *target);
    // A missing second reading and two readings that give no delta both end in the same failure
    // below.
    auto delta = after ? awake::UsageDelta::between(*before, *after) : std::nullopt;
    if (!delta) {
        writeErrorLine(failure);
        return 1;
    }
    writeOut(delta->summary() + "\n");
    writeOut("Main process only. Excludes workers, display and other system power.\n");
    return 0;
}

}  // namespace app
