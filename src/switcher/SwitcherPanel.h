#pragma once
#include <algorithm>
// The switcher's panel as a model: which view (list or grid of thumbnails), its geometry
// on the screen under the pointer, the cells' texts, the selection, the hover filter, the
// footer counter and the thumbnail generation. A view (Qt, in ui/) draws what it says.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Geometry.h"
#include "platform/AppIcons.h"
#include "platform/PointerWatch.h"
#include "platform/Screens.h"
#include "platform/WindowCapture.h"
#include "switcher/Thumbnails.h"
#include "switcher/WindowItem.h"

namespace switcher {

// The display data of one entry.
struct WindowLabel {
    std::string title;  // as the entry carries it
    std::string name;   // the application's name, "" when it has none
    std::string bundleId;  // for the view's icon lookup
    std::optional<std::string> state;
    // The application's icon as the desktop gives it; without one the view looks the
    // identifier up in the icon theme.
    std::shared_ptr<const Image> icon;

    static WindowLabel of(const WindowItem& item);
    std::string displayTitle() const;
    std::string detail() const;
};

struct PanelGeometry {
    bool grid = false;
    double cellWidth = 0, cellHeight = 0;
    int columns = 1, rows = 0;
    double contentHeight = 0, scrollHeight = 0, footerHeight = 0;
    bool footerShown = false;
    base::Rect frame;       // global, top-left
    base::Rect scrollFrame;  // inside the panel, top-left
    bool hintsVisible = false;
    base::Rect hintsFrame, badgeFrame;  // inside the panel, top-left

    // The frame of cell `index` inside the scrolled content, top-left.
    base::Rect cellFrame(int index) const;
};

// The layout for `count` entries on a screen whose visible frame is `visible`.
PanelGeometry panelGeometry(int count, const base::Rect& visible, bool grid, bool needsPermission);

inline constexpr const char* kKeyHints = "Tab Next   M Minimize   W Close   Q Quit";
inline constexpr const char* kThumbnailPermissionNote = "Live thumbnails need the X server's Composite extension";

struct PanelContent {
    PanelGeometry geometry;
    std::vector<WindowLabel> labels;
    // In grid view: the last known picture of each entry's window, when cached.
    std::vector<std::shared_ptr<const Image>> thumbnails;
    bool needsThumbnailPermission = false;
};

// What a view of the panel does; the model calls it on the main thread.
class PanelView {
public:
    virtual ~PanelView() = default;
    // Builds every cell anew and shows the panel, fading in when it was hidden.
    virtual void present(const PanelContent& content, bool fadeIn) = 0;
    virtual void showSelection(int selected, std::optional<int> hovered, const std::string& counter) = 0;
    virtual void showThumbnail(int index, const std::shared_ptr<const Image>& image) = 0;
    virtual void orderOut() = 0;
};

class SwitcherPanel {
public:
    // The platform interfaces the panel uses.
    struct Needs {
        platform::Screens& screens;
        // Absent: the panel shows on the first screen and the pointer never moves the highlight.
        platform::PointerWatch* pointer = nullptr;
        // Absent: window pictures are never allowed, so the list shows in place of the grid.
        platform::WindowCapture* capture = nullptr;
        // Absent: the view finds icons in the theme by the application's identifier.
        platform::AppIcons* appIcons = nullptr;
    };

    // `thumbnails` absent: the grid shows no pictures.
    SwitcherPanel(base::Defaults& defaults, Needs needs, Thumbnails* thumbnails);

    void setView(PanelView* view) { view_ = view; }

    void show(const std::vector<WindowItem>& items, int selected);
    void select(int index, bool fromKeyboard);
    void hide();
    int columns() const { return columns_; }
    bool isVisible() const { return visible_; }
    base::Rect frame() const { return content_.geometry.frame; }

    std::function<void(int)> onClick;
    std::function<void(int)> onHover;

    // From the view: a mouse down on cell `index`; the pointer moved inside cell `index`.
    void cellClicked(int index);
    void pointerMovedInCell(int index);

    static std::optional<std::size_t> screenIndex(base::Point point, const std::vector<base::Rect>& frames);

    // What the view shows, for tests and the benchmark.
    const PanelContent& content() const { return content_; }
    int selected() const { return selected_; }
    std::optional<int> hovered() const { return hovered_; }
    const std::string& counterText() const { return counter_; }
    bool counterVisible() const { return visible_ && content_.geometry.footerShown; }
    // The pictures delivered during the current show, by entry index.
    const std::map<int, std::shared_ptr<const Image>>& delivered() const { return delivered_; }
    std::uint64_t captureGeneration() const { return captureID_; }

    // The entries whose pictures were asked for during the current show.
    std::size_t picturesAsked() const { return static_cast<std::size_t>(std::count(asked_.begin(), asked_.end(), true)); }

private:
    // Asks for the pictures of the cells in rows `firstRow` to `lastRow` not asked for yet. Only
    // cells the panel shows are pictured: the rest follow as the selection scrolls to them.
    void requestPictures(int firstRow, int lastRow);
    int visibleRows() const;
    std::shared_ptr<const Image> iconOf(const WindowItem& item) const;
    void updateCounter();
    void resetHoverFilter();

    base::Defaults& defaults_;
    Needs needs_;
    Thumbnails* thumbnails_;
    PanelView* view_ = nullptr;
    bool visible_ = false;
    int columns_ = 1;
    PanelContent content_;
    int selected_ = 0;
    std::optional<int> hovered_;
    std::string counter_;
    std::vector<std::shared_ptr<CaptureTask>> captures_;
    std::uint64_t captureID_ = 0;
    std::vector<WindowItem> items_;
    std::vector<bool> asked_;
    base::Point lastMouseLocation_{0, 0};
    static constexpr double kMoveThreshold = 2;
    std::map<int, std::shared_ptr<const Image>> delivered_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace switcher
