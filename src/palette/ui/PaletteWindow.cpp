// The palette's card: the search field, the result rows with their badges and key caps, an
// empty state and a footer with the count. A frameless tool window that takes the focus (X11
// has no panel that takes keys without being activated); losing the focus closes it. Keys
// that move, run or close go to the panel model by keysym before the field sees them, except
// while the input method composes.
#include "palette/ui/PaletteWindow.h"

#include "palette/ui/BundledIcons.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>

#include "palette/Symbols.h"
#include "settings/KeyNames.h"
#include "settings/ui/QtKeys.h"

namespace palette::ui {

namespace {

QLabel* label(const QString& text, int pixels, bool secondary, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    l->setFont(f);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QColor tintColor(const std::string& tint) {
    if (tint == "green") return QColor(52, 199, 89);
    if (tint == "pink") return QColor(255, 45, 85);
    if (tint == "orange") return QColor(255, 149, 0);
    if (tint == "purple") return QColor(175, 82, 222);
    return QColor(0, 122, 255);
}

// A tile: its icon and title on a capsule in its tint.
QPushButton* tileButton(const Tile& tile, QWidget* parent) {
    auto* b = new QPushButton(iconForSymbol(tile.symbol), QString::fromStdString(tile.title), parent);
    b->setObjectName("tile");
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(14, 14));
    QFont f = b->font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    b->setFont(f);
    auto tint = tintColor(tile.tint);
    auto rgba = [&](double alpha) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(tint.red()).arg(tint.green()).arg(tint.blue()).arg(alpha);
    };
    b->setStyleSheet(QStringLiteral("QPushButton#tile { background: %1; border: 1px solid %2; border-radius: 13px;"
                                    " padding: 5px 10px; }"
                                    "QPushButton#tile:hover { background: %3; }")
                         .arg(rgba(0.11), rgba(0.24), rgba(0.2)));
    return b;
}

// One result: its icon, the title with its category, the subtitle, then the badge and the key
// caps. A row in sight keeps its widgets from one keystroke to the next and only takes the
// texts of the entry it shows now.
class ResultRow final : public QWidget {
public:
    explicit ResultRow(QWidget* parent) : QWidget(parent) {
        row_ = new QHBoxLayout(this);
        row_->setContentsMargins(12, 6, 12, 6);
        row_->setSpacing(12);
        icon_ = new QLabel(this);
        icon_->setFixedSize(20, 20);
        row_->addWidget(icon_);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(7);
        title_ = label({}, 15, false, this, QFont::Medium);
        title_->setObjectName("title");
        first->addWidget(title_);
        category_ = label({}, 12, true, this);
        first->addWidget(category_);
        first->addStretch();
        text->addLayout(first);
        subtitle_ = label({}, 13, true, this);
        subtitle_->setObjectName("subtitle");
        text->addWidget(subtitle_);
        row_->addLayout(text, 1);
        badge_ = label({}, 12, true, this, QFont::Medium);
        badge_->setObjectName("badge");
        row_->addWidget(badge_);
    }

    void showEntry(const Entry& e) {
        if (symbol_ != e.symbol || icon_->pixmap().isNull()) {
            symbol_ = e.symbol;
            icon_->setPixmap(iconForSymbol(e.symbol).pixmap(20, 20));
        }
        setText(title_, e.title);
        setText(category_, e.category);
        setText(subtitle_, e.subtitle);
        badge_->setVisible(e.badge.has_value());
        if (e.badge) {
            setText(badge_, *e.badge);
            bool strong = *e.badge == "On" || *e.badge == "Active";
            badge_->setForegroundRole(strong ? QPalette::WindowText : QPalette::PlaceholderText);
        }
        auto caps = settings::keyNames(e.shortcut);
        while (caps_.size() < caps.size()) {
            auto* key = label({}, 12, true, this, QFont::Medium);
            key->setObjectName("keyCap");
            row_->addWidget(key);
            caps_.push_back(key);
        }
        for (std::size_t i = 0; i < caps_.size(); ++i) {
            caps_[i]->setVisible(i < caps.size());
            if (i < caps.size()) setText(caps_[i], caps[i]);
        }
    }

private:
    static void setText(QLabel* l, const std::string& text) {
        auto q = QString::fromStdString(text);
        if (l->text() != q) l->setText(q);
    }

