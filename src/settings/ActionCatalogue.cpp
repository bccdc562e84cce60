#include "settings/ActionCatalogue.h"

#include <algorithm>

namespace settings {

void ActionCatalogue::add(Action action, const void* owner) {
    auto same = std::ranges::find(actions_, action.id, &Action::id);
    if (same != actions_.end()) {
        actionOwners_[same - actions_.begin()] = owner;
        *same = std::move(action);
    } else {
        actions_.push_back(std::move(action));
        actionOwners_.push_back(owner);
    }
}

void ActionCatalogue::addResolver(Resolver resolver, const void* owner) {
    resolvers_.emplace_back(std::move(resolver), owner);
}

void ActionCatalogue::removeOwnedBy(const void* owner) {
    for (std::size_t i = actions_.size(); i-- > 0;) {
        if (actionOwners_[i] != owner) continue;
        actions_.erase(actions_.begin() + static_cast<std::ptrdiff_t>(i));
        actionOwners_.erase(actionOwners_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    std::erase_if(resolvers_, [owner](auto& r) { return r.second == owner; });
}

const Action* ActionCatalogue::find(std::string_view id) const {
    auto it = std::ranges::find(actions_, id, &Action::id);
    if (it != actions_.end()) return &*it;
    for (auto& [resolve, owner] : resolvers_)
        if (auto* action = resolve(id)) return action;
    return nullptr;
}

}  // namespace settings
