/*
 * Draws the history as a search field, a row list or empty state, an action bar, a footer and
 * bottom buttons, and turns clicks and keys into calls on the history. The constructor builds the
 * fixed widgets once and then registers refresh() as an observer. Each refresh() makes the rows
 * and action buttons anew and updates the other widgets in place. Click handlers call the history
 * and leave the redraw to that observer. The history must outlive the view, because the destructor
 * still unregisters from it.
 */
#include "clipboard/ui/ClipboardView.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "clipboard/RelativeTime.h"
#include "clipboard/ui/ClipboardIconCache.h"

namespace clipboard::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The size is relative to the label's default font: at 10 points, the default scale gives 8.5.
QLabel* captionLabel(const QString& text, qreal fontScale = 0.85) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * fontScale);
    l->setFont(f);
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The leading picture of a row: a thumbnail for images, else the kind's icon.
QLabel* previewFor(const ClipStore::Entry& entry) {
    auto* l = new QLabel;
    l->setFixedSize(34, 26);
    l->setAlignment(Qt::AlignCenter);
    const char* themeName = entry.clip.kind == Clip::Kind::text    ? "text-x-generic"
                            : entry.clip.kind == Clip::Kind::files ? "edit-copy"
                                                                   : "image-x-generic";
    // Without an icon theme the style's own pictures still tell the kinds apart.
    QStyle::StandardPixmap fallback = entry.clip.kind == Clip::Kind::text    ? QStyle::SP_FileIcon
                                      : entry.clip.kind == Clip::Kind::files ? QStyle::SP_DirIcon
                                                                             : QStyle::SP_DesktopIcon;
    QIcon icon = QIcon::hasThemeIcon(themeName) ? QIcon::fromTheme(themeName)
                                                : QApplication::style()->standardIcon(fallback);
    l->setPixmap(icon.pixmap(22, 22));
    return l;
}

// Fills the whole 34 by 26 label: the image is scaled until both sides cover it, then cropped from
// the top left corner. A 96 by 48 image becomes 52 by 26 and loses its right 18 columns; a 48 by
// 96 one becomes 34 by 68 and loses its lower 42 rows.
void showThumbnail(QLabel* label, const QImage& image) {
    label->setPixmap(QPixmap::fromImage(image.scaled(34, 26, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                            .copy(0, 0, 34, 26)));
}

}  // namespace

