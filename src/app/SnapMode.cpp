// "--snap ACTION": one snap of the front application's focused window, then exit. It uses
// a gap of 0 and no repeat cycling, not the user's snapping settings.
#include <string>

#include "app/Modes.h"
#include "app/Output.h"
#include "base/SerialQueue.h"
#include "snapping/ScreenArea.h"
#include "snapping/SnapAction.h"
#include "snapping/Snapper.h"

namespace app {

bool snapActionKnown(const std::string& action) { return snapping::snapActionFrom(action).has_value(); }

int snapUsage() {
    std::string usage = "usage: larkspin --snap ";
    bool first = true;
    for (auto a : snapping::allSnapActions()) {
        if (!first) usage += "|";
        usage += snapping::identifier(a);
        first = false;
    }
    writeErrorLine(usage);
    return 2;
}

int runSnapMode(const std::string& actionText, ModeContext& context) {
    auto action = snapping::snapActionFrom(actionText);
    if (!action) return snapUsage();
    auto& desktop = context.desktop;
    if (!context.displayProblem.empty()) {
        writeErrorLine("larkspin: " + context.displayProblem);
        return 1;
    }
    if (!desktop.trust || !desktop.trust->isTrusted()) {
        writeErrorLine("larkspin: this display does not allow window control; cannot snap.");
        return 1;
    }
    auto front = desktop.apps ? desktop.apps->frontmost() : std::nullopt;
    // Without screens there is nowhere to snap to.
    if (front && desktop.windows && desktop.screens) {
        // One snap on this thread; without a scheduler the enhanced interface comes back at once.
        base::SerialQueue queue(snapping::Snapper::queueName, base::SerialQueue::Mode::Inline);
        snapping::Snapper snapper(*desktop.windows, *desktop.apps, *desktop.screens, nullptr, queue, {});
        if (snapper.snap({.action = *action, .pid = front->pid}, snapping::screenAreas(*desktop.screens)))
            return 0;
    }
    writeErrorLine("larkspin: no focused window to snap.");
    return 1;
}

}  // namespace app
