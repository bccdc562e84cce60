/*
 * Shows the studio's queue as a Qt list: a model that mirrors StudioModel's items, and a delegate
 * that draws the rows and takes their clicks. sync compares the mirrored rows with the items by id
 * and announces what changed; data answers the roles and fills in a row's picture and size text
 * when first asked. Drawing, clicks and tooltips share partRect for the buttons and the name, so
 * what is seen and what can be hit stay together. Clicks leave through the onReveal and onRemove
 * callbacks. cropToTile stands apart and cuts a decoded picture to a square.
 */
#include "media/ui/StudioQueue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QToolTip>

#include <algorithm>

namespace media::ui {

namespace {

QString queueText(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The theme's icon for a file's type, looked up once per extension: the lookup reads the
// theme from disk.
QPixmap queueFileIcon(const std::filesystem::path& path) {
    static QHash<QString, QPixmap> byExtension;
    QFileInfo info(QString::fromStdString(path.string()));
    // A suffix cannot hold a slash, so folders get a key of their own. "A.JPG" and "b.jpg" share
    // "jpg", and files without an extension share the empty key.
    QString key = info.isDir() ? QStringLiteral("/") : info.suffix().toLower();
    auto found = byExtension.find(key);
    if (found != byExtension.end()) return *found;
    QFileIconProvider icons;
    return *byExtension.insert(key, icons.icon(info).pixmap(30, 30));
}

// Whether two states of one file draw the same row.
bool sameRowState(const StudioItem& a, const StudioItem& b) {
    // Path and id are not compared, since sync has already paired the two by id.
    if (a.status != b.status || a.message != b.message || a.result.has_value() != b.result.has_value()) return false;
    if (!a.result) return true;
    return a.result->output == b.result->output && a.result->outputBytes == b.result->outputBytes &&
           a.result->originalBytes == b.result->originalBytes;
}

constexpr int kRowGap = 7;        // between two rows
constexpr int kRowMarginX = 10;   // inside a row's frame
constexpr int kRowMarginY = 8;
constexpr int kRowSpacing = 11;   // between the parts of a row
constexpr int kRemoveSide = 22;
constexpr int kNameWidth = 320;   // longer names are cut in the middle
const char* const kRevealTitle = "Show in Folder";

// Measuring and painting both start from this option, so the button is drawn with the text and
// font metrics its size was worked out from.
QStyleOptionButton revealOption(const QStyleOptionViewItem& option) {
    QStyleOptionButton button;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.direction = option.direction;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    button.text = kRevealTitle;
    return button;
}

// Measured once per font and style: every row asks for it when laid out, drawn or clicked.
QSize revealSize(const QStyleOptionViewItem& option) {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // One slot is enough while the rows share a font and style; a change of either measures again
    // and overwrites it.
    static QSize cached;
    static QFont cachedFont;
    static const QStyle* cachedStyle = nullptr;
    if (cachedStyle == style && cachedFont == option.font) return cached;
    auto button = revealOption(option);
    QSize text = option.fontMetrics.size(Qt::TextShowMnemonic, button.text);
    cached = style->sizeFromContents(QStyle::CT_PushButton, &button, text, widget);
    cachedFont = option.font;
    cachedStyle = style;
    return cached;
}

// The remove button's cross in a circle, drawn here so that it shows without an icon theme.
void paintRemoveMark(QPainter* painter, QRect area, const QPalette& palette) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // For a 22-pixel area the circle is 18 across, and each arm of the cross reaches 3.6 pixels
    // from the centre along both axes.
    QRectF circle = QRectF(area).adjusted(2, 2, -2, -2);
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.18);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(circle);
    QPen pen(palette.color(QPalette::WindowText), 1.6, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    qreal arm = circle.width() * 0.2;
    QPointF c = circle.center();
    painter->drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter->drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
    painter->restore();
}

// partRect measures the badge with this font and paint draws it with the same one; the row's plain
// font would reserve the wrong width for bold text.
QFont badgeFont(const QStyleOptionViewItem& option) {
    QFont font = option.font;
    font.setBold(true);
    return font;
}

}  // namespace

// ---- the model ----

StudioQueueModel::StudioQueueModel(StudioModel& model, StudioPreviews& previews, QObject* parent)
    : QAbstractListModel(parent), model_(model), previews_(previews), tab_(model.tab()) {
    sync();
}

int StudioQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

void StudioQueueModel::sync() {
    const auto& items = model_.items();
    auto sameId = [](const Row& row, const StudioItem& item) { return row.item.id == item.id; };
    // Same ids in the same order: just the states can differ, so the rows are updated in place and
    // keep their pictures.
    if (rows_.size() == items.size() && std::equal(rows_.begin(), rows_.end(), items.begin(), sameId)) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (sameRowState(rows_[i].item, items[i])) continue;
            rows_[i].item = items[i];
            rows_[i].sizeText.reset();
            emit dataChanged(index(int(i)), index(int(i)));
        }
    } else {
        // The rows both lists begin and end with; what lies between was added or removed.
        std::size_t head = 0;
        while (head < rows_.size() && head < items.size() && rows_[head].item.id == items[head].id) ++head;
        // The tail may only use rows the head has not taken, or a row would count twice. Rows 1 2
        // 3 4 against items 1 4 give head 1 and tail 1, so 2 rows were removed and none added.
        std::size_t tail = 0;
        while (tail < rows_.size() - head && tail < items.size() - head &&
               rows_[rows_.size() - 1 - tail].item.id == items[items.size() - 1 - tail].id)
            ++tail;
        std::size_t removed = rows_.size() - head - tail, added = items.size() - head - tail;
        if (removed > 0 && added == 0) {
            // Qt wants the announcement before the rows change, and takes the last row as
            // inclusive: head 1 with 2 removed names rows 1 to 2.
            beginRemoveRows({}, int(head), int(head + removed - 1));
            rows_.erase(rows_.begin() + std::ptrdiff_t(head), rows_.begin() + std::ptrdiff_t(head + removed));
            endRemoveRows();
        } else if (added > 0 && removed == 0) {
            beginInsertRows({}, int(head), int(head + added - 1));
            std::vector<Row> fresh;
            fresh.reserve(added);
            for (std::size_t i = head; i < head + added; ++i) fresh.push_back(Row{items[i], {}, {}});
            rows_.insert(rows_.begin() + std::ptrdiff_t(head), std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
            endInsertRows();
        } else {
            // Reached when the difference is not one plain insertion or removal: rows 1 2 3 4 5
            // against items 1 3 5 count as 3 removed and 1 added. The rows lose their pictures,
            // but previews_ still holds those of paths that stay queued, so they are not decoded
            // again.
            beginResetModel();
            rows_.clear();
            for (const auto& item : items) rows_.push_back(Row{item, {}, {}});
            endResetModel();
        }
        // Previews of files that left the queue are forgotten.
        std::vector<std::filesystem::path> queued;
        queued.reserve(items.size());
        for (const auto& item : items) queued.push_back(item.path);
        previews_.keepOnly(queued);
        // The rows that stayed keep their state; those of the others come in fresh.
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!sameRowState(rows_[i].item, items[i])) {
                rows_[i].item = items[i];
                emit dataChanged(index(int(i)), index(int(i)));
            }
    }
    // The mode and whether a run is under way change what every row says or offers.
    if ((model_.tab() != tab_ || model_.processing() != processing_) && !rows_.empty())
        emit dataChanged(index(0), index(int(rows_.size()) - 1));
    // Kept for the next comparison; data reads the mode and the run state from model_ itself.
    tab_ = model_.tab();
    processing_ = model_.processing();
}

