#pragma once
// The program's visible frame in Qt: the main menu's actions and the tray icon.
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace app::ui {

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

private:
    Actions actions_;
    std::unique_ptr<QMenu> mainMenu_;
    std::unique_ptr<QMenu> trayMenu_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace app::ui
