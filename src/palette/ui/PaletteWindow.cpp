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
#include <QAbstractListModel>
#include <QHash>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QShowEvent>
#include <QWindow>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "palette/Symbols.h"
#include "settings/KeyNames.h"
#include "settings/ui/QtKeys.h"

namespace palette::ui {

namespace {

// A label whose text is shaped once per text and font and kept: the card repaints whole when
// the tile row comes and goes, and a plain label lays its text out again on every paint.
class StaticLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        if (shapedText_ != text() || shapedFont_ != font()) {
            shapedText_ = text();
            shapedFont_ = font();
            shaped_ = QStaticText(shapedText_);
            shaped_.setTextFormat(Qt::PlainText);
            shaped_.setPerformanceHint(QStaticText::AggressiveCaching);
            shaped_.prepare(QTransform(), shapedFont_);
        }
        QRect box = contentsRect();
        QSizeF size = shaped_.size();
        Qt::Alignment a = alignment();
        double x = box.left(), y = box.top() + (box.height() - size.height()) / 2;
        if (a & Qt::AlignRight) x = box.right() + 1 - size.width();
        if (a & Qt::AlignHCenter) x = box.left() + (box.width() - size.width()) / 2;
        QPainter p(this);
        p.setFont(shapedFont_);
        p.setPen(palette().color(foregroundRole()));
        p.drawStaticText(QPointF(std::round(x), std::round(y)), shaped_);
    }

private:
    QString shapedText_;
    QFont shapedFont_;
    QStaticText shaped_;
};

QLabel* label(const QString& text, int pixels, bool secondary, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    auto* l = new StaticLabel(text, parent);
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

// A tile: its icon and title on a capsule in its tint. A tile does not change while the
// palette is open, so it is drawn once per state (resting, under the pointer) and then copied.
class TileButton final : public QPushButton {
public:
    TileButton(const Tile& tile, QWidget* parent)
        : QPushButton(QString::fromStdString(tile.title), parent), tint_(tintColor(tile.tint)),
          icon_(iconForSymbol(tile.symbol)) {
        setObjectName("tile");
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        setFont(f);
        title_ = QStaticText(text());
        title_.setTextFormat(Qt::PlainText);
        title_.prepare(QTransform(), f);
    }

    QSize sizeHint() const override {
        int text = static_cast<int>(std::ceil(title_.size().width()));
        int height = std::max(kIconSize, QFontMetrics(font()).height());
        return {kPadX + kIconSize + kSpacing + text + kPadX, height + 2 * kPadY};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QPushButton::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        bool lit = underMouse() || isDown();
        QPixmap& drawn = lit ? lit_ : resting_;
        double ratio = devicePixelRatioF();
        if (drawn.isNull() || drawn.deviceIndependentSize() != QSizeF(size()) || drawn.devicePixelRatio() != ratio ||
            drawnPalette_ != palette().cacheKey()) {
            if (drawnPalette_ != palette().cacheKey()) lit_ = resting_ = QPixmap();
            drawnPalette_ = palette().cacheKey();
            drawn = render(lit, ratio);
        }
        QPainter(this).drawPixmap(0, 0, drawn);
    }

private:
    static constexpr int kIconSize = 14, kSpacing = 6, kPadX = 10, kPadY = 6;

    QPixmap render(bool lit, double ratio) const {
        QPixmap out(size() * ratio);
        out.setDevicePixelRatio(ratio);
        // The card's own background: the tile is copied opaque.
        out.fill(palette().color(QPalette::Window));
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        auto tinted = [&](double alpha) {
            QColor c = tint_;
            c.setAlphaF(alpha);
            return c;
        };
        QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        double radius = capsule.height() / 2;
        p.setPen(QPen(tinted(0.24), 1));
        p.setBrush(tinted(lit ? 0.2 : 0.11));
        p.drawRoundedRect(capsule, radius, radius);
        int x = kPadX;
        icon_.paint(&p, QRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize));
        x += kIconSize + kSpacing;
        p.setFont(font());
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawStaticText(QPointF(x, std::round((height() - title_.size().height()) / 2)), title_);
        return out;
    }

    QColor tint_;
    QIcon icon_;
    QStaticText title_;
    QPixmap resting_, lit_;
    qint64 drawnPalette_ = 0;
};