    QHBoxLayout* row_;
    QLabel *icon_, *title_, *category_, *subtitle_, *badge_;
    std::vector<QLabel*> caps_;
    std::string symbol_;
};

QWidget* rowWidget(const Entry& e, QWidget* parent) {
    auto* row = new ResultRow(parent);
    row->showEntry(e);
    return row;
}

class PaletteWidget final : public QWidget {
public:
    explicit PaletteWidget(Controller& controller)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), controller_(controller) {
        setObjectName("quickActions");
        setWindowTitle("Quick Actions");
        setStyleSheet("#badge, #keyCap { background: rgba(127,127,127,0.14); border-radius: 4px; padding: 2px 6px; }"
                      "QListWidget { border: none; background: transparent; }"
                      "QListWidget::item { border-radius: 9px; }"
                      "QListWidget::item:selected { background: palette(highlight); }");
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);

        auto* header = new QHBoxLayout;
        header->setContentsMargins(16, 14, 16, 14);
        field_ = new QLineEdit(this);
        field_->setFrame(false);
        field_->setPlaceholderText(
            QStringLiteral("Search tools, clipboard, \"awake 45m\", \"dim 40%\", or \"19 * 1.09\"…"));
        QFont f = field_->font();
        f.setPixelSize(18);
        field_->setFont(f);
        field_->installEventFilter(this);
        connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
            controller_.setQuery(text.toStdString());
        });
        // Return that the panel lets through (Shift+Return) still runs the selection.
        header->addWidget(field_);
        column->addLayout(header);

        // The quick tiles, while nothing is typed.
        tileRow_ = new QWidget(this);
        tileLayout_ = new QHBoxLayout(tileRow_);
        tileLayout_->setContentsMargins(14, 9, 14, 9);
        tileLayout_->setSpacing(8);
        tileLayout_->addStretch();
        column->addWidget(tileRow_);

        stack_ = new QStackedWidget(this);
        list_ = new QListWidget(this);
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setSpacing(1);
        list_->setUniformItemSizes(true);
        connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeRowsInSight(); });
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            auto row = list_->row(item);
            if (row >= 0 && static_cast<std::size_t>(row) < shown_.size()) controller_.execute(shown_[row]);
        });
        stack_->addWidget(list_);
        auto* empty = new QWidget(this);
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->addStretch();
        auto* none = label("No matching actions", 16, false, empty, QFont::Medium);
        none->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(none);
        auto* hint = label(QStringLiteral("Try \"left half\", \"clipboard\", \"awake 1h 30m\", or \"dictation\"."), 13,
                           true, empty);
        hint->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(hint);
        emptyColumn->addStretch();
        stack_->addWidget(empty);
        column->addWidget(stack_, 1);

        auto* footer = new QHBoxLayout;
        footer->setContentsMargins(16, 10, 16, 10);
        footer->addWidget(label(QStringLiteral("↑↓ Move    Return Run    Esc Close"), 12, true, this));
        footer->addStretch();
        count_ = label({}, 12, true, this);
        count_->setObjectName("count");
        footer->addWidget(count_);
        column->addLayout(footer);
    }

    void refresh() {
        tileRow_->setVisible(!tileButtons_.empty() && !controller_.shownTiles().empty());
        shown_ = controller_.results();
        auto selected = controller_.selectedRow(shown_);
        // Rows are one height, and a row's widgets are made only once it comes into sight, so a
        // keystroke costs about the same with 20 entries as with 2,000. The list's items stay
        // and only their count follows the results; the rows that had widgets lose them.
        if (!shown_.empty() && !rowSize_.isValid()) {
            std::unique_ptr<QWidget> sample(rowWidget(shown_.front(), list_));
            rowSize_ = QSize(0, sample->sizeHint().height());
        }
        // Rows that keep their item keep their widgets, which take the new texts when they
        // are in sight (makeRowsInSight); the items past the new count go with theirs.
        auto wanted = static_cast<int>(shown_.size());
        std::erase_if(withWidgets_, [&](QListWidgetItem* item) { return list_->row(item) >= wanted; });
        while (list_->count() > wanted) delete list_->takeItem(list_->count() - 1);
        while (list_->count() < wanted) (new QListWidgetItem(list_))->setSizeHint(rowSize_);
        if (selected) {
            list_->setCurrentRow(static_cast<int>(*selected));
            list_->scrollToItem(list_->item(static_cast<int>(*selected)));
        } else {
            list_->setCurrentRow(-1);
        }
        stack_->setCurrentIndex(shown_.empty() ? 1 : 0);
        makeRowsInSight();
        auto n = shown_.size();
        count_->setText(QString::number(n) + (n == 1 ? " action" : " actions"));
    }

    void open(const base::Rect& frame) {
        field_->clear();
        buildTiles();
        preedit_ = false;
        setGeometry(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                    static_cast<int>(std::lround(frame.width)), static_cast<int>(std::lround(frame.height)));
        refresh();
        show();
        bringForward();
    }
    void bringForward() {
        raise();
        activateWindow();
        field_->setFocus(Qt::ActiveWindowFocusReason);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        makeRowsInSight();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && event->type() == QEvent::InputMethod)
            preedit_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        if (watched == field_ && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            PanelKey k{key->nativeVirtualKey(), settings::ui::modifierFlags(key->modifiers())};
            if (controller_.panel().handleKey(k, preedit_)) return true;
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                controller_.executeSelected();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    // A click elsewhere, another window or another desktop: the palette closes.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
            controller_.panel().focusLost();
        QWidget::changeEvent(event);
    }
    // Opaque and cut to its rounded card, so it looks the same without a compositor.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 16, 16);
        setMask(QRegion(card.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().color(QPalette::Window));
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        QColor stroke = palette().color(QPalette::WindowText);
        stroke.setAlphaF(0.16);
        p.setPen(QPen(stroke, 1));
        p.drawPath(path);
    }