ClipboardView::ClipboardView(ClipboardHistory& history, QWidget* parent) : QWidget(parent), history_(history) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    search_ = new QLineEdit;
    search_->setPlaceholderText("Search copies");
    search_->setClearButtonEnabled(false);
    // The filter sees the field's keys before the field does, which lets eventFilter() take Ctrl
    // with a digit.
    search_->installEventFilter(this);
    pause_ = new QPushButton;
    header->addWidget(search_, 1);
    header->addWidget(pause_);
    column->addLayout(header);

    stack_ = new QStackedWidget;
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(1, 1, 1, 1);
    listLayout->setSpacing(3);
    scroll_->setWidget(list_);
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    auto* symbol = new QLabel;
    symbol->setPixmap(QIcon::fromTheme("edit-paste", QApplication::style()->standardIcon(QStyle::SP_FileIcon)).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    emptyTitle_ = new QLabel;
    emptyTitle_->setAlignment(Qt::AlignCenter);
    QFont bold = emptyTitle_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    emptyTitle_->setFont(bold);
    emptyDescription_ = captionLabel({}, 1.0);
    emptyDescription_->setAlignment(Qt::AlignCenter);
    emptyDescription_->setWordWrap(true);
    emptyLayout->addStretch();
    emptyLayout->addWidget(symbol);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyDescription_);
    emptyLayout->addStretch();
    // The order fixes the page numbers: 0 is the list, 1 the empty state. refresh() and
    // showsEmptyState() use these numbers directly.
    stack_->addWidget(scroll_);
    stack_->addWidget(empty);
    column->addWidget(stack_, 1);

    // The action bar of the current entry: its buttons by the entry's kind.
    actionBar_ = new QFrame;
    actionBar_->setObjectName("clipActions");
    actionBar_->setStyleSheet("#clipActions { border-radius: 8px; background: rgba(128,128,128,0.09); }");
    auto* actions = new QHBoxLayout(actionBar_);
    actions->setContentsMargins(8, 6, 8, 6);
    actions->setSpacing(6);
    // This stretch stays the last item: refresh() inserts the buttons in front of it, which keeps
    // them to the left.
    actions->addStretch();
    column->addWidget(actionBar_);

    footer_ = captionLabel({}, 0.9);
    footer_->setWordWrap(true);
    column->addWidget(footer_);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    add_ = new QPushButton("Add current");
    clear_ = new QPushButton;
    count_ = captionLabel({}, 0.9);
    paste_ = new QPushButton;
    paste_->setDefault(true);
    bottom->addWidget(add_);
    bottom->addWidget(clear_);
    bottom->addStretch();
    bottom->addWidget(count_);
    bottom->addWidget(paste_);
    column->addLayout(bottom);

    // textEdited fires for the user's typing only, so the setText() in refresh() doesn't come back
    // here as a new search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { history_.setSearch(text.toStdString()); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { history_.submitCurrent(altHeld()); });
    connect(pause_, &QPushButton::clicked, this, [this] { history_.togglePause(); });
    connect(add_, &QPushButton::clicked, this, [this] { history_.capture(true); });
    // Tests the counts at the time of the click, with the same condition that picks the label in
    // refresh(). With 2 pinned and 5 unpinned entries only the unpinned go; with 2 pinned and none
    // unpinned, everything is cleared. Change both places together, or the button will do
    // something other than it says.
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (history_.store().pinnedCount() > 0 && history_.store().unpinnedCount() > 0)
            history_.clearUnpinned();
        else
            history_.clear();
    });
    connect(paste_, &QPushButton::clicked, this, [this] {
        if (auto entry = history_.current()) history_.select(*entry, altHeld());
    });

    // Registered only after the widgets exist, since refresh() touches nearly all of them. The
    // direct call draws the first state without waiting for a change.
    observer_ = history_.observe([this] { refresh(); });
    refresh();
}

// The observer captures this view, so it must be gone from the history before the view is.
ClipboardView::~ClipboardView() { history_.unobserve(observer_); }

// Asks the window system for the keys held at this moment; keyboardModifiers() would give the
// state as of the last event Qt handled.
bool ClipboardView::altHeld() { return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier; }

bool ClipboardView::showsEmptyState() const { return stack_->currentIndex() == 1; }

// Puts the keys in the search field at every showing, so typing searches straight away.
void ClipboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    search_->setFocus();
}

