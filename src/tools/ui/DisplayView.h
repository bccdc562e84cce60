#pragma once
// The display tool's panel: the screen picker, the dimming row, and the monitor's or the
// built-in panel's controls. It holds no state of its own beyond a slider's drag and redraws
// from the tool on every change.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "tools/DisplayControls.h"

class QComboBox;
class QSlider;
class QLabel;
class QPushButton;
class QCheckBox;
class QToolButton;

namespace settings::ui {
class ToolPanel;
}

namespace tools::ui {

// One hardware feature's row. While the knob is dragged the row shows the dragged value and
// ignores the tool's; the release sends the last value once more.
class MonitorSliderRow : public QWidget {
    Q_OBJECT
public:
    MonitorSliderRow(const QString& label, std::function<void(double)> apply, QWidget* parent = nullptr);
    void showValue(std::optional<MonitorValue> value);
    QSlider* slider() const { return slider_; }

private:
    void showPercent(double percent);
    std::function<void(double)> apply_;
    QSlider* slider_;
    QLabel* value_;
    std::optional<double> draft_;
    bool editing_ = false;
};

class DisplayView : public QWidget {
    Q_OBJECT
public:
    explicit DisplayView(DisplayControls& controls, QWidget* parent = nullptr);
    ~DisplayView() override;
    void refresh();
    // Stops following the tool: a closed panel is deleted later, maybe after the tool.
    void detach();

private:
    DisplayControls& controls_;
    DisplayControls::ObserverId observer_ = 0;
    bool attached_ = true;
    QComboBox* picker_;
    QSlider* dim_;
    QLabel* dimValue_;
    QPushButton* reset_;
    QCheckBox* sync_;
    QPushButton* check_;
    QLabel* checkCaption_;
    QWidget* builtInRow_;
    QSlider* builtInSlider_;
    QLabel* builtInValue_;
    MonitorSliderRow* brightness_;
    MonitorSliderRow* volume_;
    QLabel* notice_;
    QToolButton* hintToggle_;
    QLabel* hint_;
    QLabel* selectText_;
    QLabel* builtInNote_;
    bool builtInDragging_ = false;
};

// The panel window that holds the view, as the tool asks for it.
std::unique_ptr<DisplayPanel> makeDisplayPanel(DisplayControls& controls, std::function<void()> dismissed);

}  // namespace tools::ui
