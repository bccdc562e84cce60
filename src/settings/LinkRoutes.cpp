/*
 * Keeps link routes and their owners in two parallel vectors, where the same index means the same
 * route, so adding and erasing must touch both.
 */
#include "settings/LinkRoutes.h"

#include <algorithm>

#include "base/Log.h"

namespace settings {

bool LinkRoutes::add(LinkRoute route, const void* owner) {
    if (find(route.path)) {
        base::log("the link \"{}\" is added twice; the second is refused", route.path);
        return false;
    }
    routes_.push_back(std::move(route));
    owners_.push_back(owner);
    return true;
}

void LinkRoutes::removeOwnedBy(const void* owner) {
    // Walks backwards because an erase shifts the later elements, whose indices have already been
    // handled.
    for (std::size_t i = routes_.size(); i-- > 0;) {
        if (owners_[i] != owner) continue;
        routes_.erase(routes_.begin() + static_cast<std::ptrdiff_t>(i));
        owners_.erase(owners_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

const LinkRoute* LinkRoutes::find(std::string_view path) const {
    auto it = std::ranges::find(routes_, path, &LinkRoute::path);
    return it == routes_.end() ? nullptr : &*it;
}

bool LinkRoutes::hasPathsBelow(std::string_view host) const {
    return std::ranges::any_of(routes_, [host](const LinkRoute& r) {
        // "awake" matches "awake/start" but not "awake" itself or "awakened"; the size test comes
        // first to keep the index in range.
        return r.path.size() > host.size() && r.path.starts_with(host) && r.path[host.size()] == '/';
    });
}

std::function<void(const ActionArgs&)> runsAction(const ActionCatalogue& catalogue, std::string id) {
    // The catalogue is held by reference and must outlive the returned function.
    return [&catalogue, id = std::move(id)](const ActionArgs& args) {
        auto* action = catalogue.find(id);
        if (action && action->run)
            action->run(args);
        else
            base::log("the action \"{}\" is not in this build", id);
    };
}

}  // namespace settings
