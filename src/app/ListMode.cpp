// "--list": the windows the switcher would offer, with the cost of listing them cold and
// on the Cmd-Tab path.
#include <chrono>
#include <string>

#include "app/Modes.h"
#include "app/Output.h"
#include "base/ManualScheduler.h"
#include "switcher/WindowInventory.h"

namespace app {

namespace {
// A generous budget per application for the listing that is printed.
constexpr float kColdTimeout = 2.0f;
// The budget of the Cmd-Tab path.
constexpr float kSwitcherTimeout = 0.03f;
}  // namespace

int runListMode(ModeContext& context) {
    auto desktop = context.desktop;
    if (!context.displayProblem.empty()) {
        writeErrorLine("larkspin: " + context.displayProblem);
        return 1;
    }
    if (!desktop.trust || !desktop.trust->isTrusted() || !desktop.apps || !desktop.windows) {
        writeErrorLine("larkspin: this display does not allow window control; cannot list windows.");
        return 1;
    }
    // No main loop runs here: background refresh results are simply never applied.
    base::ManualScheduler scheduler;
    switcher::WindowInventory inventory(scheduler, *desktop.apps, *desktop.windows);

    auto started = std::chrono::steady_clock::now();
    auto items = inventory.listWindows({}, kColdTimeout, false);
    auto cold = std::chrono::steady_clock::now() - started;

    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        // Titles and names are anyone's text: nothing in them may reach the terminal as a
        // control or break the tab-separated lines.
        out += std::to_string(i) + "\t" + (item.app.name.empty() ? "?" : printableField(item.app.name)) + "\t" +
               printableField(item.title);
        auto now = desktop.apps->app(item.app.pid);
        if (item.minimized)
            out += "\tminimized";
        else if (now && now->hidden)
            out += "\thidden";
        out += "\n";
    }
    writeOut(out);

    started = std::chrono::steady_clock::now();
    inventory.listWindows({}, kSwitcherTimeout, false);
    auto path = std::chrono::steady_clock::now() - started;

    writeErrorLine(std::to_string(items.size()) + " windows; cold list " +
                   millisecondText(std::chrono::duration_cast<base::Duration>(cold)) + ", Super+Tab path " +
                   millisecondText(std::chrono::duration_cast<base::Duration>(path)));
    return 0;
}

}  // namespace app
