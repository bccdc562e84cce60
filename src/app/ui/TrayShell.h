#pragma once
// The program's visible frame in Qt: the main menu's actions and the tray icon.
#include <QObject>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/StatusMenu.h"

class QAction;
class QMenu;
class QScreen;
class QSystemTrayIcon;

namespace app::ui {

// The program's tray icon NAME ("MenuBarVesk" idle, "MenuBarVeskActive" awake), 22 by 18
// with a doubled drawing for dense screens, drawn in code; any other name falls back to a
// theme icon, then to an empty image.
QIcon loadTrayIcon(const QString& name, bool active);

class TrayShell : public QObject {
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> quit;
    };
    explicit TrayShell(Actions actions);
    ~TrayShell() override;

    // The application, Edit and Window menus. On Linux a tray program has no menu bar to put
    // them in, so the tray menu repeats Settings… and Quit.
    void installMainMenu();
    // Puts the icon into the tray; logs one line when the desktop has no tray.
    void createStatusItem();

    QMenu* mainMenu() const { return mainMenu_.get(); }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* trayMenu() const { return trayMenu_.get(); }

    // The menu and icon from here on follow `menu`; the tray menu is rebuilt at every opening.
    struct Routing {
        std::function<bool()> dividerEnabled;
        std::function<void()> openDivider;
        // The popover's content: a new widget, or the one it gave before (hidden since its
        // close), drawn afresh. None: a plain click opens the menu.
        std::function<QWidget*()> popoverContent;
    };
    void setStatusMenu(StatusMenu* menu, Routing routing);
    // Redraws the icon, its visibility and its tooltip title.
    void updateIcon();
    // Fills `menu` with the status menu's items as they read now.
    void rebuildMenu(QMenu* menu);
    void click(TrayClick click);
    // Opens the popover, or leaves an open one as it is.
    void showPopover();
    // Deletes the popover at once, open, closing or hidden.
    void closePopoverNow() { delete popover_.data(); }
    // The open popover, or none (a hidden one kept for the next opening is none).
    QWidget* popover() const { return popover_ && popover_->isVisible() ? popover_.data() : nullptr; }

private:
    void togglePopover();
    // The docked icon's place as the tray host reports it (a round trip), kept for the next opening.
    QRect readIconGeometry();
    // Moves the popover under (or above) the icon, inside the screen it is on; that screen.
    QScreen* placePopover(QWidget* content, QRect icon);
    // The idle or active resource icon, read once.
    const QIcon& resourceIcon(bool active);

    Actions actions_;
    StatusMenu* statusMenu_ = nullptr;
    Routing routing_;
    QPointer<QWidget> popover_;
    QMetaObject::Connection screenGone_;
    std::optional<QRect> iconGeometry_;
    std::unique_ptr<CustomIconCache<QPixmap>> customIcons_;
    std::optional<QIcon> idleIcon_, activeIcon_;
    std::unique_ptr<QMenu> mainMenu_;
    std::unique_ptr<QMenu> trayMenu_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace app::ui
