#pragma once
// A settings row that sets the global shortcut of one action (the title, the recorder, and the
// line under it that says why a stored shortcut does not work), and the compact palette
// control of the general page. Both redraw when the settings or the enabled tools change.
#include <QWidget>

#include "settings/ShortcutField.h"
#include "settings/Toolbox.h"

class QLabel;

namespace settings::ui {

class ShortcutRecorderButton;

class ShortcutFieldView final : public QWidget {
    Q_OBJECT
public:
    // `title` empty: the compact palette control.
    ShortcutFieldView(Preferences& preferences, ShortcutRecorderCoordinator& coordinator, std::string id,
                      QString title, ShortcutFieldModel::Style style = ShortcutFieldModel::Style::Row,
                      QWidget* parent = nullptr);
    ~ShortcutFieldView() override;

    ShortcutFieldModel& model() { return model_; }
    ShortcutRecorderButton* recorder() const { return recorder_; }
    // The message line, or an empty text when it is hidden.
    QString messageText() const;
    void refresh();

private:
    Preferences& preferences_;
    ShortcutFieldModel model_;
    ShortcutRecorderButton* recorder_ = nullptr;
    QLabel* message_ = nullptr;
    bool row_ = true;
    Preferences::ObserverId prefsObserver_ = 0;
    Toolbox::ObserverId toolsObserver_ = 0;
};

}  // namespace settings::ui
