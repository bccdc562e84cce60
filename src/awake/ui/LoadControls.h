#pragma once
// "While the CPU is busy": the CPU load watch's settings section, collapsed at first.
#include <QWidget>

#include "awake/LoadWatch.h"

class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace awake::ui {

class LoadControls final : public QWidget {
    Q_OBJECT
public:
    explicit LoadControls(LoadWatch& watch, QWidget* parent = nullptr);
    ~LoadControls() override;
    void refresh();

private:
    LoadWatch& watch_;
    std::function<void()> previousOnChange_;
    QToolButton* disclosure_;
    QWidget* body_;
    QWidget* idle_;
    QWidget* watching_;
    QSpinBox* threshold_;
    QSpinBox* minutes_;
    QLabel* thresholdLabel_;
    QLabel* minutesLabel_;
    QLabel* until_;
    QLabel* cpu_;
    QLabel* paused_;
};

}  // namespace awake::ui