bool ClipboardView::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl with a digit picks the row with that badge, also while the search field has the keys.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Masking drops the keypad flag, so Ctrl+3 on the keypad counts too, while Ctrl+Shift+3
        // does not. Key_3 minus Key_1 gives index 2, the third row.
        auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods == Qt::ControlModifier && key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9) {
            history_.quickSelect(key->key() - Qt::Key_1, altHeld());
            // Consumed here, so the search field does not handle the key as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Builds one row and also appends its description to rows_, so refresh() must empty rows_ first
// and call this in display order. `index` counts from 0 within the results shown, not within the
// store.
QWidget* ClipboardView::makeRow(const ClipStore::Entry& entry, int index, bool selected) {
    auto* row = new QFrame;
    row->setObjectName("clipRow");
    // The unselected row has a transparent border of the same width, so moving the highlight does
    // not shift the row's contents.
    row->setStyleSheet(selected ? "#clipRow { border: 1.5px solid palette(highlight); border-radius: 7px; }"
                                : "#clipRow { border: 1.5px solid transparent; border-radius: 7px; }");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);

    auto* main = new QPushButton;
    main->setFlat(true);
    // Without focus of its own, a clicked row leaves the keys with the search field; the pin,
    // remove and action buttons do the same.
    main->setFocusPolicy(Qt::NoFocus);
    main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* inside = new QHBoxLayout(main);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->setSpacing(8);
    auto* preview = previewFor(entry);
    inside->addWidget(preview);
    if (entry.clip.kind == Clip::Kind::image) {
        auto& cache = ClipboardIconCache::shared();
        // A cached thumbnail is drawn at once; otherwise the kind's icon stays until the decode is
        // done. The label is passed as the context, so if a refresh deletes this row first, the
        // callback, which holds a bare pointer to the label, is not called.
        if (auto cached = cache.cachedThumbnail(entry.id))
            showThumbnail(preview, *cached);
        else
            cache.loadThumbnail(entry.id, entry.clip.data, preview, [preview](QImage image) { showThumbnail(preview, image); });
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel;
    QString fullTitle = q(entry.clip.title());
    // Shortened in the middle to 330 pixels, which keeps both the start and the end readable, such
    // as a file name's extension. rows_ gets the full title.
    title->setText(title->fontMetrics().elidedText(fullTitle, Qt::ElideMiddle, 330));
    texts->addWidget(title);
    auto* subtitle = new QHBoxLayout;
    subtitle->setSpacing(6);
    QIcon icon = ClipboardIconCache::shared().appIcon(entry.sourceBundleID);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel;
        iconLabel->setPixmap(icon.pixmap(12, 12));
        subtitle->addWidget(iconLabel);
    }
    QStringList subtitleParts;
    if (entry.sourceName && !entry.sourceName->empty()) {
        subtitle->addWidget(captionLabel(q(*entry.sourceName), 0.8));
        subtitleParts << q(*entry.sourceName);
    }
    // The age as of drawing; nothing redraws it on a timer.
    auto age = q(relativeTime(entry.copiedAt, history_.now()));
    subtitle->addWidget(captionLabel(age, 0.8));
    subtitleParts << age;
    subtitle->addStretch();
    texts->addLayout(subtitle);
    inside->addLayout(texts, 1);
    QString badge;
    // Only the first nine rows have a shortcut: index 0 shows Ctrl+1 and index 8 shows Ctrl+9, the
    // reverse of the subtraction in eventFilter(). From index 9 on the badge stays empty.
    if (index < 9) {
        badge = QString("Ctrl+%1").arg(index + 1);
        auto* badgeLabel = captionLabel(badge, 0.8);
        badgeLabel->setStyleSheet("QLabel { padding: 2px 5px; border-radius: 4px; background: rgba(128,128,128,0.12); }");
        inside->addWidget(badgeLabel);
    }
    // A push button sizes itself by its own text and icon, not by a layout placed inside it, so
    // the height is given here.
    main->setMinimumHeight(40);
    // Captures a copy of the entry: the results that refresh() passed in are gone by the time of a
    // click.
    connect(main, &QPushButton::clicked, this, [this, entry] { history_.select(entry, altHeld()); });
    line->addWidget(main, 1);

    auto* pin = new QToolButton;
    pin->setAutoRaise(true);
    pin->setFocusPolicy(Qt::NoFocus);
    pin->setText(entry.pinned ? "Unpin" : "Pin");
    pin->setToolTip(entry.pinned ? "Unpin" : "Pin");
    pin->setAccessibleName(entry.pinned ? "Unpin" : "Pin");
    pin->setIcon(QIcon::fromTheme(entry.pinned ? "starred" : "non-starred"));
    pin->setObjectName("pin");
    connect(pin, &QToolButton::clicked, this, [this, id = entry.id] { history_.togglePin(id); });
    line->addWidget(pin);

    auto* remove = new QToolButton;
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setText("×");
    remove->setToolTip("Remove");
    remove->setAccessibleName("Remove");
    remove->setObjectName("remove");
    connect(remove, &QToolButton::clicked, this, [this, id = entry.id] { history_.remove(id); });
    line->addWidget(remove);

    rows_.push_back({fullTitle, badge, subtitleParts.join(" "), selected, row});
    return row;
}

