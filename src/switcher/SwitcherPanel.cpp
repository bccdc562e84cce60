/*
 * Turns a list of windows into the panel's content and keeps the highlight, the hover state and
 * the pictures in step with it. show() picks a screen from the pointer, chooses grid or list,
 * computes the geometry, fills labels and cached pictures, and gives the result to the view;
 * select() and pointerMovedInCell() afterwards change only the highlight and counter. Fresh
 * pictures arrive later through callbacks, and captureID_ moves on at each rebuild and hide so
 * that those of an earlier show are dropped. items_ and asked_ are filled only for a grid with a
 * thumbnail source, so an empty asked_ means that no pictures are requested.
 */
#include "switcher/SwitcherPanel.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/Text.h"
#include "switcher/WindowPreferences.h"

namespace switcher {

namespace {
constexpr double kGridCellWidth = 208, kGridCellHeight = 160, kRowHeight = 36;
constexpr double kMargin = 8;  // around the cells, and between the cells and the footer
constexpr double kFooterHeight = 20;

std::string trimmed(const std::string& s) { return std::string(base::trimmedSpace(s)); }

std::string lowered(std::string s) {
    // The cast matters: std::tolower is undefined for the negative values a plain char can hold.
    // Letters are lowered byte by byte.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

WindowLabel WindowLabel::of(const WindowItem& item) {
    WindowLabel l{item.title, item.app.name, item.app.bundleId, std::nullopt, nullptr};
    // The first match wins, so a window that is both minimized and hidden reads "Minimized". An
    // ordinary window on this desktop keeps no state.
    if (item.isWindowless)
        l.state = "No windows";
    else if (item.minimized)
        l.state = "Minimized";
    else if (item.hidden)
        l.state = "Hidden";
    else if (item.isOffSpace)
        l.state = "Other desktop";
    return l;
}

std::string WindowLabel::displayTitle() const {
    auto t = trimmed(title), n = trimmed(name);
    if (!t.empty()) return t;
    if (!n.empty()) return n;
    return "Untitled";
}

std::string WindowLabel::detail() const {
    auto t = trimmed(title), n = trimmed(name);
    std::optional<std::string> s;
    if (state && !state->empty()) s = state;
    // The name is added only when it says more than the title. Title "Inbox", name "Mail" and
    // state "Minimized" give "Mail (Minimized)"; title "mail" with name "Mail" gives just
    // "Minimized".
    if (!t.empty() && !n.empty() && lowered(t) != lowered(n)) return s ? n + " (" + *s + ")" : n;
    return s.value_or("");
}

base::Rect PanelGeometry::cellFrame(int index) const {
    // Cells fill row by row. With 3 columns of 208 by 160, index 5 is row 1, column 2, so x = 8 +
    // 2 * 208 = 424 and y = 160. The top margin is left out because scrollFrame already starts
    // below it.
    int row = index / columns, column = index % columns;
    return {kMargin + column * cellWidth, row * cellHeight, cellWidth, cellHeight};
}

PanelGeometry panelGeometry(int count, const base::Rect& v, bool grid, bool needsPermission) {
    PanelGeometry g;
    g.grid = grid;
    if (grid) {
        g.cellWidth = kGridCellWidth;
        g.cellHeight = kGridCellHeight;
        // Takes 90% of the screen's width less the two side margins of 8. A width of 1920 gives
        // (1728 - 16) / 208 = 8.2, so 8 columns.
        int c = static_cast<int>(std::floor((v.width * 0.9 - 16) / kGridCellWidth));
        // Fewer entries than columns narrow the panel to fit them. With no entries, min() yields
        // 0, which the next line raises to 1 because the row count divides by it.
        g.columns = c < 1 ? 1 : std::min(count, c);
        if (g.columns < 1) g.columns = 1;
    } else {
        // The margins are taken off here and put back in the panel width below: a screen 1920 wide
        // gives cells of 624 and a panel of 640.
        g.cellWidth = std::min(v.width - 80, 640.0) - 16;
        g.cellHeight = kRowHeight;
        g.columns = 1;
    }
    // Rounds up, so a part-filled last row counts: 10 entries in 8 columns give (10 + 7) / 8 = 2
    // rows.
    g.rows = (count + g.columns - 1) / g.columns;
    g.contentHeight = g.rows * g.cellHeight;
    double width = g.cellWidth * g.columns + 16;
    double maxScroll = v.height * 0.8;
    // A short, narrow panel, such as a single grid column of 208 + 16 = 224, goes without a
    // footer. The permission case forces one, since the footer's counter carries the note.
    g.footerShown = g.contentHeight > maxScroll || width >= 340 || needsPermission;
    g.footerHeight = g.footerShown ? kFooterHeight : 0;
    g.scrollHeight = std::min(g.contentHeight, maxScroll);
    double height = g.footerHeight + g.scrollHeight + 16;
    double cx = v.x + v.width / 2, cy = v.y + v.height / 2;
    // Centres the panel on the visible frame. Only the origin is rounded; the height can stay
    // fractional because of the 80% limit.
    g.frame = {std::round(cx - width / 2), std::round(cy - height / 2), width, height};
    // Top-left inside the panel: 8 points of margin above the cells, the footer below them.
    g.scrollFrame = {0, kMargin, width, g.scrollHeight};
    if (g.footerShown) {
        // The permission note takes the place of the key hints, so the badge then gets the
        // footer's whole width.
        g.hintsVisible = width >= 340 && !needsPermission;
        double hintsWidth = g.hintsVisible ? 245 : 0;
        // The text line is 16 high and ends 5 above the panel's bottom. With a scrollHeight of 320
        // the panel is 356 high and the line starts at 335, 7 below the end of the cells.
        double footerTop = height - 5 - 16;
        g.hintsFrame = {14, footerTop, hintsWidth, 16};
        g.badgeFrame = {14 + hintsWidth, footerTop, std::max(width - 28 - hintsWidth, 80.0), 16};
    }
    return g;
}

SwitcherPanel::SwitcherPanel(base::Defaults& defaults, Needs needs, Thumbnails* thumbnails)
    : defaults_(defaults), needs_(needs), thumbnails_(thumbnails) {}

// Returns the first frame that contains the point, borders included, so a point on a shared edge
// goes to the screen listed first. A point outside them all goes to the nearest frame, and a tie
// keeps the earlier one. Only an empty list gives no index.
std::optional<std::size_t> SwitcherPanel::screenIndex(base::Point p, const std::vector<base::Rect>& frames) {
    if (frames.empty()) return std::nullopt;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto& f = frames[i];
        if (f.x <= p.x && p.x <= f.x + f.width && f.y <= p.y && p.y <= f.y + f.height) return i;
    }
    if (frames.size() == 1) return 0;
    // An axis adds nothing while the point lies within the frame's span on it. The square is
    // enough for comparing, so no root is taken.
    auto distance = [&](const base::Rect& f) {
        double dx = p.x < f.x ? f.x - p.x : (p.x > f.x + f.width ? p.x - (f.x + f.width) : 0);
        double dy = p.y < f.y ? f.y - p.y : (p.y > f.y + f.height ? p.y - (f.y + f.height) : 0);
        return dx * dx + dy * dy;
    };
    std::size_t best = 0;
    double bestDistance = distance(frames[0]);
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (double d = distance(frames[i]); d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    return best;
}

// Makes the present pointer position the base for the next hover. Without it, cells that appear or
// scroll under a resting pointer would take the highlight from the keyboard.
void SwitcherPanel::resetHoverFilter() {
    lastMouseLocation_ = needs_.pointer ? needs_.pointer->location() : base::Point{0, 0};
}

void SwitcherPanel::show(const std::vector<WindowItem>& items, int selected) {
    if (items.empty()) {
        hide();
        return;
    }
    auto screens = needs_.screens.screens();
    // Without a screen there is nowhere to lay the panel out, and the previous content stays as it
    // was.
    if (screens.empty()) return;
    std::vector<base::Rect> frames;
    for (auto& s : screens) frames.push_back(s.frame);
    auto pointer = needs_.pointer ? needs_.pointer->location() : base::Point{0, 0};
    auto index = screenIndex(pointer, frames).value_or(0);
    auto visibleFrame = screens[index].visibleFrame;

    bool wanted = WindowPreferences(defaults_).showThumbnails();
    bool granted = needs_.capture && needs_.capture->accessGranted();
    // The grid needs both the preference and the grant. Wanted but not granted falls back to the
    // list, with the note in its footer.
    bool grid = wanted && granted;
    content_.needsThumbnailPermission = wanted && !granted;
    content_.geometry = panelGeometry(static_cast<int>(items.size()), visibleFrame, grid, content_.needsThumbnailPermission);
    columns_ = content_.geometry.columns;

    content_.labels.clear();
    content_.thumbnails.clear();
    content_.labels.reserve(items.size());
    for (auto& item : items) {
        content_.labels.push_back(WindowLabel::of(item));
        content_.labels.back().icon = iconOf(item);
        // An entry without a cached picture still gets a null, so that this vector and labels
        // share the same indexes.
        content_.thumbnails.push_back(grid && thumbnails_ ? thumbnails_->cachedThumbnail(item.windowID) : nullptr);
    }
    delivered_.clear();
    hovered_.reset();

    // The pictures are asked for before the panel shows, so it covers none of the windows.
    for (auto& c : captures_) c->cancel();
    captures_.clear();
    // Cancelling may not stop a callback already on its way; the new number makes it return
    // without touching the new content.
    ++captureID_;
    items_.clear();
    asked_.clear();
    if (grid && thumbnails_) {
        // The items are kept because select() can ask for further rows long after this call.
        items_ = items;
        asked_.assign(items.size(), false);
        // Passes the number of cells on one visible page, for example 8 columns by 3 rows = 24.
        thumbnails_->keepAtLeast(static_cast<std::size_t>(std::max(columns_, 1) * visibleRows()));
        requestPictures(0, visibleRows() - 1);
    }
    // Read before the flag is set, so a rebuild of a panel already on screen does not fade in
    // again.
    bool wasVisible = visible_;
    visible_ = true;
    if (view_) view_->present(content_, !wasVisible);
    // Comes last because select() checks the index against the new labels and tells the view only
    // while visible_ is set.
    select(std::clamp(selected, 0, static_cast<int>(items.size()) - 1), true);
}

std::shared_ptr<const Image> SwitcherPanel::iconOf(const WindowItem& item) const {
    auto* icons = needs_.appIcons;
    if (!icons) return nullptr;
    // The window's own icon is preferred and the application's is the fallback. An ID of 0 or an
    // empty identifier skips its lookup, and a null result is left to the view.
    std::shared_ptr<const Image> icon;
    if (item.windowID != 0) icon = icons->windowIcon(item.windowID);
    if (!icon && !item.app.bundleId.empty()) icon = icons->appIcon(item.app.bundleId);
    return icon;
}

void SwitcherPanel::select(int index, bool fromKeyboard) {
    if (index < 0 || index >= static_cast<int>(content_.labels.size())) return;
    // A keyboard move drops the hover highlight and starts the movement filter afresh; a selection
    // that comes from hovering must keep both.
    if (fromKeyboard) {
        resetHoverFilter();
        hovered_.reset();
    }
    selected_ = index;
    updateCounter();
    // The view scrolls the selection into sight: the rows it may bring up get their pictures.
    if (!asked_.empty() && !asked_[static_cast<std::size_t>(index)]) {
        int row = index / std::max(columns_, 1);
        // Moving up can leave the new row at the top and moving down at the bottom, so the rows
        // above it are asked for as well. Row 5 with 3 visible rows asks for rows 3 to 5.
        requestPictures(std::max(0, row - visibleRows() + 1), row);
    }
    if (view_ && visible_) view_->showSelection(selected_, hovered_, counter_);
}

int SwitcherPanel::visibleRows() const {
    auto& g = content_.geometry;
    if (g.cellHeight <= 0) return 1;
    // A row that is partly in sight counts: 864 / 160 = 5.4 gives 6. The check above covers a
    // geometry not computed yet, whose cell height is 0.
    return std::max(1, static_cast<int>(std::ceil(g.scrollHeight / g.cellHeight)));
}

void SwitcherPanel::updateCounter() {
    if (!content_.geometry.footerShown) {
        counter_.clear();
        return;
    }
    int count = static_cast<int>(content_.labels.size());
    auto position = std::to_string(selected_ + 1) + " / " + std::to_string(count);
    if (content_.needsThumbnailPermission) {
        // With the permission note due, the position is added only when the list scrolls, where
        // the place in it is harder to see.
        bool overflows = content_.geometry.contentHeight > content_.geometry.scrollHeight;
        counter_ = (count > 0 && overflows) ? position + "  |  " + kThumbnailPermissionNote : kThumbnailPermissionNote;
    } else {
        counter_ = position;
    }
}

void SwitcherPanel::pointerMovedInCell(int index) {
    if (index < 0 || index >= static_cast<int>(content_.labels.size())) return;
    auto p = needs_.pointer ? needs_.pointer->location() : base::Point{0, 0};
    // Movement of up to 2 on both axes is ignored. The stored location is not updated here, so
    // slow movement adds up until it passes the limit.
    if (std::abs(p.x - lastMouseLocation_.x) <= kMoveThreshold && std::abs(p.y - lastMouseLocation_.y) <= kMoveThreshold)
        return;
    lastMouseLocation_ = p;
    hovered_ = index;
    if (view_ && visible_) view_->showSelection(selected_, hovered_, counter_);
    if (onHover) onHover(index);
}

void SwitcherPanel::cellClicked(int index) {
    if (onClick) onClick(index);
}

void SwitcherPanel::requestPictures(int firstRow, int lastRow) {
    if (!thumbnails_ || asked_.empty()) return;
    int columns = std::max(columns_, 1);
    int count = static_cast<int>(asked_.size());
    std::vector<WindowItem> wanted;
    std::vector<int> indexes;
    for (int i = firstRow * columns; i < std::min(count, (lastRow + 1) * columns); ++i) {
        if (asked_[static_cast<std::size_t>(i)]) continue;
        // Marked before the capture starts, so a later selection in the same rows does not ask for
        // the same picture again.
        asked_[static_cast<std::size_t>(i)] = true;
        wanted.push_back(items_[static_cast<std::size_t>(i)]);
        indexes.push_back(i);
    }
    if (wanted.empty()) return;
    auto generation = captureID_;
    std::weak_ptr<int> alive = alive_;
    // The callback wants to check its own task, which exists only once capture() has returned, so
    // the two share this holder. It is weak so that the callback does not keep its task alive. A
    // picture delivered before the holder is filled skips the cancel check.
    auto holder = std::make_shared<std::weak_ptr<CaptureTask>>();
    auto task = thumbnails_->capture(
        wanted, [this, alive, generation, holder, indexes](int at, std::shared_ptr<const Image> image) {
            // The alive_ check must come first: captureID_ is a member and cannot be read once the
            // panel is gone.
            if (alive.expired() || generation != captureID_) return;
            auto t = holder->lock();
            if (t && t->isCancelled()) return;
            if (at < 0 || at >= static_cast<int>(indexes.size())) return;
            // The callback counts within this request, not within the panel. If cells 8 to 15 were
            // asked for, position 2 is cell 10.
            int index = indexes[static_cast<std::size_t>(at)];
            if (!content_.geometry.grid || index >= static_cast<int>(content_.labels.size())) return;
            delivered_[index] = image;
            if (view_) view_->showThumbnail(index, image);
        });
    *holder = task;
    captures_.push_back(std::move(task));
}

// Also runs for a session whose panel was not shown yet, and for show() with no items. The state
// is cleared either way, but the view is told only if the panel was visible.
void SwitcherPanel::hide() {
    for (auto& c : captures_) c->cancel();
    captures_.clear();
    items_.clear();
    asked_.clear();
    ++captureID_;
    lastMouseLocation_ = {0, 0};
    bool wasVisible = visible_;
    visible_ = false;
    content_.labels.clear();
    content_.thumbnails.clear();
    delivered_.clear();
    hovered_.reset();
    if (view_ && wasVisible) view_->orderOut();
}

}  // namespace switcher