private:
    // This opening's tiles; a click closes the palette and runs the tile.
    void buildTiles() {
        for (auto* b : tileButtons_) b->deleteLater();
        tileButtons_.clear();
        tiles_ = controller_.shownTiles();
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            auto* b = tileButton(tiles_[i], tileRow_);
            connect(b, &QPushButton::clicked, this, [this, i] {
                if (i < tiles_.size()) controller_.runTile(tiles_[i]);
            });
            tileLayout_->insertWidget(static_cast<int>(i), b);
            tileButtons_.push_back(b);
        }
    }

    // Gives the rows in the list's view (and a screenful either side) their widgets.
    void makeRowsInSight() {
        if (shown_.empty() || rowSize_.height() <= 0) return;
        list_->doItemsLayout();
        int first = std::max(0, list_->indexAt(QPoint(1, 1)).row());
        int inSight = list_->viewport()->height() / std::max(rowSize_.height(), 1) + 2;
        int to = std::min(static_cast<int>(shown_.size()), first + inSight);
        for (int row = first; row < to; ++row) {
            auto* item = list_->item(row);
            if (!item) continue;
            if (auto* shown = static_cast<ResultRow*>(list_->itemWidget(item))) {
                shown->showEntry(shown_[row]);
            } else {
                list_->setItemWidget(item, rowWidget(shown_[row], list_));
                withWidgets_.push_back(item);
            }
        }
    }

    Controller& controller_;
    QLineEdit* field_;
    QWidget* tileRow_;
    QHBoxLayout* tileLayout_;
    std::vector<Tile> tiles_;
    std::vector<QPushButton*> tileButtons_;
    QStackedWidget* stack_;
    QListWidget* list_;
    QLabel* count_;
    std::vector<Entry> shown_;
    QSize rowSize_;
    std::vector<QListWidgetItem*> withWidgets_;
    bool preedit_ = false;
};

class QtPanelView final : public PanelView {
public:
    explicit QtPanelView(Controller& controller) : window_(controller) {}
    void show(const base::Rect& frame) override { window_.open(frame); }
    void refresh() override { window_.refresh(); }
    void hide() override { window_.hide(); }
    void raise() override { window_.bringForward(); }
    QWidget* window() { return &window_; }

private:
    PaletteWidget window_;
};

}  // namespace

std::unique_ptr<PanelView> makePanelView(Controller& controller) { return std::make_unique<QtPanelView>(controller); }

QIcon iconForSymbol(const std::string& symbol) {
    auto icon = palette::symbolIcon(symbol);
    for (const auto& name : icon.themeNames)
        if (QIcon::hasThemeIcon(QString::fromStdString(name))) return QIcon::fromTheme(QString::fromStdString(name));
    return bundledIcon(icon.bundled);
}

QWidget* panelWindow(PanelView& view) {
    auto* qt = dynamic_cast<QtPanelView*>(&view);
    return qt ? qt->window() : nullptr;
}

}  // namespace palette::ui
