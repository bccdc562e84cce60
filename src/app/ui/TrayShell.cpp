#include "app/ui/TrayShell.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "base/Log.h"

namespace app::ui {

namespace {
// Drawn rather than shipped, so the icon needs no resource files: a rounded square with a
// lightning stroke, readable at tray sizes.
QIcon trayIconImage() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2d, 0x6c, 0xdf));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 4, 56, 56, 14, 14);
    p.setBrush(Qt::white);
    const QPointF bolt[] = {{36, 10}, {18, 36}, {31, 36}, {27, 54}, {46, 27}, {33, 27}};
    p.drawPolygon(bolt, 6);
    return QIcon(pixmap);
}

QAction* addItem(QMenu* menu, const QString& title, QKeySequence key, std::function<void()> action) {
    auto* item = menu->addAction(title);
    if (!key.isEmpty()) {
        item->setShortcut(key);
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (action) QObject::connect(item, &QAction::triggered, item, std::move(action));
    return item;
}

// Edit and window actions go to whatever widget has the focus, as a first responder would.
std::function<void()> toFocus(const char* slot) {
    return [slot] {
        if (auto* w = QApplication::focusWidget()) QMetaObject::invokeMethod(w, slot);
    };
}
}  // namespace

TrayShell::TrayShell(Actions actions) : actions_(std::move(actions)) {}

TrayShell::~TrayShell() { delete tray_; }

void TrayShell::installMainMenu() {
    mainMenu_ = std::make_unique<QMenu>();
    auto* appMenu = mainMenu_->addMenu(QStringLiteral("Brisklet"));
    addItem(appMenu, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), actions_.openSettings);
    appMenu->addSeparator();
    addItem(appMenu, QStringLiteral("Quit Brisklet"), QKeySequence(Qt::CTRL | Qt::Key_Q), actions_.quit);

    auto* edit = mainMenu_->addMenu(QStringLiteral("Edit"));
    addItem(edit, QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), toFocus("undo"));
    addItem(edit, QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), toFocus("redo"));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), toFocus("cut"));
    addItem(edit, QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), toFocus("copy"));
    addItem(edit, QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), toFocus("paste"));
    addItem(edit, QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), toFocus("selectAll"));

    auto* window = mainMenu_->addMenu(QStringLiteral("Window"));
    addItem(window, QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), [] {
        if (auto* w = QApplication::activeWindow()) w->showMinimized();
    });
    addItem(window, QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_W), [] {
        if (auto* w = QApplication::activeWindow()) w->close();
    });
}

void TrayShell::createStatusItem() {
    trayMenu_ = std::make_unique<QMenu>();
    addItem(trayMenu_.get(), QStringLiteral("Settings…"), {}, actions_.openSettings);
    trayMenu_->addSeparator();
    addItem(trayMenu_.get(), QStringLiteral("Quit Brisklet"), {}, actions_.quit);

    tray_ = new QSystemTrayIcon(trayIconImage());
    tray_->setToolTip(QStringLiteral("Brisklet"));
    tray_->setContextMenu(trayMenu_.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        base::log("no system tray on this desktop; Brisklet runs without its tray icon");
    tray_->show();
}

}  // namespace app::ui
