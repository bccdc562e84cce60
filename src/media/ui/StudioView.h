#pragma once
// The studio's window content: the mode switch, the mode's options, the queue (a drop zone
// while it is empty) and the footer with the run's summary and buttons. Everything it shows
// is the model's; it keeps only its widgets.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "media/MediaRuntime.h"
#include "media/StudioPreviews.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QVBoxLayout;

namespace settings::ui {
class Details;
}

namespace media::ui {

class StudioView : public QWidget {
public:
    explicit StudioView(MediaRuntime& runtime, QWidget* parent = nullptr);
    ~StudioView() override;

    // The primary button's title when no run is under way: "Optimize 3", "Remove BG (1)".
    static QString primaryLabel(StudioTab tab, std::size_t count);
    // Asks for files in an open dialog filtered by the selected mode.
    void chooseFiles();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    QWidget* makeRow(const StudioItem& item);
    // What a row shows, in short: a row whose key is unchanged is left as it is.
    QString rowKey(const StudioItem& item);

    MediaRuntime& runtime_;
    StudioModel& model_;
    std::weak_ptr<const bool> runtimeAlive_;
    base::ObserverId observer_ = 0;
    std::unique_ptr<StudioPreviews> previews_;
    base::ObserverId previewObserver_ = 0;
    bool dropTargeted_ = false;

    QButtonGroup* modes_ = nullptr;
    QLabel* badge_ = nullptr;
    QStackedWidget* options_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* maxSize_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QCheckBox* strip_ = nullptr;
    QComboBox* preset_ = nullptr;
    QLabel* ffmpegNote_ = nullptr;
    QStackedWidget* queueArea_ = nullptr;
    QPushButton* dropZone_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    struct ShownRow {
        std::uint64_t id;
        QWidget* widget;
        QString key;
    };
    std::vector<ShownRow> shownRows_;  // in the order of rows_
    QLabel* summary_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* clear_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* primary_ = nullptr;
};

// Reads an image file for a row's preview with Qt's image readers, upright, within side × side
// pixels; nothing for a file they cannot read or one of more than the engine's pixel limit.
// Safe off the main thread.
std::optional<Preview> decodePreview(const std::filesystem::path& path, int side);

// Shows the studio in its detail window (made or brought to the front).
void showStudio(settings::ui::Details& details, MediaRuntime& runtime);
// Deletes the studio's window, if open (before the runtime goes).
void closeStudio(settings::ui::Details& details);

}  // namespace media::ui