// The result list's scroll indicator: a thin bar where the slider is, on the card's background,
// in opaque fills. The style's own scroll bar paints gradients and translucent lines the height
// of the list, which wake the raster engine's threads on every keystroke that moves the list.
class ScrollIndicator final : public QScrollBar {
public:
    // Not marked opaque, though it is: the card beneath then repaints as one rectangle, which
    // it copies whole, rather than around holes, which it would blend a line at a time.
    explicit ScrollIndicator(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        QColor background = palette().color(QPalette::Window), text = palette().color(QPalette::WindowText);
        // The text colour at a third over the background, mixed here so that the fill is opaque.
        auto mix = [](int over, int under) { return (over + 2 * under) / 3; };
        QColor ink(mix(text.red(), background.red()), mix(text.green(), background.green()),
                   mix(text.blue(), background.blue()));
        QPainter p(this);
        p.fillRect(rect(), background);
        if (maximum() > minimum() && slider.height() > kInset * 2)
            p.fillRect(QRect(slider.center().x() - kWidth / 2, slider.top() + kInset, kWidth, slider.height() - 2 * kInset),
                       ink);
    }

private:
    static constexpr int kWidth = 4, kInset = 2;
};

// The result rows: one model over this keystroke's entries, drawn by one delegate. No row has
// widgets of its own, so a keystroke costs the rows in sight, whether 20 entries match or 2,000.
class ResultModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // This keystroke's rows, which point into the catalogue the controller holds while the
    // panel is open: the panel empties the model when it closes.
    void setRows(Controller::ResultRows rows) {
        auto before = static_cast<int>(rows_.rows.size()), after = static_cast<int>(rows.rows.size());
        // Only rows showing another entry are drawn again: a keystroke that leaves the rows in
        // sight as they were repaints the field alone. A catalogue entry does not change while
        // the panel is open, and made rows are new each time, so the same pointer is the same row.
        int firstChanged = after, lastChanged = -1;
        for (int i = 0; i < std::min(before, after); ++i)
            if (rows_.rows[static_cast<std::size_t>(i)] != rows.rows[static_cast<std::size_t>(i)]) {
                firstChanged = std::min(firstChanged, i);
                lastChanged = i;
            }
        // Rows that stay only change their texts: no reset, so the view keeps its layout.
        if (after < before) {
            beginRemoveRows({}, after, before - 1);
            rows_.rows.resize(rows.rows.size());
            endRemoveRows();
        }
        if (after > before) {
            beginInsertRows({}, before, after - 1);
            rows_.rows.resize(rows.rows.size(), rows.rows.front());
            endInsertRows();
        }
        rows_ = std::move(rows);
        if (lastChanged >= firstChanged) emit dataChanged(index(firstChanged), index(lastChanged));
    }
    const std::vector<const Entry*>& rows() const { return rows_.rows; }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.rows.size())) return {};
        const auto& e = *rows_.rows[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return QString::fromStdString(e.title);
            case kSubtitleRole: return QString::fromStdString(e.subtitle);
            case kCategoryRole: return QString::fromStdString(e.category);
            case kSymbolRole: return QString::fromStdString(e.symbol);
            case kBadgeRole: return e.badge ? QVariant(QString::fromStdString(*e.badge)) : QVariant();
            case kKeyCapsRole: {
                QStringList caps;
                for (auto& key : settings::keyNames(e.shortcut)) caps << QString::fromStdString(key);
                return caps;
            }
            default: return {};
        }
    }

private:
    Controller::ResultRows rows_;
};

// Draws a row as a row of widgets would lay it out: the icon, the title with its category
// above the subtitle, then the badge and the key caps on capsules at the end. The selected
// row sits on a rounded highlight. Texts are shaped once and kept: a keystroke mostly
// redraws rows that were drawn a moment before.
class ResultDelegate final : public QStyledItemDelegate {
public:
    explicit ResultDelegate(QObject* parent) : QStyledItemDelegate(parent) {
        fonts_[kTitle].setPixelSize(15);
        fonts_[kTitle].setWeight(QFont::Medium);
        fonts_[kCategory].setPixelSize(12);
        fonts_[kSubtitle].setPixelSize(13);
        fonts_[kCap].setPixelSize(12);
        fonts_[kCap].setWeight(QFont::Medium);
        for (int i = 0; i < kFonts; ++i) heights_[i] = QFontMetrics(fonts_[i]).height();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        int text = heights_[kTitle] + kLineGap + heights_[kSubtitle];
        return {0, std::max(text, kIcon) + 2 * kPadY};
    }