// Signals the rows that have no picture of their own yet although previews_ now holds one. Asking
// through ready starts no decode, so passing over rows that were not shown yet queues no work. The
// picture is copied into the row when the view next asks data for it.
void StudioQueueModel::previewsArrived() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto& row = rows_[i];
        if (!row.preview.isNull()) continue;
        if (previews_.ready(row.item.path)) emit dataChanged(index(int(i)), index(int(i)), {Qt::DecorationRole, DecodedRole});
    }
}

// Const for the view, yet it fills in the row's picture and pending size text on first use, so
// that later paints find them ready.
QVariant StudioQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    auto& row = rows_[std::size_t(index.row())];
    const auto& item = row.item;
    auto picture = [&]() -> const QImage& {
        if (row.preview.isNull())
            if (const auto* decoded = previews_.preview(item.path)) {
                // This QImage only wraps the preview's bytes, and keepOnly can free them with
                // their entry; copy() gives the row pixels of its own.
                row.preview = QImage(decoded->rgba.data(), decoded->width, decoded->height, decoded->width * 4,
                                     QImage::Format_RGBA8888)
                                  .copy();
            }
        return row.preview;
    };
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole: return QString::fromStdString(item.path.filename().string());
        case Qt::DecorationRole: {
            // picture() has to run first: it starts the decode, and without that awaiting would be
            // false and the icon would be looked up. paint tells the three answers apart by type:
            // QImage for a picture, nothing while waiting, QPixmap for an icon.
            const auto& image = picture();
            if (!image.isNull()) return image;
            // A picture on its way draws an empty tile: looking up the file's icon first would
            // cost the first rows more than the decode.
            if (previews_.awaiting(item.path)) return {};
            return queueFileIcon(item.path);
        }
        // Asks for no decode: only a row on screen does.
        case DecodedRole: return !row.preview.isNull() || previews_.ready(item.path) != nullptr;
        case StatusTextRole:
            switch (item.status) {
                case StudioItem::Status::pending:
                    if (!row.sizeText) row.sizeText = queueText(fileSizeText(fileSize(item.path)));
                    return *row.sizeText;
                case StudioItem::Status::processing: return QStringLiteral("Processing…");
                // StudioModel sets this status together with the result, and clears the result
                // when the file is taken again, so a done item has one to read.
                case StudioItem::Status::done:
                    if (model_.tab() == StudioTab::removeBackground)
                        return "Saved " + QString::fromStdString(item.result->output.filename().string()) + " (" +
                               queueText(fileSizeText(item.result->outputBytes)) + ")";
                    return queueText(fileSizeText(item.result->originalBytes)) + " -> " +
                           queueText(fileSizeText(item.result->outputBytes));
                case StudioItem::Status::failed: return queueText(item.message);
            }
            return {};
        case FailedRole: return item.status == StudioItem::Status::failed;
        case BadgeRole: {
            if (item.status != StudioItem::Status::done) return QString();
            if (model_.tab() == StudioTab::removeBackground) return QStringLiteral("Transparent PNG");
            // The badge gives the change in size, so the sign is turned: 30 percent saved reads
            // "-30%", and -12 reads "+12%".
            int p = item.result->savedPercent();
            return p < 0 ? "+" + QString::number(-p) + "%" : "-" + QString::number(p) + "%";
        }
        case BadgeWarningRole:
            return item.status == StudioItem::Status::done && model_.tab() != StudioTab::removeBackground &&
                   item.result->savedPercent() < 0;
        case RevealRole: return item.status == StudioItem::Status::done;
        // Done rows offer the reveal button instead, so the two buttons never share a row and
        // partRect can place either at the right edge.
        case RemovableRole:
            return item.status != StudioItem::Status::done && item.status != StudioItem::Status::processing &&
                   !model_.processing();
        case IdRole: return qulonglong(item.id);
        case OutputRole:
            return item.result ? QString::fromStdString(item.result->output.string()) : QString();
        default: return {};
    }
}