void ClipboardView::refresh() {
    const auto& store = history_.store();
    bool paused = history_.paused();
    // Writes only when the texts differ, as when the history emptied the search itself. Setting
    // the same text again would move the cursor to the end while the user is typing in the middle.
    if (search_->text().toStdString() != history_.search()) search_->setText(q(history_.search()));
    pause_->setText(paused ? "Resume" : "Pause");

    auto results = history_.results();
    auto current = history_.current();

    // The rows are made again; a panel lists at most the store's entries.
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    // Takes out everything, the trailing stretch included, which is added again below. The widgets
    // are deleted later because a click inside one of these rows may have led to this refresh; the
    // layout items can go at once.
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    rows_.clear();
    QWidget* currentRow = nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Matched by identifier; without a current entry no row is highlighted.
        bool selected = current && results[i].id == current->id;
        auto* row = makeRow(results[i], static_cast<int>(i), selected);
        layout->addWidget(row);
        if (selected) currentRow = row;
    }
    // Takes up the spare height, so a few rows sit at the top instead of spreading out.
    layout->addStretch();

    // A search without matches and a history without entries get different texts; the paused title
    // appears only when there is no search.
    if (results.empty()) {
        stack_->setCurrentIndex(1);
        if (!history_.search().empty()) {
            emptyTitle_->setText("No matches");
            emptyDescription_->setText("Try another search or press Esc to clear.");
        } else {
            emptyTitle_->setText(paused ? "History paused" : "No copies yet");
            emptyDescription_->setText("Copy anything or add the current clipboard below.");
        }
    } else {
        stack_->setCurrentIndex(0);
    }

    // Rebuilt for the current entry; a clicked button may be what made this refresh, so the
    // old ones go later.
    auto* actions = static_cast<QHBoxLayout*>(actionBar_->layout());
    for (auto* button : entryButtons_) {
        actions->removeWidget(button);
        // Hidden at once, since deletion waits for the event loop and the old button would
        // otherwise still be visible beside the new ones.
        button->hide();
        button->deleteLater();
    }
    entryButtons_.clear();
    if (current) {
        int at = 0;
        for (const auto& button : history_.entryButtons(*current)) {
            auto* b = new QPushButton(q(button.title));
            b->setFocusPolicy(Qt::NoFocus);
            QFont f = b->font();
            f.setPointSizeF(f.pointSizeF() * 0.9);
            f.setWeight(QFont::Medium);
            b->setFont(f);
            // Holds copies of the action and the entry, so the button acts on the entry it was
            // made for even if the current one has changed.
            connect(b, &QPushButton::clicked, this,
                    [this, action = button.action, entry = *current] { history_.runEntryAction(action, entry); });
            actions->insertWidget(at++, b);
            entryButtons_.push_back(b);
        }
    }
    actionBar_->setVisible(!entryButtons_.empty());

    bool trusted = history_.trusted();
    QString footer;
    // A notice from the history takes precedence over the key hint; with neither a notice nor
    // results, the footer is hidden.
    if (!history_.notice().empty())
        footer = q(history_.notice());
    else if (!results.empty())
        footer = trusted ? "Return to paste, Alt+Return to copy."
                         : "Return to copy. Pasting directly needs an EWMH window manager.";
    footer_->setText(footer);
    footer_->setVisible(!footer.isEmpty());

    add_->setEnabled(!paused);
    bool mixed = store.pinnedCount() > 0 && store.unpinnedCount() > 0;
    clear_->setText(mixed ? "Clear unpinned" : "Clear all");
    clear_->setEnabled(mixed || !store.items.empty());
    // Counts the whole store, not the matches: with 12 entries and a search that finds 3, it says
    // "12 items".
    count_->setText(paused ? "Paused" : QString("%1 items").arg(store.items.size()));
    paste_->setText(trusted ? "Paste" : "Copy");
    paste_->setEnabled(current.has_value());

    // Keep the highlighted row in view when the highlight moves (not on first showing).
    std::optional<std::string> currentId = current ? std::optional(current->id) : std::nullopt;
    if (currentRow && shownCurrent_ && currentId != shownCurrent_) {
        // The scroll is queued because the new rows have no position until the layout has run.
        // Another refresh may delete this row before then, hence the guarded pointer.
        QPointer<QWidget> row(currentRow);
        QMetaObject::invokeMethod(
            this, [this, row] {
                if (row) scroll_->ensureWidgetVisible(row, 0, 0);
            },
            Qt::QueuedConnection);
    }
    // Remembered on every refresh, so a redraw with the same current entry, after pinning for
    // example, leaves the scroll position alone. If there is no current entry it becomes empty,
    // and the next highlight counts as a first showing again.
    shownCurrent_ = currentId;
}

}  // namespace clipboard::ui
