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
#include "media/ui/StudioQueue.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QSlider;
class QStackedWidget;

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
    // Where the button of a queued file's row lies on the queue list's viewport, while the row is
    // on screen; empty when the row has no such button.
    enum class RowButton { reveal, remove };
    QRect rowButton(int row, RowButton which) const;
    // Asks for files in an open dialog filtered by the selected mode.
    void chooseFiles();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // Sets a style sheet only when it differs: each setting restyles the widget.
    static void restyle(QWidget* widget, const QString& sheet);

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
    QListView* queue_ = nullptr;
    StudioQueueModel* rows_ = nullptr;
    StudioRowDelegate* rowDelegate_ = nullptr;
    int shownTab_ = -1;
    int shownDropState_ = -1;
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