// ---- the delegate ----

QSize StudioRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The same for every row, so the list lays out a hundred rows as cheaply as one.
    int text = 2 * option.fontMetrics.height() + 3;
    // The tallest part decides, with a margin above and below and the gap under the frame: 40
    // pixels of content make a row of 40 + 16 + 7 = 63.
    int content = std::max({kTile, text, revealSize(option).height(), kRemoveSide});
    return {std::max(option.rect.width(), 300), content + 2 * kRowMarginY + kRowGap};
}

// Lays the row out from the right edge inward: the reveal button and badge, or the remove button,
// then the name in what is left. A button the row does not offer comes back as an empty rectangle,
// which contains no point and which paint skips. In a 400-pixel row starting at 0, right begins at
// 390; a 100-pixel reveal button then starts at 290, and a 40-pixel badge leaves the name the
// space before 228.
QRect StudioRowDelegate::partRect(const QStyleOptionViewItem& option, const QModelIndex& index, Part part) const {
    QRect frame = option.rect.adjusted(0, 0, 0, -kRowGap);
    QRect content = frame.adjusted(kRowMarginX, kRowMarginY, -kRowMarginX, -kRowMarginY);
    int right = content.right() + 1;
    QRect reveal, remove;
    if (index.data(StudioQueueModel::RevealRole).toBool()) {
        QSize size = revealSize(option);
        reveal = QRect(right - size.width(), content.center().y() - size.height() / 2, size.width(), size.height());
        right = reveal.left() - kRowSpacing;
        QString badge = index.data(StudioQueueModel::BadgeRole).toString();
        right -= QFontMetrics(badgeFont(option)).horizontalAdvance(badge) + kRowSpacing;
    } else if (index.data(StudioQueueModel::RemovableRole).toBool()) {
        remove = QRect(right - kRemoveSide, content.center().y() - kRemoveSide / 2, kRemoveSide, kRemoveSide);
        right = remove.left() - kRowSpacing;
    }
    int textLeft = content.left() + kTile + kRowSpacing;
    int lineHeight = option.fontMetrics.height();
    // Centres two lines with 3 pixels between them; paint puts the status line at that same
    // distance below the name.
    int textTop = content.top() + (content.height() - (2 * lineHeight + 3)) / 2;
    switch (part) {
        case Part::reveal: return reveal;
        case Part::remove: return remove;
        case Part::name: return QRect(textLeft, textTop, std::max(0, right - textLeft), lineHeight);
        case Part::none: return {};
    }
    return {};
}

