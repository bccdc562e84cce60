#pragma once
// The compact control that sets one shortcut: the current shortcut as key caps, recording
// from the keyboard, the five modifier double taps from a small menu, and clearing.
#include <QWidget>
#include <memory>

#include "settings/ShortcutRecorder.h"

class QHBoxLayout;
class QPushButton;
class QToolButton;
class QMenu;

namespace settings::ui {

class ShortcutRecorderButton final : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorderButton(ShortcutRecorderCoordinator& coordinator, ShortcutRecorder::Hooks hooks,
                           QString placeholder, QWidget* parent = nullptr);
    ~ShortcutRecorderButton() override;

    ShortcutRecorder& recorder() { return *recorder_; }
    QPushButton* field() const { return field_; }
    QToolButton* clearButton() const { return clear_; }
    QMenu* optionsMenu() const { return menu_; }
    // The texts the field shows now: the key caps, "Press keys…" or the placeholder.
    QStringList shownTexts() const;
    void refresh();

signals:
    void valueChanged();

private:
    void rebuildMenu();
    void fitFieldToCaps();

    std::unique_ptr<ShortcutRecorder> recorder_;
    QString placeholder_;
    QPushButton* field_ = nullptr;
    QHBoxLayout* caps_ = nullptr;
    QToolButton* clear_ = nullptr;
    QToolButton* options_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace settings::ui
