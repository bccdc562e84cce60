#pragma once
// The section that links a folder for sharing custom layouts, shows which folder is linked and
// what went wrong, and unlinks it. Whether it is open is kept by its page (`expanded`), so
// that it stays open when the page is made again; a problem shows whether it is open or not.
#include <QWidget>

#include "snapping/SharedLayouts.h"

class QFileDialog;
class QLabel;
class QPushButton;
class QToolButton;

namespace snapping::ui {

class ZoneSyncSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHelp =
        "Select the same synced folder on each computer. This shares layout names, positions and drop areas. "
        "Shortcut keys stay local. The last edit wins, including removals.";

    explicit ZoneSyncSection(SharedLayouts& sync, QWidget* parent = nullptr, bool* expanded = nullptr);
    ~ZoneSyncSection() override;

    QToolButton* disclosure() const { return disclosure_; }
    QLabel* help() const { return help_; }
    QLabel* path() const { return path_; }
    QPushButton* disconnectButton() const { return disconnect_; }
    QPushButton* chooseButton() const { return choose_; }
    QLabel* problem() const { return problem_; }
    // The folder dialog while it is open.
    QFileDialog* chooser() const { return chooser_; }
    // Opens the folder dialog; nothing waits for it.
    void choose();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    SharedLayouts& sync_;
    SharedLayouts::ObserverId observer_ = 0;
    QToolButton* disclosure_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* help_ = nullptr;
    QLabel* path_ = nullptr;
    QPushButton* disconnect_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* problem_ = nullptr;
    QFileDialog* chooser_ = nullptr;
};

}  // namespace snapping::ui
