#pragma once
// What links from other applications can ask for. The runtime that owns a request adds its
// route (the link's host, and below it a path: "layouts", "awake/start"); the link parser
// keeps the text rules and looks the route up here, so no central list names a subsystem.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ActionCatalogue.h"

namespace settings {

struct LinkRoute {
    std::string path;  // lower case: "layouts", "awake/start"
    // What the link's query values (by lower-case name; the first of a name counts, a bare
    // name has none) give `run`; none: the link is refused. Empty: the query is ignored.
    std::function<std::optional<ActionArgs>(const ActionArgs& query)> accept;
    std::function<void(const ActionArgs&)> run;
};

class LinkRoutes {
public:
    // A second route with a path that is taken is refused (and logged). `owner` (a runtime)
    // takes its routes away with `removeOwnedBy` when it goes.
    bool add(LinkRoute route, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);

    const LinkRoute* find(std::string_view path) const;
    // Whether some route lies below `host` ("awake" for "awake/start").
    bool hasPathsBelow(std::string_view host) const;
    // In the order they were added.
    const std::vector<LinkRoute>& routes() const { return routes_; }

private:
    std::vector<LinkRoute> routes_;
    std::vector<const void*> owners_;  // beside routes_
};

// A route's run that runs a catalogue action with the link's arguments (looked up when the
// link arrives, so the action may come later than the route).
std::function<void(const ActionArgs&)> runsAction(const ActionCatalogue& catalogue, std::string id);

}  // namespace settings
