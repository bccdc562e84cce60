#pragma once
// Everything a shortcut, a menu or a link can run. Each subsystem adds its own actions when
// its runtime is made; the dispatcher, the shortcut lists and the other readers look them up
// here and never name a tool.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// What a link hands its action: the query values by lower-case name. Keys and menus pass none.
using ActionArgs = std::map<std::string, std::string>;

struct Action {
    std::string id;     // as stored in the shortcut table: "left", "awake", "tool.shelf"
    std::string title;  // as menus and the shortcut list show it: "Left half"
    // What a shortcut table that has never seen this action binds it to; empty: nothing.
    std::string defaultShortcut;
    // The section of the Shortcuts tab that lists it; empty: the tab leaves it out (its
    // shortcut is set on its own page).
    std::string group;
    // Whether a shortcut bound to this action takes its key now; empty: always. A key it
    // declines passes on to the front application.
    std::function<bool()> takesKey;
    std::function<void(const ActionArgs&)> run;
    // Opens a window, panel or menu: runs on the next turn of the main queue, after the key
    // that asked for it has been answered.
    bool nextTurn = false;
};

class ActionCatalogue {
public:
    // Adds an action; one whose identifier is taken already is refused (and logged), so two
    // subsystems never silently share an identifier. `owner` (a runtime) takes its actions
    // away with `removeOwnedBy` when it goes.
    bool add(Action action, const void* owner = nullptr);
    // Answers for identifiers no added action has (custom layouts, whose set changes): the
    // first resolver that knows one gives its action.
    using Resolver = std::function<const Action*(std::string_view id)>;
    void addResolver(Resolver resolver, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);

    const Action* find(std::string_view id) const;
    // The title of the action behind an identifier; an unknown identifier is its own title.
    std::string title(std::string_view id) const;
    // The added actions in the order they were added (resolvers' actions are not listed).
    const std::vector<Action>& actions() const { return actions_; }
    // The added actions that have a group, group by group in the order the groups first came.
    std::vector<const Action*> grouped() const;

    // Told of every action added (the shortcut table gives a new action its default).
    void setOnAdd(std::function<void(const Action&)> onAdd) { onAdd_ = std::move(onAdd); }

private:
    std::vector<Action> actions_;
    std::vector<const void*> actionOwners_;  // beside actions_
    std::vector<std::pair<Resolver, const void*>> resolvers_;
    std::function<void(const Action&)> onAdd_;
};

}  // namespace settings
