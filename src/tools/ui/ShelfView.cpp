/*
 * Shows the files of a FileShelf in a panel and moves files on and off it by drag, paste, dialog,
 * menu and keyboard. User actions call the shelf; its observer callback runs ShelfView::refresh,
 * which redraws the widgets and builds the rows anew. Each row carries its path as raw bytes, and
 * that is the only link from a row back to the shelf. Drags of rows and of the drag-all handle
 * both go through dragFilesOut, which reports the outcome to the shelf. ShelfPanelHost owns the
 * window and detaches the view on dismissal, before the window is deleted.
 */
#include "tools/ui/ShelfView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <map>

#include "settings/ui/ToolPanel.h"

namespace tools::ui {

namespace {

constexpr std::size_t kIconCacheLimit = 256;
constexpr const char* kUriList = "text/uri-list";

// Asks about the path itself without following a link, so a symlink whose target is gone still
// counts as present. An error while looking counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec)) && !ec;
}

// For display and for Qt calls that want text. The shelf itself is always addressed with the
// original bytes.
QString fromBytes(const std::string& s) { return QString::fromLocal8Bit(s.data(), qsizetype(s.size())); }

// One icon lookup per path; emptied whole when it grows past its limit.
QIcon iconFor(const std::string& path) {
    static std::map<std::string, QIcon> cache;
    if (auto it = cache.find(path); it != cache.end()) return it->second;
    static QFileIconProvider provider;
    QIcon icon = provider.icon(QFileInfo(fromBytes(path)));
    // The size is tested before the insert, so the cache holds at most 257 icons; the next new
    // path empties it and leaves one. The icon is already a local copy, so clearing does not
    // affect the result.
    if (cache.size() > kIconCacheLimit) cache.clear();
    cache.emplace(path, icon);
    return icon;
}

// Only 1 stays singular: 0 gives "0 items", 1 gives "1 item", 3 gives "3 items".
QString plural(std::size_t n, const QString& word) {
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// Reads back the bytes refresh stored under UserRole. The visible text can't serve as a key, since
// it is split over two lines and may carry the missing mark.
std::string pathOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toByteArray().toStdString(); }

// The preferred operation a drop takes: copy, else move, else link.
std::optional<Qt::DropAction> preferredAction(Qt::DropActions possible) {
    for (auto a : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (possible & a) return a;
    // None of the three is on offer, which makes the drag handlers refuse.
    return std::nullopt;
}

}  // namespace

// The caller owns the result until it hands it to a QDrag, which then takes ownership. Every URI,
// the last included, ends in CRLF as the uri-list format asks.
QMimeData* shelfMimeData(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QByteArray list;
    for (auto& p : paths) {
        list += QByteArray::fromStdString(uriOfPath(p));
        list += "\r\n";
    }
    data->setData(QString::fromLatin1(kUriList), list);
    return data;
}

// Checks the disk at the moment of the drag instead of relying on the shelf's missing marks, which
// may be older. With nothing left to drag it only sets a notice, and the shelf is never told that
// a drag began.
void dragFilesOut(FileShelf& shelf, const std::vector<std::string>& paths, QWidget* source) {
    std::vector<std::string> available;
    for (auto& p : paths)
        if (exists(p)) available.push_back(p);
    if (available.empty()) {
        shelf.setNotice(paths.size() == 1 ? "This file moved or is unavailable. Remove it from the shelf."
                                          : "All files on the shelf moved or are unavailable.");
        return;
    }
    // With 5 paths of which 2 are gone, this reads "Dragging 3 available files (skipped 2
    // missing)."
    if (auto skipped = paths.size() - available.size())
        shelf.setNotice("Dragging " + plural(available.size(), QStringLiteral("available file")).toStdString() +
                        " (skipped " + std::to_string(skipped) + " missing).");
    shelf.setDraggingOut(true);
    // Allocated on the heap without a delete here, because Qt disposes of a QDrag itself once the
    // drag is over.
    auto* drag = new QDrag(source);
    drag->setMimeData(shelfMimeData(available));
    drag->setPixmap(iconFor(available.front()).pixmap(32, 32));
    // The middle of the 32 by 32 pixmap, so the icon sits centred under the pointer.
    drag->setHotSpot(QPoint(16, 16));
    // Blocks until the drag ends while events are still handled, so the shelf may change
    // meanwhile; afterwards only the local list of available files is used. IgnoreAction means
    // that no target took the drop, and it is reported as a failed drag.
    auto action = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    shelf.handleDragCompleted(available, action != Qt::IgnoreAction);
}

ShelfList::ShelfList(FileShelf& shelf, QWidget* parent) : QListWidget(parent), shelf_(shelf) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    // The list takes no drops itself, so one made over the rows reaches ShelfView, which does
    // accept them.
    setDragDropMode(QAbstractItemView::DragOnly);
    setIconSize(QSize(22, 22));
    // Every row has the same two-line layout, so the view may measure one and reuse its size.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideMiddle);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Files on the shelf"));
}

