/*
 * Keeps the actions that can be run by identifier and looks them up, trying added actions first
 * and then resolvers in the order they were added. Actions and their owners sit in two lists
 * matched by position, so both must change together. Lookups return pointers into the action list,
 * which adding or removing actions can make invalid. The add callback hears only of actions added
 * after it was set.
 */
#include "settings/ActionCatalogue.h"

#include <algorithm>

#include "base/Log.h"

namespace settings {

bool ActionCatalogue::add(Action action, const void* owner) {
    if (std::ranges::find(actions_, action.id, &Action::id) != actions_.end()) {
        base::log("the action \"{}\" is added twice; the second is refused", action.id);
        return false;
    }
    actions_.push_back(std::move(action));
    actionOwners_.push_back(owner);
    // Called once the action and its owner are both stored, so the callback can already find it.
    if (onAdd_) onAdd_(actions_.back());
    return true;
}

void ActionCatalogue::addResolver(Resolver resolver, const void* owner) {
    resolvers_.emplace_back(std::move(resolver), owner);
}

void ActionCatalogue::removeOwnedBy(const void* owner) {
    // Going backwards keeps the indices still to be visited right after an erase. A null owner
    // matches everything added without one.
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

std::string ActionCatalogue::title(std::string_view id) const {
    auto* action = find(id);
    return action ? action->title : std::string(id);
}

std::vector<const Action*> ActionCatalogue::grouped() const {
    std::vector<std::string_view> groups;
    // Groups are gathered by first appearance, so actions in groups A, B, A come out as both of A,
    // then B.
    for (auto& a : actions_)
        if (!a.group.empty() && std::ranges::find(groups, a.group) == groups.end()) groups.push_back(a.group);
    std::vector<const Action*> out;
    for (auto group : groups)
        for (auto& a : actions_)
            if (a.group == group) out.push_back(&a);
    return out;
}

}  // namespace settings
