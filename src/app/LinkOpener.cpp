/*
 * Turns links into actions by looking up the route each one names, and fills the route table for
 * the voice tools window. Page routes show their page at once. Dictation and replacement routes
 * only store the link as the pending request and bring up the modes page, where the user answers
 * it.
 */
#include "app/LinkOpener.h"

#include <array>
#include <memory>

namespace app {

// A link whose route is not in the table, or has no run function, is ignored.
void openLink(const ToolLink& link, const settings::LinkRoutes& routes) {
    if (auto* route = routes.find(link.route); route && route->run) route->run(link.args);
}

void openLinkTexts(const std::vector<std::string>& links, const settings::LinkRoutes& routes) {
    for (auto& text : links)
        if (auto link = ToolLink::parse(text, routes)) openLink(*link, routes);
}

void addVoiceToolLinks(settings::LinkRoutes& routes, PendingLinkRequest& pending,
                       std::function<void(int page)> showVoiceTools, const void* owner) {
    // The routes outlive this call, so their closures share ownership of the one callback.
    auto show = std::make_shared<std::function<void(int)>>(std::move(showVoiceTools));
    static constexpr std::array<const char*, 5> kPages{"dictation", "modes", "files", "history", "providers"};
    for (std::size_t page = 0; page < kPages.size(); ++page)
        routes.add({.path = kPages[page],
                    .accept = {},
                    .run = [show, page = static_cast<int>(page)](const settings::ActionArgs&) {
                        if (*show) (*show)(page);
                    }},
                   owner);
    // The closures keep a reference to `pending`, which must therefore outlive the routes.
    auto review = [show, &pending](std::string route) {
        return [show, &pending, route = std::move(route)](const settings::ActionArgs& args) {
            // Stored before the window is shown, so the page already finds the request when it
            // opens.
            pending.propose(ToolLink{route, args});
            if (*show) (*show)(kVoiceModesPage);
        };
    };
    for (const char* action : {"start", "stop", "toggle", "switch"})
        routes.add({.path = action,
                    .accept = [action](const settings::ActionArgs& q) { return recordingRequest(action, q); },
                    .run = review(action)},
                   owner);
    routes.add({.path = "replace", .accept = &replacementRequest, .run = review("replace")}, owner);
}

}  // namespace app