    // A row is drawn once into a picture on the card's background and then copied: the rows
    // in sight mostly come back as they were a keystroke before.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        bool selected = option.state & QStyle::State_Selected;
        double ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        QString key = index.data(Qt::DisplayRole).toString();
        for (int role : {kSubtitleRole, kCategoryRole, kSymbolRole, kBadgeRole}) {
            key += QChar(0x1f);
            key += index.data(role).toString();
        }
        key += QChar(0x1f);
        key += index.data(kKeyCapsRole).toStringList().join(QChar(0x1e));
        RowKey rowKey{key, option.rect.size(), selected, ratio, option.palette.cacheKey()};
        auto it = rows_.find(rowKey);
        if (it == rows_.end()) {
            if (rows_.size() >= kDrawnRows) rows_.clear();
            QPixmap drawn(option.rect.size() * ratio);
            drawn.setDevicePixelRatio(ratio);
            drawn.fill(option.palette.color(QPalette::Window));
            QPainter painter(&drawn);
            QStyleOptionViewItem at(option);
            at.rect = QRect(QPoint(0, 0), option.rect.size());
            drawRow(&painter, at, index);
            painter.end();
            it = rows_.insert(rowKey, drawn);
        }
        p->drawPixmap(option.rect.topLeft(), *it);
    }

private:
    void drawRow(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
        const QPalette& pal = option.palette;
        if (option.state & QStyle::State_Selected) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(pal.color(QPalette::Highlight));
            p->drawRoundedRect(QRectF(option.rect), 9, 9);
            p->setRenderHint(QPainter::Antialiasing, false);
        }
        QColor primary = pal.color(QPalette::WindowText), secondary = pal.color(QPalette::PlaceholderText);

        int x = option.rect.left() + kPadX, right = option.rect.right() - kPadX;
        int top = option.rect.top(), height = option.rect.height();
        p->drawPixmap(x, top + (height - kIcon) / 2, icon(index.data(kSymbolRole).toString()));
        x += kIcon + kGap;

        // The end of the row, right to left: the key caps, then the badge.
        int capHeight = heights_[kCap] + 2 * kCapPadY;
        int capTop = top + (height - capHeight) / 2;
        auto caps = index.data(kKeyCapsRole).toStringList();
        for (auto it = caps.crbegin(); it != caps.crend(); ++it) right -= capsule(p, right, capTop, *it, secondary) + kGap;
        if (auto badge = index.data(kBadgeRole); badge.isValid()) {
            auto text = badge.toString();
            bool strong = text == QLatin1String("On") || text == QLatin1String("Active");
            right -= capsule(p, right, capTop, text, strong ? primary : secondary) + kGap;
        }

        // The texts, cut with an ellipsis where the end of the row begins.
        int textHeight = heights_[kTitle] + kLineGap + heights_[kSubtitle];
        int lineTop = top + (height - textHeight) / 2;
        int width = std::max(0, right - x + 1);
        const auto& title = shaped(index.data(Qt::DisplayRole).toString(), kTitle, width);
        p->setPen(primary);
        p->setFont(fonts_[kTitle]);
        p->drawStaticText(x, lineTop, title);
        int after = x + static_cast<int>(std::ceil(title.size().width())) + kTitleGap;
        if (auto category = index.data(kCategoryRole).toString(); !category.isEmpty() && after < right) {
            p->setPen(secondary);
            p->setFont(fonts_[kCategory]);
            // Centred on the title's line, as a row of labels would set it.
            p->drawStaticText(after, lineTop + (heights_[kTitle] - heights_[kCategory]) / 2,
                              shaped(category, kCategory, right - after + 1));
        }
        p->setPen(secondary);
        p->setFont(fonts_[kSubtitle]);
        p->drawStaticText(x, lineTop + heights_[kTitle] + kLineGap,
                          shaped(index.data(kSubtitleRole).toString(), kSubtitle, width));
    }

    enum Font { kTitle, kCategory, kSubtitle, kCap, kFonts };
    static constexpr int kPadX = 12, kPadY = 6, kGap = 12, kIcon = 20, kLineGap = 2, kTitleGap = 7;
    static constexpr int kCapPadX = 6, kCapPadY = 2;
    // Enough for several screens of rows; past it the cache starts again.
    static constexpr qsizetype kShapedTexts = 1024;
    // A few screens of rows in both states: what two queries typed in turn show.
    static constexpr qsizetype kDrawnRows = 64;

    // A capsule ending at `right`; gives its width.
    int capsule(QPainter* p, int right, int top, const QString& text, const QColor& color) const {
        const auto& shown = shaped(text, kCap, std::numeric_limits<int>::max());
        int w = static_cast<int>(std::ceil(shown.size().width())) + 2 * kCapPadX;
        QRect box(right - w + 1, top, w, heights_[kCap] + 2 * kCapPadY);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(127, 127, 127, 36));
        p->drawRoundedRect(QRectF(box), 4, 4);
        p->setRenderHint(QPainter::Antialiasing, false);
        p->setPen(color);
        p->setFont(fonts_[kCap]);
        p->drawStaticText(box.left() + kCapPadX, box.top() + kCapPadY, shown);
        return w;
    }
    // `text` in `font`, cut to `width` with an ellipsis, laid out once.
    const QStaticText& shaped(const QString& text, Font font, int width) const {
        ShapedKey key{text, font, width};
        auto it = shaped_.find(key);
        if (it != shaped_.end()) return *it;
        if (shaped_.size() >= kShapedTexts) shaped_.clear();
        QFontMetrics metrics(fonts_[font]);
        QStaticText shown(width == std::numeric_limits<int>::max() ? text
                                                                  : metrics.elidedText(text, Qt::ElideRight, width));
        shown.setTextFormat(Qt::PlainText);
        shown.setPerformanceHint(QStaticText::AggressiveCaching);
        shown.prepare(QTransform(), fonts_[font]);
        return *shaped_.insert(key, shown);
    }
    const QPixmap& icon(const QString& symbol) const {
        // Looked up once per symbol; the theme search is the slow part.
        auto it = icons_.find(symbol);
        if (it == icons_.end()) it = icons_.insert(symbol, iconForSymbol(symbol.toStdString()).pixmap(kIcon, kIcon));
        return *it;
    }

    struct ShapedKey {
        QString text;
        int font, width;
        bool operator==(const ShapedKey&) const = default;
    };
    friend size_t qHash(const ShapedKey& k, size_t seed) { return qHashMulti(seed, k.text, k.font, k.width); }
    struct RowKey {
        QString texts;
        QSize size;
        bool selected;
        double ratio;
        qint64 palette;
        bool operator==(const RowKey&) const = default;
    };
    friend size_t qHash(const RowKey& k, size_t seed) {
        return qHashMulti(seed, k.texts, k.size.width(), k.size.height(), k.selected, k.palette);
    }

    QFont fonts_[kFonts];
    int heights_[kFonts];
    mutable QHash<ShapedKey, QStaticText> shaped_;
    mutable QHash<QString, QPixmap> icons_;
    mutable QHash<RowKey, QPixmap> rows_;
};

