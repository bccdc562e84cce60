#pragma once
// The settings window: a sidebar of pages on the left and the rows of the chosen page on the
// right. Nothing in it is bound to a setting: a page is built afresh from its owners' live
// state each time it is shown or anything on it changes, and keyboard focus returns to the
// control with the same row label.
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/ui/PageBuilder.h"
#include "windows/SettingsPages.h"

class QVBoxLayout;

namespace windows::ui {

class SettingsWindow;

// The pages' row builders live with the settings' views, where every subsystem's page reaches them.
using PageBuilder = settings::ui::PageBuilder;

using PageBuild = std::function<void(PageBuilder&)>;

// The sidebar's status line.
struct SidebarStatus {
    QString text;
    bool warning = false;
};

class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 724;
    static constexpr int kHeight = 540;
    static constexpr int kSidebarWidth = 182;

    SettingsWindow(const SettingsPages& pages, const std::map<std::string, PageBuild>& builds);

    // Rebuilds the window on a page (an unknown page keeps the shown one).
    void displayPage(const std::string& id);
    const std::string& page() const { return page_; }
    // A rebuild of the shown page after the current event.
    void rebuildSoon();

    std::function<SidebarStatus()> status;
    std::function<void()> onClosed;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSidebar(QVBoxLayout* sidebar);
    bool handleKey(QKeyEvent* event);

    const SettingsPages& pages_;
    const std::map<std::string, PageBuild>& builds_;
    std::string page_;
    bool rebuildQueued_ = false;
};

// The registry of pages and the one window, which exists while it is open.
class SettingsWindowHost {
public:
    SettingsWindowHost();
    ~SettingsWindowHost();

    // Adds a page (or replaces the page with the same identifier).
    void addPage(PageInfo info, PageBuild build);
    void removePage(const std::string& id);
    const SettingsPages& pages() const { return pages_; }

    // Opens the window on `page`, or on the page it shows (a new window: the first page),
    // and brings it to the front.
    SettingsWindow* open(std::optional<std::string> page = std::nullopt);
    bool isOpen() const { return window_ != nullptr; }
    SettingsWindow* window() const { return window_; }
    // An open window shows state changed elsewhere.
    void refresh();

    std::function<SidebarStatus()> status;

private:
    SettingsPages pages_;
    std::map<std::string, PageBuild> builds_;
    QPointer<SettingsWindow> window_;
    // Where the last window was when it closed: the next one opens there, not wherever the
    // pointer (on the tray icon) happens to be.
    std::optional<QPoint> lastPosition_;
};

}  // namespace windows::ui