// Replaces the base class's drag entirely, so the payload is the URI list rather than Qt's item
// data, and Qt removes no rows after a move. The paths are copied first because a notice set by
// dragFilesOut can trigger refresh, which deletes the items.
void ShelfList::startDrag(Qt::DropActions) {
    std::vector<std::string> paths;
    for (auto* item : selectedItems()) paths.push_back(pathOf(item));
    if (paths.empty()) return;
    dragFilesOut(shelf_, paths, this);
}

// A double click on empty space or on a file that is gone does nothing.
void ShelfList::mouseDoubleClickEvent(QMouseEvent* event) {
    auto* item = itemAt(event->position().toPoint());
    if (item && exists(pathOf(item))) QDesktopServices::openUrl(QUrl::fromLocalFile(fromBytes(pathOf(item))));
}

void ShelfList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // All paths are gathered before the first removal: a removal can trigger refresh, which
        // deletes the items that selectedItems returned.
        std::vector<std::string> paths;
        for (auto* item : selectedItems()) paths.push_back(pathOf(item));
        for (auto& p : paths) shelf_.remove(p);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void ShelfList::contextMenuEvent(QContextMenuEvent* event) {
    auto* item = itemAt(event->pos());
    if (!item) return;
    // The actions capture this copy and not the item, since the list may be rebuilt while the menu
    // is open.
    auto path = pathOf(item);
    bool present = exists(path);
    QMenu menu(this);
    auto* open = menu.addAction(QStringLiteral("Open"), this, [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(fromBytes(path)));
    });
    // Opening the file or its folder needs the file to be there; copying the path and removing the
    // row also work for a missing one.
    open->setEnabled(present);
    auto* show = menu.addAction(QStringLiteral("Show in Folder"), this, [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fromBytes(path)).absolutePath()));
    });
    show->setEnabled(present);
    menu.addAction(QStringLiteral("Copy Path"), this, [this, path] {
        QApplication::clipboard()->setText(fromBytes(path));
        shelf_.setNotice("Copied path to clipboard.");
    });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Remove from shelf"), this, [this, path] { shelf_.remove(path); });
    menu.exec(event->globalPos());
}