class PaletteWidget final : public QWidget {
public:
    explicit PaletteWidget(Controller& controller)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), controller_(controller) {
        setObjectName("quickActions");
        setWindowTitle("Quick Actions");
        // The paint event covers the whole card: nothing is filled beneath it first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(1, 1, 1, 1);
        // The controller sizes the card: the layout never sets the window's size limits, which
        // would send the window manager new size hints whenever the tile row comes or goes.
        column->setSizeConstraint(QLayout::SetNoConstraint);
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
        // Its height is the row's alone (folded while a query is typed), never the tiles' minimum.
        tileLayout_->setSizeConstraint(QLayout::SetNoConstraint);
        tileLayout_->addStretch();
        column->addWidget(tileRow_);

        stack_ = new QStackedWidget(this);
        model_ = new ResultModel(this);
        list_ = new QListView(this);
        list_->setObjectName("results");
        list_->setModel(model_);
        list_->setItemDelegate(new ResultDelegate(list_));
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setSpacing(1);
        list_->setUniformItemSizes(true);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setVerticalScrollBar(new ScrollIndicator(list_));
        // On the card's own background, without a frame.
        list_->setFrameShape(QFrame::NoFrame);
        list_->viewport()->setAutoFillBackground(false);
        connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
            const auto& rows = model_->rows();
            if (index.isValid() && static_cast<std::size_t>(index.row()) < rows.size())
                controller_.execute(*rows[static_cast<std::size_t>(index.row())]);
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
        // Sized once for any count, so that a new count repaints the label without laying out the card.
        count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count_->setFixedSize(count_->fontMetrics().horizontalAdvance(QStringLiteral("00000 actions")) + 2,
                             count_->fontMetrics().height());
        footer->addWidget(count_);
        column->addLayout(footer);
    }

    void refresh() {
        showTileRow(!tileButtons_.empty() && !controller_.shownTiles().empty());
        auto shown = controller_.resultRows();
        auto selected = controller_.selectedRow(shown.rows);
        auto n = shown.rows.size();
        model_->setRows(std::move(shown));
        if (selected) {
            auto index = model_->index(static_cast<int>(*selected));
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            list_->scrollTo(index);
        } else {
            list_->selectionModel()->clear();
        }
        stack_->setCurrentIndex(n == 0 ? 1 : 0);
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
    // The rows point into the catalogue of this opening, which goes when the panel closes.
    void hideEvent(QHideEvent* event) override {
        model_->setRows({});
        QWidget::hideEvent(event);
    }
    // A click elsewhere, another window or another desktop: the palette closes.
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
            controller_.panel().focusLost();
        QWidget::changeEvent(event);
    }
    // Opaque and cut to its rounded card, so it looks the same without a compositor. The cut
    // goes to the window system alone: as a widget mask it would also clip every paint to a
    // region of many rectangles, which turns each fill into a slow, threaded one.
    void resizeEvent(QResizeEvent*) override { applyShape(); }
    void showEvent(QShowEvent* event) override {
        applyShape();
        QWidget::showEvent(event);
    }
    // The card, its background and its edge, is drawn once per size into an opaque picture;
    // a paint copies what changed from it. A copy takes none of the raster engine's threaded
    // blending, which tall translucent strokes and fills would wake on every keystroke.
    void paintEvent(QPaintEvent* event) override {
        double ratio = devicePixelRatioF();
        if (card_.deviceIndependentSize() != QSizeF(size()) || card_.devicePixelRatio() != ratio ||
            cardPalette_ != palette().cacheKey()) {
            cardPalette_ = palette().cacheKey();
            card_ = QPixmap(size() * ratio);
            card_.setDevicePixelRatio(ratio);
            card_.fill(palette().color(QPalette::Window));
            QPainter e(&card_);
            e.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            QColor stroke = palette().color(QPalette::WindowText);
            stroke.setAlphaF(0.16);
            e.setPen(QPen(stroke, 1));
            e.drawPath(path);
        }
        QPainter p(this);
        // In strips: the raster engine hands a copy of 96 device lines or more to its thread
        // pool, whose wake-ups cost more than the copy. The source is in the picture's pixels.
        int lines = std::max(1, static_cast<int>(kStripLines / ratio));
        for (const QRect& part : event->region())
            for (int y = part.top(); y <= part.bottom(); y += lines) {
                QRect strip(part.left(), y, part.width(), std::min(lines, part.bottom() + 1 - y));
                p.drawPixmap(QRectF(strip), card_,
                             QRectF(strip.x() * ratio, strip.y() * ratio, strip.width() * ratio, strip.height() * ratio));
            }
    }

