#pragma once
// Rows a subsystem adds to the tray menu. The menu reads every row at each opening, so a row
// shows the state of that moment, and the menu never names the subsystem behind it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// Where a row goes: the dictation submenu, the end of the Tools submenu, after the desktop
// tools and set apart from them by a separator, or the top of the menu, after the windows.
enum class MenuPlace { dictation, toolsEnd, top };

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
};

class MenuRows {
public:
    // `owner` (a runtime) takes its rows away with `removeOwnedBy` when it goes.
    void add(MenuRow row, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);

    struct Shown {
        MenuRowText text;
        std::function<void()> run;
    };
    // The rows of `place` that show now, in the order they were added.
    std::vector<Shown> shown(MenuPlace place) const;

private:
    std::vector<std::pair<MenuRow, const void*>> rows_;
};

}  // namespace settings
