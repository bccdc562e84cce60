#pragma once
// The pop-up menu of layout actions that the "layouts" shortcut, the status menu and the
// pointer gestures show. Whoever owns the layouts gives the entries; the menu adds each bound
// shortcut, and a presenter of the views pops them up at the pointer.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/Preferences.h"

namespace settings {

struct LayoutMenuEntry {
    bool separator = false;
    std::string id;     // the action identifier the item applies
    std::string title;  // with "   " and the shortcut's symbols when it is bound to this action
};

// Pops entries up at the pointer and reports the chosen identifier (none when dismissed).
// Blocks until the menu closes.
class LayoutMenuPresenter {
public:
    virtual ~LayoutMenuPresenter() = default;
    virtual std::optional<std::string> popUp(const std::vector<LayoutMenuEntry>& entries) = 0;
};

class LayoutMenu {
public:
    using Selection = std::function<void(const std::string& id)>;
    using Entries = std::function<std::vector<LayoutMenuEntry>()>;

    LayoutMenu(const Preferences& preferences, std::function<void(const std::string& id)> snap)
        : preferences_(preferences), snap_(std::move(snap)) {}

    void setPresenter(LayoutMenuPresenter* presenter) { presenter_ = presenter; }
    // What the menu lists, in order, with separators; none: an empty menu.
    void setEntries(Entries entries) { entries_ = std::move(entries); }

    // The entries, each with its shortcut when one is bound to it.
    std::vector<LayoutMenuEntry> build() const;
    // Shows the menu with a one-shot handler; without a handler a chosen entry snaps.
    void popup(Selection selection = nullptr);
    // What choosing an entry does.
    void apply(const std::string& id);

    bool hasSelection() const { return static_cast<bool>(selection_); }

private:
    const Preferences& preferences_;
    std::function<void(const std::string&)> snap_;
    LayoutMenuPresenter* presenter_ = nullptr;
    Entries entries_;
    Selection selection_;
};

}  // namespace settings
