#include "app/ui/TrayShell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QCursor>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/Log.h"
#include "settings/ui/PlainText.h"

namespace app::ui {

namespace {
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

namespace {
// The tray icon's shapes in a 44 by 36 box: a rounded square with a lightning stroke.
constexpr double kTrayBoxLeft = 5, kTrayBoxTop = 1, kTrayBoxRight = 39, kTrayBoxBottom = 35, kTrayBoxRadius = 8;

bool inTrayBox(double x, double y) {
    if (x < kTrayBoxLeft || x > kTrayBoxRight || y < kTrayBoxTop || y > kTrayBoxBottom) return false;
    double cx = std::clamp(x, kTrayBoxLeft + kTrayBoxRadius, kTrayBoxRight - kTrayBoxRadius);
    double cy = std::clamp(y, kTrayBoxTop + kTrayBoxRadius, kTrayBoxBottom - kTrayBoxRadius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= kTrayBoxRadius * kTrayBoxRadius;
}

bool inTrayBolt(double x, double y) {
    // Drawn in a 64 box whose square spans 4..60, mapped onto the rounded square.
    static constexpr std::array<std::pair<double, double>, 6> kBolt{
        {{36, 10}, {18, 36}, {31, 36}, {27, 54}, {46, 27}, {33, 27}}};
    auto mapped = [](std::pair<double, double> p) {
        return std::pair<double, double>(kTrayBoxLeft + (p.first - 4) * 34 / 56, kTrayBoxTop + (p.second - 4) * 34 / 56);
    };
    bool inside = false;
    for (std::size_t i = 0; i < kBolt.size(); ++i) {
        auto [xa, ya] = mapped(kBolt[i]);
        auto [xb, yb] = mapped(kBolt[(i + 1) % kBolt.size()]);
        if ((ya > y) != (yb > y) && x < xa + (y - ya) * (xb - xa) / (yb - ya)) inside = !inside;
    }
    return inside;
}

// The icon at `scale` (1: 22 by 18, 2: the doubled drawing for dense screens), drawn pixel by
// pixel with 4 by 4 samples each: no image file is read, so no image format plugin loads.
QPixmap drawTrayIcon(int scale, QColor colour) {
    constexpr int kSamples = 4;
    QImage image(22 * scale, 18 * scale, QImage::Format_ARGB32);
    for (int py = 0; py < image.height(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = 0; px < image.width(); ++px) {
            int box = 0, bolt = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    double x = (px + (sx + 0.5) / kSamples) * 2 / scale;
                    double y = (py + (sy + 0.5) / kSamples) * 2 / scale;
                    if (!inTrayBox(x, y)) continue;
                    ++box;
                    bolt += inTrayBolt(x, y) ? 1 : 0;
                }
            double white = box ? double(bolt) / box : 0;
            auto mix = [white](int c) { return int(std::lround(c * (1 - white) + 255 * white)); };
            row[px] = qRgba(mix(colour.red()), mix(colour.green()), mix(colour.blue()),
                            int(std::lround(255.0 * box / (kSamples * kSamples))));
        }
    }
    return QPixmap::fromImage(image);
}
}  // namespace

QIcon loadTrayIcon(const QString& name, bool active) {
    // Blue while idle, amber while Keep Awake holds the computer awake.
    std::optional<QColor> colour;
    if (name == QStringLiteral("MenuBarVesk")) colour = QColor(0x2D, 0x6C, 0xDF);
    if (name == QStringLiteral("MenuBarVeskActive")) colour = QColor(0xE0, 0x8A, 0x00);
    if (colour) {
        QIcon icon;
        for (int scale : {1, 2}) icon.addPixmap(drawTrayIcon(scale, *colour));
        return icon;
    }
    auto themed = QIcon::fromTheme(active ? QStringLiteral("media-record") : QStringLiteral("view-list-details"));
    if (!themed.isNull()) return themed;
    // The tray always has an image, even an empty one.
    QPixmap empty(18, 18);
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

TrayShell::TrayShell(Actions actions) : actions_(std::move(actions)) {
    customIcons_ = std::make_unique<CustomIconCache<QPixmap>>(
        [](const std::string& path) -> std::optional<QPixmap> {
            QPixmap image(QString::fromStdString(path));
            if (image.isNull()) return std::nullopt;
            return image;
        },
        [](const QPixmap& image) { return std::pair<double, double>(image.width(), image.height()); },
        [](const QPixmap& image, IconSize size) {
            return image.scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
}

TrayShell::~TrayShell() {
    delete popover_.data();
    delete tray_;
}

void TrayShell::setStatusMenu(StatusMenu* menu, Routing routing) {
    statusMenu_ = menu;
    routing_ = std::move(routing);
    updateIcon();
}

void TrayShell::updateIcon() {
    if (!tray_ || !statusMenu_) return;
    auto icon = statusMenu_->icon();
    std::optional<QPixmap> custom;
    if (icon.active) custom = customIcons_->icon(icon.customPath);
    tray_->setIcon(custom ? QIcon(*custom) : resourceIcon(icon.active));
    // The tooltip is what the tray says of the icon: its description, then the end time.
    tray_->setToolTip((icon.active ? QStringLiteral("Brisklet (Keep Awake active)") : QStringLiteral("Brisklet")) +
                      QString::fromStdString(icon.title));
    tray_->setVisible(icon.visible);
}

const QIcon& TrayShell::resourceIcon(bool active) {
    auto& icon = active ? activeIcon_ : idleIcon_;
    if (!icon) icon = loadTrayIcon(active ? QStringLiteral("MenuBarVeskActive") : QStringLiteral("MenuBarVesk"), active);
    return *icon;
}

void TrayShell::rebuildMenu(QMenu* menu) {
    if (!statusMenu_) return;
    menu->clear();
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* into, const std::vector<MenuItem>& items) {
        for (auto& item : items) {
            auto title = settings::ui::literalTitle(item.title);
            switch (item.kind) {
                case MenuItem::Kind::separator: into->addSeparator(); break;
                case MenuItem::Kind::info: into->addAction(title)->setEnabled(false); break;
                case MenuItem::Kind::submenu: fill(into->addMenu(title), item.items); break;
                case MenuItem::Kind::action: {
                    auto* a = into->addAction(title);
                    if (!item.icon.empty()) a->setIcon(QIcon::fromTheme(QString::fromStdString(item.icon)));
                    if (item.checked) {
                        a->setCheckable(true);
                        a->setChecked(*item.checked);
                    }
                    if (!item.key.empty()) {
                        a->setShortcut(QKeySequence(QString::fromStdString(item.key)));
                        a->setShortcutVisibleInContextMenu(true);
                    }
                    // The menu is torn down at its next opening; the action runs after it closed.
                    QObject::connect(a, &QAction::triggered, a, [run = item.run] {
                        if (run) QTimer::singleShot(0, [run] { run(); });
                    });
                    break;
                }
            }
        }
    };
    fill(menu, statusMenu_->build());
}

void TrayShell::click(TrayClick kind) {
    bool divider = routing_.dividerEnabled && routing_.dividerEnabled();
    switch (routeTrayClick(kind, divider, static_cast<bool>(routing_.popoverContent))) {
        case TrayRoute::openDivider:
            if (popover_) popover_->close();
            if (routing_.openDivider) routing_.openDivider();
            break;
        case TrayRoute::showMenu:
            if (popover_) popover_->close();
            if (trayMenu_) trayMenu_->popup(tray_ && tray_->geometry().isValid() ? tray_->geometry().bottomLeft() : QCursor::pos());
            break;
        case TrayRoute::togglePopover: togglePopover(); break;
    }
}

void TrayShell::togglePopover() {
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    showPopover();
}

void TrayShell::showPopover() {
    if (popover_ && popover_->isVisible()) {
        popover_->activateWindow();
        return;
    }
    // The content may be the hidden popover of an earlier opening, drawn afresh; anything
    // else there was goes now: one popover at most.
    auto* content = routing_.popoverContent ? routing_.popoverContent() : nullptr;
    if (content != popover_.data()) delete popover_.data();
    if (!content) return;
    if (content != popover_.data()) {
        // A frameless window that closes when the user clicks elsewhere; closing hides it
        // for the next opening.
        content->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        popover_ = content;
    }
    content->adjustSize();
    // Reading where a docked icon is asks the X server and waits for its answer: the click's
    // path uses the place read at an earlier opening, and reads it afresh once the popover
    // is on its way to the screen; an icon that moved meanwhile takes the popover along.
    bool known = iconGeometry_.has_value();
    QRect icon = known ? *iconGeometry_ : readIconGeometry();
    auto* screen = placePopover(content, icon);
    content->show();
    if (known)
        QTimer::singleShot(0, content, [this, content, icon] {
            auto now = readIconGeometry();
            if (now != icon && content->isVisible()) placePopover(content, now);
        });
    // A popover on a screen that goes away closes with it.
    QObject::disconnect(screenGone_);
    if (screen) screenGone_ = QObject::connect(screen, &QObject::destroyed, content, [content] { content->close(); });
}

QRect TrayShell::readIconGeometry() {
    iconGeometry_ = tray_ ? tray_->geometry() : QRect();
    return *iconGeometry_;
}

QScreen* TrayShell::placePopover(QWidget* content, QRect icon) {
    // Many tray hosts report an empty geometry (0,0,0,0): the pointer, which just clicked the
    // icon, stands in for it.
    if (icon.isEmpty()) icon = QRect(QCursor::pos(), QSize(1, 1));
    auto* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    auto [x, y] = popoverOrigin({icon.x(), icon.y(), icon.width(), icon.height()}, content->width(), content->height(),
                                {area.x(), area.y(), area.width(), area.height()});
    content->move(x, y);
    return screen;
}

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
    trayMenu_->setObjectName(QStringLiteral("StatusMenu"));
    QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, trayMenu_.get(), [this] { rebuildMenu(trayMenu_.get()); });
    addItem(trayMenu_.get(), QStringLiteral("Settings…"), {}, actions_.openSettings);
    trayMenu_->addSeparator();
    addItem(trayMenu_.get(), QStringLiteral("Quit Brisklet"), {}, actions_.quit);

    tray_ = new QSystemTrayIcon(resourceIcon(false));
    tray_->setToolTip(QStringLiteral("Brisklet"));
    tray_->setContextMenu(trayMenu_.get());
    QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::MiddleClick) return click(TrayClick::middle);
        if (reason != QSystemTrayIcon::Trigger) return;
        // The modifiers the press on the icon carried: asking the X server for them would
        // wait for its answer on the click's path.
        auto mods = QGuiApplication::keyboardModifiers();
        click(mods & Qt::AltModifier ? TrayClick::alt : mods & Qt::ControlModifier ? TrayClick::ctrl : TrayClick::plain);
    });
    updateIcon();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        base::log("no system tray on this desktop; Brisklet runs without its tray icon");
    tray_->show();
}

}  // namespace app::ui
