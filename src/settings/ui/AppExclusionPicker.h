#pragma once
// The settings section that edits a list of applications: a header with "Add running app" and
// "Choose app…", one row per listed application, and a manual editor of the identifiers.
#include <QWidget>
#include <memory>

#include "settings/ExclusionPicker.h"

class QFileDialog;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QLabel;

namespace settings::ui {

class AppExclusionPicker final : public QWidget {
    Q_OBJECT
public:
    AppExclusionPicker(std::unique_ptr<ExclusionPickerModel> model, QWidget* parent = nullptr);
    ~AppExclusionPicker() override;

    ExclusionPickerModel& model() { return *model_; }
    // Redraws the list after the stored text changed elsewhere.
    void listChanged();

    QToolButton* addRunningButton() const { return addRunning_; }
    QMenu* runningMenu() const { return runningMenu_; }
    QPushButton* chooseButton() const { return choose_; }
    QToolButton* manualToggle() const { return manualToggle_; }
    QLineEdit* manualField() const { return manualField_; }
    QPushButton* applyButton() const { return apply_; }
    QFileDialog* chooser() const { return chooser_; }
    // The rows' names, in order, or the empty note when the list is empty.
    QStringList rowNames() const;
    QLabel* emptyNote() const { return emptyNote_; }

    void chooseApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRunningMenu();
    void rebuildRows();
    void syncManual();

    std::unique_ptr<ExclusionPickerModel> model_;
    QToolButton* addRunning_ = nullptr;
    QMenu* runningMenu_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QToolButton* manualToggle_ = nullptr;
    QWidget* manualRow_ = nullptr;
    QLineEdit* manualField_ = nullptr;
    QPushButton* apply_ = nullptr;
    QFileDialog* chooser_ = nullptr;
};

}  // namespace settings::ui