ShelfView::ShelfView(FileShelf& shelf, QWidget* parent) : QWidget(parent), shelf_(shelf) {
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    count_ = new QLabel(this);
    count_->setForegroundRole(QPalette::PlaceholderText);
    autoClear_ = new QToolButton(this);
    autoClear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button only flips the shelf's setting; its text and tooltip follow in refresh.
    connect(autoClear_, &QToolButton::clicked, this, [this] { shelf_.setAutoClear(!shelf_.autoClear()); });
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(autoClear_);
    column->addLayout(header);

    zone_ = new QWidget(this);
    zone_->setObjectName(QStringLiteral("shelfZone"));
    // Lets a plain QWidget paint the border that refresh sets through the style sheet.
    zone_->setAttribute(Qt::WA_StyledBackground);
    auto* zoneLayout = new QVBoxLayout(zone_);
    zoneLayout->setContentsMargins(5, 5, 5, 5);
    placeholder_ = new QLabel(QStringLiteral("<b>Drop files here</b><br>Drag files in, press Ctrl+V to paste copied "
                                             "files, or add them below."),
                              zone_);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setWordWrap(true);
    list_ = new ShelfList(shelf_, zone_);
    zoneLayout->addWidget(placeholder_);
    zoneLayout->addWidget(list_);
    column->addWidget(zone_, 1);

    notice_ = new QLabel(this);
    notice_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(notice_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* add = new QPushButton(QStringLiteral("Add files…"), this);
    connect(add, &QPushButton::clicked, this, [this] { shelf_.choose(); });
    removeMissing_ = new QPushButton(this);
    connect(removeMissing_, &QPushButton::clicked, this, [this] { shelf_.removeMissing(); });
    clear_ = new QPushButton(QStringLiteral("Clear"), this);
    connect(clear_, &QPushButton::clicked, this, [this] { shelf_.clear(); });
    dragAll_ = new QLabel(this);
    dragAll_->setCursor(Qt::OpenHandCursor);
    dragAll_->setContentsMargins(8, 5, 8, 5);
    dragAll_->setStyleSheet(QStringLiteral("QLabel { background: palette(highlight); color: palette(highlighted-text);"
                                           " border-radius: 6px; font-weight: 500; }"));
    // A QLabel has no drag of its own, so its mouse events are routed to eventFilter.
    dragAll_->installEventFilter(this);
    footer->addWidget(add);
    footer->addWidget(removeMissing_);
    footer->addWidget(clear_);
    footer->addStretch(1);
    footer->addWidget(dragAll_);
    column->addLayout(footer);

    // Must come after all widgets are created, because refresh uses them without null checks. The
    // direct call fills the panel for the first time.
    observer_ = shelf_.observe([this] { refresh(); });
    refresh();
}

ShelfView::~ShelfView() { detach(); }

void ShelfView::detach() {
    // Runs at dismissal and again from the destructor. The second call must return before touching
    // the shelf, which may be gone by then.
    if (!attached_) return;
    attached_ = false;
    shelf_.unobserve(observer_);
}

// Derives everything shown from the shelf. With 5 files of which 2 are missing, the labels read "5
// items", "Remove missing (2)" and "Drag all (3)". The selection is lost, as the rows are created
// anew.
void ShelfView::refresh() {
    const auto& paths = shelf_.files().paths();
    std::size_t missing = 0;
    for (auto& p : paths)
        if (shelf_.isMissing(p)) ++missing;
    std::size_t present = paths.size() - missing;

    count_->setText(paths.empty() ? QStringLiteral("Ready for drops") : plural(paths.size(), QStringLiteral("item")));
    if (shelf_.autoClear()) {
        autoClear_->setText(QStringLiteral("Auto-clear"));
        autoClear_->setToolTip(QStringLiteral("Files clear automatically after dragging out. Click to keep them pinned."));
    } else {
        autoClear_->setText(QStringLiteral("Keep files"));
        autoClear_->setToolTip(
            QStringLiteral("Files stay on the shelf after dragging out. Click to enable auto-clear."));
    }
    // The selector names the zone, so the border does not spread to the label and the list inside
    // it. A drag that would be accepted thickens and colours the border.
    zone_->setStyleSheet(QStringLiteral("#shelfZone { border: %1px %2 %3; border-radius: 9px; }")
                             .arg(shelf_.targeted() ? 2 : 1)
                             .arg(paths.empty() ? QStringLiteral("dashed") : QStringLiteral("solid"))
                             .arg(shelf_.targeted() ? QStringLiteral("palette(highlight)")
                                                    : QStringLiteral("rgba(128,128,128,77)")));
    placeholder_->setVisible(paths.empty());
    list_->setVisible(!paths.empty());

    // Painting is held back until all rows are in, so the half-built list is never drawn.
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (auto& p : paths) {
        std::filesystem::path fp(p);
        bool gone = shelf_.isMissing(p);
        auto* item = new QListWidgetItem(list_);
        // Kept as bytes, so a file name that does not decode cleanly to text still matches the
        // shelf's entry.
        item->setData(Qt::UserRole, QByteArray::fromStdString(p));
        item->setIcon(iconFor(p));
        item->setText(fromBytes(fp.filename().string()) + (gone ? QStringLiteral("  — Missing") : QString()) +
                      QLatin1Char('\n') + fromBytes(fp.parent_path().string()));
        item->setToolTip(fromBytes(p));
        if (gone) item->setForeground(palette().color(QPalette::PlaceholderText));
    }
    list_->setUpdatesEnabled(true);

    notice_->setText(QString::fromStdString(shelf_.notice()));
    notice_->setVisible(!shelf_.notice().empty());
    removeMissing_->setText(QStringLiteral("Remove missing (%1)").arg(missing));
    removeMissing_->setVisible(missing > 0);
    clear_->setEnabled(!paths.empty());
    dragAll_->setText(QStringLiteral("Drag all (%1)").arg(present));
    dragAll_->setVisible(present > 0);
}

bool ShelfView::eventFilter(QObject* watched, QEvent* event) {
    // The drag-all handle starts its drag once the pointer has moved 4 from the press.
    auto& pressedAt = dragAllPress_;
    if (watched == dragAll_) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressedAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton)) {
            auto p = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Manhattan length adds both axes, so 2 right and 2 down is enough. Passing dragAll_
            // as the source lets dragEnterEvent recognise the drag as the shelf's own.
            if ((p - pressedAt).manhattanLength() >= 4) dragFilesOut(shelf_, shelf_.files().paths(), dragAll_);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShelfView::dragEnterEvent(QDragEnterEvent* event) {
    auto action = preferredAction(event->possibleActions());
    // Tiles of a shelf dragged back onto it are refused.
    bool own = event->source() == list_ || event->source() == dragAll_;
    bool accept = !own && action && event->mimeData()->hasFormat(QString::fromLatin1(kUriList));
    shelf_.setTargeted(accept);
    if (accept) {
        event->setDropAction(*action);
        event->accept();
    } else {
        event->ignore();
    }
}

void ShelfView::dragMoveEvent(QDragMoveEvent* event) {
    auto action = preferredAction(event->possibleActions());
    // The verdict of dragEnterEvent is remembered in the shelf's targeted flag, so format and
    // source are not checked again on each move.
    if (!shelf_.targeted() || !action) {
        event->ignore();
        return;
    }
    event->setDropAction(*action);
    event->accept();
}

void ShelfView::dragLeaveEvent(QDragLeaveEvent*) {
    shelf_.setTargeted(false);
    shelf_.resetDragTracking(true);
}

void ShelfView::dropEvent(QDropEvent* event) {
    // Held in a local because the string_view passed to parseUriList points into it.
    auto bytes = event->mimeData()->data(QString::fromLatin1(kUriList));
    auto uris = parseUriList(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    shelf_.setTargeted(false);
    shelf_.didDropFiles(uris);
    if (auto action = preferredAction(event->possibleActions())) event->setDropAction(*action);
    event->accept();
}

namespace {

class ShelfPanelHost final : public ShelfPanel {
public:
    ShelfPanelHost(FileShelf& shelf, std::optional<base::Rect> frame, std::function<void()> dismissed) {
        // A summoned panel's place is never stored; the user's own one remembers where it was.
        panel_ = new settings::ui::ToolPanel(QStringLiteral("File shelf"), QSize(420, 310),
                                             frame ? QString() : QStringLiteral("LarkspinFileShelf"));
        view_ = new ShelfView(shelf);
        panel_->setContent(view_);
        if (frame) panel_->setGeometry(int(frame->x), int(frame->y), int(frame->width), int(frame->height));
        panel_->onPaste = [&shelf] { return shelf.pasteFromClipboard(); };
        // Clears panel_ first, so that if the dismissed callback destroys this host, the
        // destructor finds no panel to delete. The panel is deleted later since it is still
        // running this callback, and the view is detached now because the shelf may go before
        // that. The callback comes last, as nothing here may touch the host afterwards.
        panel_->onDismiss = [this, dismissed = std::move(dismissed)] {
            auto* p = panel_.data();
            panel_ = nullptr;
            if (view_) view_->detach();
            if (p) p->deleteLater();
            if (dismissed) dismissed();
        };
    }
    ~ShelfPanelHost() override {
        cancelChooser();
        if (panel_) {
            // Dropped before discard, so tearing down the host cannot run the dismissal path and
            // call back to its owner.
            panel_->onDismiss = nullptr;
            panel_->discard();
            delete panel_.data();
        }
    }
    void raise(bool activate) override {
        // After a dismissal panel_ is null, and the host's calls do nothing.
        if (!panel_) return;
        panel_->show();
        panel_->raise();
        if (activate) panel_->activateWindow();
    }
    void close() override {
        if (panel_) panel_->close();
    }
    void choose(std::function<void(std::vector<std::string>)> chosen) override {
        if (!panel_) return;
        auto* dialog = new QFileDialog(panel_, QStringLiteral("Add files"));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add to shelf"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        chooser_ = dialog;
        // Finished also fires on cancel, so chosen is then called with an empty list. With the
        // dialog as context, the connection ends when the dialog is deleted.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
            std::vector<std::string> paths;
            if (result == QDialog::Accepted)
                for (auto& f : dialog->selectedFiles()) paths.push_back(f.toLocal8Bit().toStdString());
            chosen(std::move(paths));
        });
        dialog->open();
    }
    void cancelChooser() override {
        if (chooser_) {
            // Disconnected before closing, since close would otherwise emit finished and call
            // chosen.
            QObject::disconnect(chooser_, &QFileDialog::finished, nullptr, nullptr);
            chooser_->close();
        }
    }

    settings::ui::ToolPanel* window() const { return panel_; }

private:
    QPointer<settings::ui::ToolPanel> panel_;
    QPointer<ShelfView> view_;
    QPointer<QFileDialog> chooser_;
};

}  // namespace

std::unique_ptr<ShelfPanel> makeShelfPanel(FileShelf& shelf, std::optional<base::Rect> frame,
                                           std::function<void()> dismissed) {
    return std::make_unique<ShelfPanelHost>(shelf, frame, std::move(dismissed));
}

}  // namespace tools::ui
