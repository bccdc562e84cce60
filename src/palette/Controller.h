#pragma once
// The Quick Actions palette as it runs: opens its panel over the application in front, keeps
// the query, the selection and this opening's catalogue, computes the result list (a
// calculation, a typed timer, the ranked catalogue, then clipboard items) and runs the chosen
// entry once the panel has closed and that application has its window focused again, so that
// window actions land on it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Scheduler.h"
#include "palette/Entry.h"
#include "palette/Panel.h"
#include "palette/Search.h"
#include "platform/Apps.h"
#include "platform/Pasteboard.h"
#include "platform/PointerMonitor.h"
#include "platform/PointerWatch.h"
#include "platform/Screens.h"
#include "platform/Windows.h"
#include "platform/WorkspaceEvents.h"

namespace palette {

class Notice;

// What draws the open panel (the Qt window).
class PanelView {
public:
    virtual ~PanelView() = default;
    virtual void show(const base::Rect& frame) = 0;
    // The query, the selection or the list changed.
    virtual void refresh() = 0;
    virtual void hide() = 0;
    // Brings the open window to the front and puts the focus into the search field.
    virtual void raise() = 0;
};

struct ControllerNeeds {
    base::Scheduler& scheduler;
    platform::Apps* apps = nullptr;
    platform::Windows* windows = nullptr;
    platform::Screens* screens = nullptr;
    platform::PointerWatch* pointer = nullptr;
    platform::WorkspaceEvents* workspace = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    // Presses anywhere on the screen while the panel is open: one outside it closes it.
    platform::PointerMonitor* pointerMonitor = nullptr;
};

class Controller {
public:
    // How long the chosen action waits for the application in front to have its window
    // focused again before it is activated explicitly, and at most in all.
    static constexpr base::Duration kActivateAfter = std::chrono::milliseconds(250);
    static constexpr base::Duration kRunAtLatest = std::chrono::milliseconds(1000);

    // `catalogue` builds this opening's entries.
    Controller(ControllerNeeds needs, Notice& notice, std::function<std::vector<Entry>()> catalogue);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void setView(PanelView* view) { view_ = view; }
    // Entries a typed query adds ahead of the ranked catalogue, besides the calculation.
    std::function<std::vector<Entry>(const std::string& query)> typedEntries;
    // Entries the query finds outside the catalogue (clipboard items), shown after it. Asked
    // with the query trimmed, and only once that holds `kFindFrom` characters; each source
    // shows at most `kFoundPerSource`.
    std::function<std::vector<Entry>(std::string_view query)> foundEntries;
    static constexpr std::size_t kFindFrom = 2;
    static constexpr std::size_t kFoundPerSource = 3;
    // A calculation was copied: the clipboard history may record it.
    std::function<void(const std::string& text)> copied;
    // The quick tiles, left to right; read while the query is blank.
    std::function<std::vector<Tile>()> tiles;

    // While this says setup is unfinished, opening shows the setup window (`showSetup`) instead.
    std::function<bool()> setupUnfinished;
    std::function<void()> showSetup;

    // Opens the palette, or brings the open one to the front with its query and selection.
    void open();
    // The palette shortcut: closes an open palette, opens a closed one.
    void toggle();
    bool isOpen() const { return panel_.visible(); }
    Panel& panel() { return panel_; }

    const std::string& query() const { return query_; }
    // Every edit selects the first row again.
    void setQuery(std::string query);
    // The result list: a calculation, the typed entries, the ranked catalogue, then what the
    // query finds elsewhere.
    std::vector<Entry> results() const;
    // The selected row of `results()`; none for an empty list.
    std::optional<std::size_t> selectedRow(const std::vector<Entry>& results) const;
    // The rows of `results()` without copies of the catalogue's entries: `made` holds the
    // rows made for this query, `rows` points into it and into the catalogue. Valid until the
    // query changes or the panel closes.
    struct ResultRows {
        std::vector<Entry> made;
        std::vector<const Entry*> rows;
    };
    ResultRows resultRows() const;
    std::optional<std::size_t> selectedRow(const std::vector<const Entry*>& rows) const;
    void move(int step);
    void executeSelected();
    // Closes the panel; the entry runs once the application in front has its window back.
    void execute(Entry entry);
    // The tiles to show now: all of them while the query is blank (only blanks counts), none
    // otherwise.
    std::vector<Tile> shownTiles() const;
    // A clicked tile: closes the panel and runs it as `execute` runs an entry.
    void runTile(Tile tile);

    // The application the chosen action works on (the last one in front but this program).
    std::optional<platform::Pid> target() const { return target_; }

private:
    void rememberFront();
    void dismissed();
    void runWhenFrontIsBack(std::function<void()> run);
    void runPending();
    bool frontIsBack() const;
    void leaveWhenAnotherAppIsInFront();
    void watchPressesOutside(const base::Rect& frame);
    void stopWatchingPresses();

    ControllerNeeds needs_;
    Notice& notice_;
    std::function<std::vector<Entry>()> catalogue_;
    PanelView* view_ = nullptr;
    Panel panel_;
    std::string query_;
    Selection selection_;
    std::vector<Entry> actions_;
    std::unique_ptr<SearchIndex> index_;
    // The rankings of the last queries of this opening, newest last: the catalogue is frozen
    // while the panel is open, and erasing a character asks again for a query ranked a moment
    // before.
    const std::vector<Ranked>& ranked(const std::string& query) const;
    struct RankedQuery {
        std::string query;
        std::vector<Ranked> ranked;
    };
    static constexpr std::size_t kRankedQueries = 8;
    mutable std::vector<RankedQuery> rankedQueries_;
    std::optional<platform::Pid> target_;
    platform::WorkspaceEvents::Token workspaceToken_ = 0;
    platform::PointerMonitor::Token pressToken_ = 0;
    // The chosen entries waiting for the application in front.
    std::vector<std::function<void()>> pending_;
    // The palette was the window in front since it opened.
    bool seenInFront_ = false;
    base::ScheduledTask activateTask_, latestTask_;
    // Posted work holds this weakly: it does nothing once the controller is gone.
    std::shared_ptr<int> life_ = std::make_shared<int>();
};

}  // namespace palette
