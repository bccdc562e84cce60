#pragma once
// The file shelf's panel: the count and the auto-clear switch, the list of files (dropped
// files land here, rows drag out), the notice line and the row of actions. It holds no state
// of its own and redraws from the shelf on every change.
#include <QListWidget>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "tools/FileShelf.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace tools::ui {

// The list of files: each row drags its file out, the selection drags together.
class ShelfList final : public QListWidget {
public:
    ShelfList(FileShelf& shelf, QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions supported) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FileShelf& shelf_;
};

class ShelfView final : public QWidget {
public:
    explicit ShelfView(FileShelf& shelf, QWidget* parent = nullptr);
    ~ShelfView() override;
    void refresh();
    // Stops following the shelf: a closed panel is deleted later, maybe after the shelf.
    void detach();

    ShelfList* list() const { return list_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileShelf& shelf_;
    base::ObserverId observer_ = 0;
    bool attached_ = true;
    QLabel* count_;
    QToolButton* autoClear_;
    QWidget* zone_;
    QLabel* placeholder_;
    ShelfList* list_;
    QLabel* notice_;
    QPushButton* removeMissing_;
    QPushButton* clear_;
    QLabel* dragAll_;
    QPoint dragAllPress_;
};

// Drags files out of the shelf with QDrag as text/uri-list; missing ones stay behind with a
// notice. Reports the end of the drag to the shelf.
void dragFilesOut(FileShelf& shelf, const std::vector<std::string>& paths, QWidget* source);
// The data a drag of these paths carries: the URI list, and the URLs for Qt's own readers.
class QMimeData* shelfMimeData(const std::vector<std::string>& paths);

// The panel window that holds the view, as the shelf asks for it.
std::unique_ptr<ShelfPanel> makeShelfPanel(FileShelf& shelf, std::optional<base::Rect> frame,
                                           std::function<void()> dismissed);

}  // namespace tools::ui
