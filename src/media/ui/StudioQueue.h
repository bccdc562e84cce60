#pragma once
// The studio's queue as a list: a model over the queued files and a delegate that paints each
// row (preview, name, status, badge, "Show in Folder" or remove) and answers clicks on it. No
// row owns a widget, so a queue of hundreds costs only the rows on screen: they are the only
// ones asked for their text, and only their previews are decoded. A row whose picture is on its
// way shows an empty tile; one without a picture, the file's icon.
#include <QAbstractListModel>
#include <QImage>
#include <QStyledItemDelegate>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "media/StudioModel.h"
#include "media/StudioPreviews.h"

namespace media::ui {

class StudioQueueModel : public QAbstractListModel {
public:
    enum Role {
        StatusTextRole = Qt::UserRole + 1,  // QString: size, "Processing…", the outcome or the error
        FailedRole,                         // bool: the status is an error
        DecodedRole,                        // bool: the decoration is the file's own picture
        BadgeRole,                          // QString: "-40%", "+3%", "Transparent PNG"; empty before done
        BadgeWarningRole,                   // bool: the output grew
        RevealRole,                         // bool: has "Show in Folder"
        RemovableRole,                      // bool: has the remove button
        IdRole,                             // qulonglong: the item's id in the studio model
        OutputRole,                         // QString: the written file, when done
    };

    // Pictures come from `previews`; a row asks for its own the first time it is shown.
    StudioQueueModel(StudioModel& model, StudioPreviews& previews, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Brings the rows in line with the studio model: files added at the end are inserted, a run
    // of removed ones taken out, and a row whose state changed is told as changed, alone.
    void sync();
    // Tells the rows whose picture has been decoded since they were last shown.
    void previewsArrived();

private:
    struct Row {
        StudioItem item;
        std::optional<QString> sizeText;  // read from the disk when the row is first shown
        QImage preview;                   // at the tile's size, once decoded
    };
    StudioModel& model_;
    StudioPreviews& previews_;
    mutable std::vector<Row> rows_;
    StudioTab tab_;
    bool processing_ = false;
};

class StudioRowDelegate : public QStyledItemDelegate {
public:
    enum class Part { none, name, reveal, remove };
    // Called for a click on a row's button.
    std::function<void(const std::filesystem::path& output)> onReveal;
    std::function<void(std::uint64_t id)> onRemove;

    // The side of a row's picture, in device-independent pixels.
    static constexpr int kTile = 38;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a part of the row lies within the row's rectangle (empty when the row has none).
    QRect partRect(const QStyleOptionViewItem& option, const QModelIndex& index, Part part) const;

private:
    Part partAt(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint at) const;
    QPersistentModelIndex pressedIndex_;
    Part pressedPart_ = Part::none;
};

// A row's picture: the decoded image scaled to fill side × side pixels and cropped to the
// middle. Safe off the main thread.
std::optional<Preview> cropToTile(const Preview& preview, int side);

}  // namespace media::ui
