#include "palette/Controller.h"

#include <algorithm>

#include "base/Log.h"
#include "palette/Calculator.h"
#include "palette/Notice.h"
#include "palette/Text.h"

namespace palette {

namespace {
std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}
}  // namespace

Controller::Controller(ControllerNeeds needs, Notice& notice, std::function<std::vector<Entry>()> catalogue)
    : needs_(needs), notice_(notice), catalogue_(std::move(catalogue)) {
    rememberFront();
    if (needs_.workspace)
        workspaceToken_ = needs_.workspace->subscribe([this](const platform::WorkspaceEvent& e) {
            using K = platform::WorkspaceEventKind;
            if (e.kind == K::DesktopChanged && panel_.visible()) {
                panel_.dismiss();
                return;
            }
            if (e.kind != K::AppActivated && e.kind != K::FocusedWindowChanged) return;
            rememberFront();
            leaveWhenAnotherAppIsInFront();
            if (!pending_.empty() && frontIsBack()) runPending();
        });
}

Controller::~Controller() {
    if (needs_.workspace && workspaceToken_) needs_.workspace->unsubscribe(workspaceToken_);
    stopWatchingPresses();
    panel_.hideWindow = nullptr;
    panel_.onDismiss = nullptr;
}

// Activations of this program leave the target alone: it stays the last other application.
void Controller::rememberFront() {
    if (!needs_.apps) return;
    auto front = needs_.apps->frontmost();
    if (front && front->pid != needs_.apps->currentProcess()) target_ = front->pid;
}

// A click on another window: the toolkit may not hear that its window lost the focus (it
// can miss the focus change of a window it hid and showed again), so the window manager's
// word counts too. Only once the palette was seen in front, so a late report about the
// application it opened over does not close it.
void Controller::leaveWhenAnotherAppIsInFront() {
    if (!panel_.visible() || !needs_.apps) return;
    auto front = needs_.apps->frontmost();
    bool ours = front && front->pid == needs_.apps->currentProcess();
    if (ours)
        seenInFront_ = true;
    else if (front && seenInFront_)
        panel_.dismiss();
}

// A press outside the open panel closes it, wherever it lands: on the bare desktop, which
// takes no focus, or on another window before the panel had the focus to lose. Presses on the
// panel itself are its own.
void Controller::watchPressesOutside(const base::Rect& frame) {
    if (!needs_.pointerMonitor || pressToken_) return;
    using platform::PointerEventKind;
    pressToken_ = needs_.pointerMonitor->watch(
        platform::pointerEventBit(PointerEventKind::LeftDown) | platform::pointerEventBit(PointerEventKind::RightDown),
        [this, frame](const platform::PointerEvent& e) {
            if (panel_.visible() && !frame.contains(e.location)) panel_.dismiss();
        });
}

void Controller::stopWatchingPresses() {
    if (needs_.pointerMonitor && pressToken_) needs_.pointerMonitor->unwatch(pressToken_);
    pressToken_ = 0;
}

bool Controller::frontIsBack() const {
    if (!target_ || !needs_.apps) return true;
    auto front = needs_.apps->frontmost();
    return front && front->pid == *target_;
}

void Controller::open() {
    if (setupUnfinished && setupUnfinished()) {
        if (showSetup) showSetup();
        return;
    }
    rememberFront();
    if (panel_.visible()) {
        if (view_) view_->raise();
        return;
    }
    query_.clear();
    selection_.clear();
    seenInFront_ = false;
    actions_ = catalogue_ ? catalogue_() : std::vector<Entry>{};
    index_ = std::make_unique<SearchIndex>(actions_);
    rankedQueries_.clear();

    std::optional<base::Rect> visible;
    if (needs_.screens) {
        auto screens = needs_.screens->screens();
        const platform::Screen* screen = nullptr;
        if (needs_.pointer) {
            auto at = needs_.pointer->location();
            auto under = std::ranges::find_if(screens, [&](const auto& s) { return s.frame.contains(at); });
            if (under != screens.end()) screen = &*under;
        }
        if (!screen && !screens.empty()) screen = &screens.front();
        if (screen) visible = screen->visibleFrame;
    }
    panel_.onMove = [this](int step) { move(step); };
    panel_.onConfirm = [this] { executeSelected(); };
    panel_.onDismiss = [this] { dismissed(); };
    panel_.hideWindow = [this] {
        if (view_) view_->hide();
    };
    panel_.setVisible();
    auto frame = panelFrame(visible);
    // Before the window shows: a press that comes before it has the focus counts too.
    watchPressesOutside(frame);
    if (view_) view_->show(frame);
}

void Controller::toggle() {
    if (panel_.visible())
        panel_.dismiss();
    else
        open();
}

// Whatever closed the panel, the next opening starts afresh with a new catalogue.
void Controller::dismissed() {
    stopWatchingPresses();
    actions_.clear();
    index_.reset();
    rankedQueries_.clear();
    query_.clear();
    selection_.clear();
}

void Controller::setQuery(std::string query) {
    query_ = std::move(query);
    selection_.clear();
    if (view_) view_->refresh();
}

