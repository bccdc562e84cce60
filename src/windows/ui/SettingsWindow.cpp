/*
 * Shows a settings window with a page list beside the chosen page, and keeps the registry that
 * supplies both. The host owns the pages and their build functions; the window only refers to
 * them, so it must be gone before they are. Page changes and refreshes end in displayPage(), which
 * throws away the sidebar and content and builds new ones. rebuildSoon() puts that off until the
 * current event is done, for callers inside the widgets being replaced. A closing window reports
 * its position to the host, which opens the next one there.
 */
#include "windows/ui/SettingsWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace windows::ui {

SettingsWindow::SettingsWindow(const SettingsPages& pages, const std::map<std::string, PageBuild>& builds)
    : pages_(pages), builds_(builds), page_(pages.firstPage()) {
    setWindowTitle(QStringLiteral("Brisklet Settings"));
    setObjectName(QStringLiteral("LarkspinSettings"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_DeleteOnClose);
    // Left empty here; displayPage() fills it, and its cast relies on this being a QHBoxLayout.
    new QHBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    // Ctrl+1… and Ctrl+W work wherever the focus is inside the window.
    for (int n = 1; n <= 9; ++n) {
        // Digit keys have consecutive codes, so n = 3 gives Ctrl+3. windowKey() decides which page
        // that is, and an answer other than a page is ignored.
        auto* s = new QShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + n)), this);
        connect(s, &QShortcut::activated, this, [this, n] {
            auto key = windowKey(pages_, true, false, std::to_string(n));
            if (key.kind == WindowKey::Kind::page) displayPage(key.page);
        });
    }
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::rebuildSoon() {
    // Several requests within one event lead to a single rebuild.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a request made while the page is being built queues
        // another pass. page_ is read only now, so a page change since the request is respected.
        rebuildQueued_ = false;
        displayPage(page_);
    });
}

void SettingsWindow::displayPage(const std::string& id) {
    if (pages_.find(id)) page_ = id;
    QString focused;
    if (auto* f = QApplication::focusWidget(); f && isAncestorOf(f)) focused = f->objectName();

    auto* root = static_cast<QHBoxLayout*>(layout());
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget goes later because this may run from a click on a button in the old sidebar.
    while (auto* item = root->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }

    auto* sidebarWidget = new QWidget;
    sidebarWidget->setObjectName(QStringLiteral("Sidebar"));
    sidebarWidget->setFixedWidth(kSidebarWidth);
    sidebarWidget->setAutoFillBackground(true);
    auto* sidebar = new QVBoxLayout(sidebarWidget);
    sidebar->setContentsMargins(10, 18, 10, 12);
    sidebar->setSpacing(5);
    buildSidebar(sidebar);
    root->addWidget(sidebarWidget);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("Page:") + QString::fromStdString(page_));
    // A control on the page may report a change from its own handler, hence the delayed rebuild.
    // The QPointer turns a call after the window's end into nothing.
    PageBuilder builder(content, [window = QPointer<SettingsWindow>(this)] {
        if (window) window->rebuildSoon();
    });
    // A page without a build function, or with an empty one, gets no rows; calling an empty
    // function would throw.
    if (auto it = builds_.find(page_); it != builds_.end() && it->second) it->second(builder);
    // Relies on the builder having given content a vertical layout. The stretch keeps a short
    // page's rows at the top.
    static_cast<QVBoxLayout*>(content->layout())->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    if (!focused.isEmpty())
        if (auto* again = findChild<QWidget*>(focused); again && again->isVisibleTo(this)) again->setFocus();
}