StudioRowDelegate::Part StudioRowDelegate::partAt(const QStyleOptionViewItem& option, const QModelIndex& index,
                                                  QPoint at) const {
    // Points on the tile, the badge or the status line belong to none of these parts.
    for (auto part : {Part::reveal, Part::remove, Part::name})
        if (partRect(option, index, part).contains(at)) return part;
    return Part::none;
}

void StudioRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    // Takes off the gap that sizeHint added, as partRect does; the two must agree, or the buttons
    // would sit off centre in the frame.
    QRect frame = option.rect.adjusted(0, 0, 0, -kRowGap);
    QStyleOptionFrame panel;
    panel.rect = frame;
    panel.palette = option.palette;
    panel.state = option.state & QStyle::State_Enabled;
    panel.lineWidth = 1;
    panel.midLineWidth = 0;
    panel.frameShape = QFrame::StyledPanel;
    style->drawPrimitive(QStyle::PE_Frame, &panel, painter, widget);

    QRect content = frame.adjusted(kRowMarginX, kRowMarginY, -kRowMarginX, -kRowMarginY);
    QRect tile(content.left(), content.center().y() - kTile / 2, kTile, kTile);
    QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.typeId() == QMetaType::QImage) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretched to the square tile, so the proportions hold when the picture is already
        // square, as cropToTile makes it.
        painter->drawImage(tile, decoration.value<QImage>());
    } else if (!decoration.isValid()) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(option.palette.color(QPalette::Midlight));
        painter->drawRoundedRect(tile, 4, 4);
    } else {
        QPixmap icon = decoration.value<QPixmap>();
        // The size in logical pixels, so an icon rendered for a high-density screen is not drawn
        // too large; it is centred in the tile, not stretched.
        QSize size = icon.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(tile.center() - QPoint(size.width() / 2, size.height() / 2), size), icon);
    }

    QRect name = partRect(option, index, Part::name);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::WindowText));
    QString fileName = index.data(Qt::DisplayRole).toString();
    // Cutting the middle keeps the extension in view, and the limit of 320 pixels holds even in a
    // wide row.
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(fileName, Qt::ElideMiddle, std::min(kNameWidth, name.width())));
    QRect status = name.translated(0, name.height() + 3);
    if (index.data(StudioQueueModel::FailedRole).toBool()) painter->setPen(QColor("#d9822b"));
    painter->drawText(status, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(StudioQueueModel::StatusTextRole).toString(),
                                                    Qt::ElideRight, status.width()));

    bool pressed = pressedIndex_ == index;
    if (QRect reveal = partRect(option, index, Part::reveal); !reveal.isEmpty()) {
        QString badge = index.data(StudioQueueModel::BadgeRole).toString();
        painter->setFont(badgeFont(option));
        painter->setPen(QColor(index.data(StudioQueueModel::BadgeWarningRole).toBool() ? "#d9822b" : "#2e9d4f"));
        // Takes the space partRect set aside, with kRowSpacing on both sides: a name that ends
        // before 228 and a button at 290 leave 239 to 279, the badge's 40 pixels.
        QRect badgeRect(name.right() + 1 + kRowSpacing, content.top(), reveal.left() - kRowSpacing - name.right() - 1 - kRowSpacing,
                        content.height());
        painter->drawText(badgeRect, Qt::AlignRight | Qt::AlignVCenter, badge);
        // In the row's font, as revealSize measured it.
        painter->setFont(option.font);
        auto button = revealOption(option);
        button.rect = reveal;
        if (pressed && pressedPart_ == Part::reveal) button.state |= QStyle::State_Sunken;
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    } else if (QRect remove = partRect(option, index, Part::remove); !remove.isEmpty()) {
        QStyleOptionButton button;
        button.rect = remove;
        button.state = QStyle::State_Enabled;
        if (pressed && pressedPart_ == Part::remove) button.state |= QStyle::State_Sunken;
        button.features = QStyleOptionButton::Flat;
        button.palette = option.palette;
        button.fontMetrics = option.fontMetrics;
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
        // Drawn after the button, so that the button's own background cannot cover the mark.
        paintRemoveMark(painter, remove, option.palette);
    }
    painter->restore();
}

