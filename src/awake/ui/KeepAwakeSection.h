#pragma once
// The settings window's Keep Awake page: the current session, the two Keep Awake switches
// and the battery and lid policy in words; the full timers and rules open in their window.
#include <QWidget>

#include "awake/ui/AwakePageContext.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace awake::ui {

class KeepAwakeSection final : public QWidget {
    Q_OBJECT
public:
    // `showTimers` opens the "Timers and rules" window.
    KeepAwakeSection(AwakePageContext context, std::function<void()> showTimers, QWidget* parent = nullptr);
    void refresh();

    QComboBox* sessionChoice() const { return session_; }

private:
    AwakePageContext context_;
    QComboBox* session_;
    QLabel* sessionNote_;
    QCheckBox* keepDisplay_;
    QCheckBox* atLaunch_;
    QLabel* policyNote_;
};

}  // namespace awake::ui