private:
    static constexpr int kStripLines = 64;

    void applyShape() {
        auto* window = windowHandle();
        if (!window || shaped_ == size()) return;
        shaped_ = size();
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 16, 16);
        window->setMask(QRegion(card.toFillPolygon().toPolygon()));
    }

    // The row comes and goes by its height, its tiles staying shown: a widget shown again under
    // the pointer asks the X server where the pointer is, a wait on every other keystroke.
    void showTileRow(bool shown) {
        int height = 0;
        if (shown) {
            auto margins = tileLayout_->contentsMargins();
            for (auto* b : tileButtons_) height = std::max(height, b->sizeHint().height());
            height += margins.top() + margins.bottom();
        }
        if (tileRow_->minimumHeight() != height || tileRow_->maximumHeight() != height) tileRow_->setFixedHeight(height);
    }

    // This opening's tiles; a click closes the palette and runs the tile.
    void buildTiles() {
        for (auto* b : tileButtons_) b->deleteLater();
        tileButtons_.clear();
        tiles_ = controller_.shownTiles();
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            auto* b = new TileButton(tiles_[i], tileRow_);
            connect(b, &QPushButton::clicked, this, [this, i] {
                if (i < tiles_.size()) controller_.runTile(tiles_[i]);
            });
            tileLayout_->insertWidget(static_cast<int>(i), b);
            tileButtons_.push_back(b);
        }
    }

    Controller& controller_;
    QLineEdit* field_;
    QWidget* tileRow_;
    QHBoxLayout* tileLayout_;
    std::vector<Tile> tiles_;
    std::vector<QPushButton*> tileButtons_;
    QStackedWidget* stack_;
    ResultModel* model_;
    QListView* list_;
    QLabel* count_;
    bool preedit_ = false;
    QPixmap card_;
    qint64 cardPalette_ = 0;
    QSize shaped_;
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