void SettingsWindow::buildSidebar(QVBoxLayout* sidebar) {
    int row = 0;
    for (auto& p : pages_.pages()) {
        ++row;
        auto* b = new QPushButton(QIcon::fromTheme(QString::fromStdString(p.icon)), QString::fromStdString(p.title));
        b->setObjectName(QString::fromStdString(p.title));
        b->setFlat(true);
        b->setCheckable(true);
        b->setChecked(p.id == page_);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("text-align: left; padding: 7px;"));
        QFont f = b->font();
        f.setWeight(p.id == page_ ? QFont::DemiBold : QFont::Normal);
        b->setFont(f);
        b->setToolTip(QString::fromStdString(p.title) + QStringLiteral(" (Ctrl+%1)").arg(row));
        // The id is copied, so the handler doesn't depend on the page entry staying in the
        // registry.
        connect(b, &QPushButton::clicked, this, [this, id = p.id] { displayPage(id); });
        sidebar->addWidget(b);
    }
    sidebar->addStretch(1);

    auto line = status ? status() : SidebarStatus{};
    auto* statusLabel = new QLabel((line.warning ? QStringLiteral("⚠ ") : QString()) + line.text);
    statusLabel->setObjectName(QStringLiteral("ShortcutStatus"));
    statusLabel->setWordWrap(true);
    sidebar->addWidget(statusLabel);
}

bool SettingsWindow::event(QEvent* e) {
    // Returning to the window shows state changed elsewhere.
    if (e->type() == QEvent::WindowActivate) rebuildSoon();
    return QWidget::event(e);
}

void SettingsWindow::keyPressEvent(QKeyEvent* e) {
    if (!handleKey(e)) QWidget::keyPressEvent(e);
}

bool SettingsWindow::handleKey(QKeyEvent* e) {
    // The keypad flag is dropped so that Ctrl with a keypad digit counts as plain Ctrl. A further
    // modifier, as in Ctrl+Shift+3, makes the comparison below fail.
    auto mods = e->modifiers() & ~Qt::KeypadModifier;
    auto key = windowKey(pages_, mods == Qt::ControlModifier, e->key() == Qt::Key_Escape && mods == Qt::NoModifier,
                         e->text().isEmpty() ? QKeySequence(e->key()).toString().toStdString() : e->text().toStdString());
    if (key.kind == WindowKey::Kind::close) {
        close();
        return true;
    }
    if (key.kind == WindowKey::Kind::page) {
        displayPage(key.page);
        return true;
    }
    return false;
}

void SettingsWindow::closeEvent(QCloseEvent* e) {
    // Runs while the window still exists, so the host can read its position.
    if (onClosed) onClosed();
    QWidget::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------

SettingsWindowHost::SettingsWindowHost() = default;

// The window has no parent to delete it, and it must go before pages_ and builds_, which it refers
// to.
SettingsWindowHost::~SettingsWindowHost() {
    if (window_) delete window_.data();
}

void SettingsWindowHost::addPage(PageInfo info, PageBuild build) {
    // info.id has to be read before info is moved from on the next line.
    builds_[info.id] = std::move(build);
    pages_.add(std::move(info));
    refresh();
}

void SettingsWindowHost::removePage(const std::string& id) {
    pages_.remove(id);
    builds_.erase(id);
    refresh();
}

SettingsWindow* SettingsWindowHost::open(std::optional<std::string> page) {
    if (!window_) {
        window_ = new SettingsWindow(pages_, builds_);
        // Set before displayPage(), which reads the status for the sidebar. The host's function is
        // looked up at each build, so one set later still takes effect.
        window_->status = [this] { return status ? status() : SidebarStatus{}; };
        QPointer<SettingsWindow> opened = window_;
        window_->onClosed = [this, opened] {
            if (opened) lastPosition_ = opened->pos();
        };
        if (lastPosition_) {
            window_->move(*lastPosition_);
        } else if (auto* screen = QGuiApplication::primaryScreen()) {
            // Half the window is 362 by 270, so on a free area of 1920 by 1080 from the origin,
            // with its centre at (959, 539), the window goes to (597, 269).
            window_->move(screen->availableGeometry().center() -
                          QPoint(SettingsWindow::kWidth / 2, SettingsWindow::kHeight / 2));
        }
        window_->displayPage(page.value_or(pages_.firstPage()));
    } else if (page) {
        window_->displayPage(*page);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

void SettingsWindowHost::refresh() {
    if (window_) window_->displayPage(window_->page());
}

}  // namespace windows::ui
