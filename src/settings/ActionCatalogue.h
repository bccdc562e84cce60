#pragma once
// Everything a shortcut, a menu, a link or the palette can run. Each subsystem adds its own
// actions when its runtime is made; the dispatcher and the other readers look them up here
// and never name a tool.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

struct Action {
    std::string id;     // as stored in the shortcut table: "left", "awake", "tool.shelf"
    std::string title;  // as menus and the shortcut list show it: "Left half"
    // Whether a shortcut bound to this action takes its key now; empty: always. A key it
    // declines passes on to the front application.
    std::function<bool()> takesKey;
    std::function<void()> run;
    // Opens a window, panel or menu: runs on the next turn of the main queue, after the key
    // that asked for it has been answered.
    bool nextTurn = false;
};

class ActionCatalogue {
public:
    // Adds an action, or replaces the one with the same identifier (it keeps its place).
    // `owner` (a runtime) takes its actions away with `removeOwnedBy` when it goes.
    void add(Action action, const void* owner = nullptr);
    // Answers for identifiers no added action has (custom layouts, whose set changes): the
    // first resolver that knows one gives its action.
    using Resolver = std::function<const Action*(std::string_view id)>;
    void addResolver(Resolver resolver, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);

    const Action* find(std::string_view id) const;
    // The added actions in the order they were added (resolvers' actions are not listed).
    const std::vector<Action>& actions() const { return actions_; }

private:
    std::vector<Action> actions_;
    std::vector<const void*> actionOwners_;  // beside actions_
    std::vector<std::pair<Resolver, const void*>> resolvers_;
};

}  // namespace settings