bool StudioRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    auto type = event->type();
    // These three types arrive as QMouseEvent, which the cast below relies on.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    auto repaint = [&] {
        if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) view->viewport()->update(option.rect);
    };
    Part part = partAt(option, index, mouse->position().toPoint());
    bool button = part == Part::reveal || part == Part::remove;
    // A double click counts as a press: Qt sends it in place of the second press when clicks come
    // fast, and the release after it would otherwise find no pressed part.
    if (type != QEvent::MouseButtonRelease) {
        if (!button) return false;
        pressedIndex_ = index;
        pressedPart_ = part;
        repaint();
        return true;
    }
    // A button acts when pressed and released over it, as a push button does.
    bool clicked = button && pressedIndex_ == index && pressedPart_ == part;
    // Cleared before the callbacks run, since they may change the queue and with it the rows.
    pressedIndex_ = QPersistentModelIndex();
    pressedPart_ = Part::none;
    repaint();
    if (!clicked) return false;
    if (part == Part::reveal && onReveal)
        onReveal(std::filesystem::path(index.data(StudioQueueModel::OutputRole).toString().toStdString()));
    else if (part == Part::remove && onRemove)
        onRemove(index.data(StudioQueueModel::IdRole).toULongLong());
    return true;
}

bool StudioRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // The base class would show the ToolTipRole text anywhere on the row; here the remove button
    // and the name have their own tips, and the rest of the row hides the tip.
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    switch (partAt(option, index, event->pos())) {
        case Part::remove: QToolTip::showText(event->globalPos(), "Remove from queue", view); return true;
        case Part::name: QToolTip::showText(event->globalPos(), index.data(Qt::ToolTipRole).toString(), view); return true;
        default: QToolTip::hideText(); return true;
    }
}

std::optional<Preview> cropToTile(const Preview& preview, int side) {
    // QImage reads width × height × 4 bytes from the pointer it is given, so a buffer of another
    // size is turned away before it is wrapped.
    if (preview.width <= 0 || preview.height <= 0 || side <= 0 ||
        preview.rgba.size() != std::size_t(preview.width) * std::size_t(preview.height) * 4)
        return std::nullopt;
    QImage image(preview.rgba.data(), preview.width, preview.height, preview.width * 4, QImage::Format_RGBA8888);
    // Fills the tile, the overflow cropped.
    QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Takes the middle of the longer side: 80 × 60 for a side of 40 scales to 53 × 40, and the
    // copy starts at x = 6. Smooth scaling may return another pixel format, so the result is
    // turned back to RGBA.
    QImage tile = scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side)
                      .convertToFormat(QImage::Format_RGBA8888);
    Preview out{tile.width(), tile.height(), {}};
    out.rgba.reserve(std::size_t(side) * side * 4);
    // Copied line by line, so the rows come out packed whatever the image's own line length; a
    // side of 40 gives 6,400 bytes, the count StudioPreviews checks for.
    for (int y = 0; y < tile.height(); ++y) {
        const auto* line = tile.constScanLine(y);
        out.rgba.insert(out.rgba.end(), line, line + std::size_t(tile.width()) * 4);
    }
    return out;
}

}  // namespace media::ui