Controller::ResultRows Controller::resultRows() const {
    ResultRows result;
    auto& out = result.made;
    if (auto r = evaluateMath(query_)) {
        std::string value = *r;
        out.push_back({.id = "calc." + value,
                       .title = "= " + value,
                       .subtitle = "Copy calculation result for " + trimmed(query_),
                       .category = "Calculator",
                       .symbol = "equal.circle.fill",
                       .keywords = {"math", "calc", "calculate"},
                       .badge = "Copy",
                       .run = [this, value] {
                           if (needs_.pasteboard) {
                               platform::Bytes bytes(value.begin(), value.end());
                               needs_.pasteboard->write(
                                   {{{{"text/plain;charset=utf-8", bytes}, {"UTF8_STRING", bytes}, {"text/plain", bytes}}}});
                           }
                           if (copied) copied(value);
                           notice_.show("Copied " + value);
                       }});
    }
    if (typedEntries)
        for (auto& e : typedEntries(query_)) out.push_back(std::move(e));
    auto made = out.size();
    if (foundEntries) {
        auto query = text::trim(query_);
        if (text::characterCount(query) >= kFindFrom)
            for (auto& e : foundEntries(query)) out.push_back(std::move(e));
    }
    // Every made row is in place: the pointers stay good as the result moves.
    static const std::vector<Ranked> none;
    const auto& ranked = index_ ? this->ranked(query_) : none;
    result.rows.reserve(out.size() + ranked.size());
    for (std::size_t i = 0; i < made; ++i) result.rows.push_back(&out[i]);
    for (auto& r : ranked) result.rows.push_back(&actions_[r.index]);
    for (std::size_t i = made; i < out.size(); ++i) result.rows.push_back(&out[i]);
    return result;
}

const std::vector<Ranked>& Controller::ranked(const std::string& query) const {
    auto kept = std::ranges::find_if(rankedQueries_, [&](const RankedQuery& r) { return r.query == query; });
    if (kept != rankedQueries_.end()) {
        // Newest last, so that the oldest goes first.
        std::rotate(kept, kept + 1, rankedQueries_.end());
        return rankedQueries_.back().ranked;
    }
    if (rankedQueries_.size() >= kRankedQueries) rankedQueries_.erase(rankedQueries_.begin());
    rankedQueries_.push_back({query, index_->rank(query)});
    return rankedQueries_.back().ranked;
}

std::vector<Entry> Controller::results() const {
    auto result = resultRows();
    std::vector<Entry> out;
    out.reserve(result.rows.size());
    for (auto* row : result.rows) out.push_back(*row);
    return out;
}

std::optional<std::size_t> Controller::selectedRow(const std::vector<const Entry*>& rows) const {
    std::vector<std::string_view> ids;
    ids.reserve(rows.size());
    for (auto* e : rows) ids.push_back(e->id);
    return selection_.position(ids);
}



std::optional<std::size_t> Controller::selectedRow(const std::vector<Entry>& results) const {
    std::vector<std::string_view> ids;
    for (auto& e : results) ids.push_back(e.id);
    return selection_.position(ids);
}

void Controller::move(int step) {
    auto list = results();
    std::vector<std::string_view> ids;
    for (auto& e : list) ids.push_back(e.id);
    selection_.move(step, ids);
    if (view_) view_->refresh();
}

void Controller::executeSelected() {
    auto list = results();
    if (auto row = selectedRow(list)) execute(std::move(list[*row]));
}

void Controller::execute(Entry entry) {
    if (panel_.visible()) panel_.dismiss();
    if (entry.run) runWhenFrontIsBack(std::move(entry.run));
}

std::vector<Tile> Controller::shownTiles() const {
    bool blank = std::all_of(query_.begin(), query_.end(),
                             [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (!blank || !tiles) return {};
    return tiles();
}

void Controller::runTile(Tile tile) {
    if (panel_.visible()) panel_.dismiss();
    if (tile.run) runWhenFrontIsBack(std::move(tile.run));
}

// The panel took the focus; the entry runs once the application that was in front has its
// window again. When the window manager does not give it back by itself, it is asked to.
void Controller::runWhenFrontIsBack(std::function<void()> run) {
    pending_.push_back(std::move(run));
    needs_.scheduler.post([this, life = std::weak_ptr<int>(life_)] {
        if (life.lock() && !pending_.empty() && frontIsBack()) runPending();
    });
    if (activateTask_.pending()) return;
    activateTask_.after(needs_.scheduler, kActivateAfter, [this] {
        if (pending_.empty() || frontIsBack() || !target_) return;
        bool focused = false;
        if (needs_.windows)
            if (auto window = needs_.windows->focusedWindow(*target_)) focused = needs_.windows->focus(*window);
        if (!focused && needs_.apps) needs_.apps->activate(*target_);
        // A window manager that answers at once sends no event worth waiting for.
        if (frontIsBack()) runPending();
    });
    // An application that went away or never takes the focus back still gets its action.
    latestTask_.after(needs_.scheduler, kRunAtLatest, [this] {
        if (pending_.empty()) return;
        base::log("Quick Actions: the application in front did not take the focus back; running the action anyway");
        runPending();
    });
}

void Controller::runPending() {
    activateTask_.cancel();
    latestTask_.cancel();
    auto runs = std::exchange(pending_, {});
    for (auto& run : runs) run();
}

}  // namespace palette
