#pragma once
// Rows a subsystem adds to the tray menu. The menu reads every row at each opening, so a row
// shows the state of that moment, and the menu never names the subsystem behind it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// Where a row goes: the top of the menu, after the windows; one of the menu's submenus, in the
// menu's order; or the end of the Tools submenu, after the desktop tools and set apart from
// them by a separator. A submenu whose place has no rows is left out.
enum class MenuPlace { top, switcher, dictation, awake, toolsEnd };

// How a row reads now.
struct MenuRowText {
    std::string title;
    std::optional<bool> checked;  // a state mark; none: no mark
};

struct MenuRow {
    MenuPlace place;
    // None: the row is not shown now.
    std::function<std::optional<MenuRowText>()> read;
    // Empty: an information line.
    std::function<void()> run;
    // Set apart from the rows before it by a separator.
    bool separatorBefore = false;
};

class MenuRows {
public:
    // `owner` (a runtime) takes its rows away with `removeOwnedBy` when it goes.
    void add(MenuRow row, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);
    // The title of the submenu at `place`, read at each opening; without one the menu names
    // the place itself.
    void setTitle(MenuPlace place, std::function<std::string()> title, const void* owner = nullptr);
    std::optional<std::string> title(MenuPlace place) const;

    struct Shown {
        MenuRowText text;
        std::function<void()> run;
        bool separatorBefore = false;
    };
    // The rows of `place` that show now, in the order they were added.
    std::vector<Shown> shown(MenuPlace place) const;

private:
    std::vector<std::pair<MenuRow, const void*>> rows_;
    struct Title {
        MenuPlace place;
        std::function<std::string()> read;
        const void* owner;
    };
    std::vector<Title> titles_;
};

}  // namespace settings
