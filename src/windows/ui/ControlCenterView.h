#pragma once
// The tray dashboard drawn in Qt: a frameless popup, 364 px wide, as tall as its content,
// closed by a click outside. It only draws what the controller presents and hands every
// click back to it; each change rebuilds the content from the controller's state.
#include <QFrame>

#include "windows/ControlCenter.h"

class QVBoxLayout;

namespace windows::ui {

class ControlCenterView final : public QFrame {
public:
    // Opens the controller's state afresh; the view deletes itself when closed.
    explicit ControlCenterView(ControlCenterController& controller, QWidget* parent = nullptr);
    ~ControlCenterView() override;

    // The theme icon a symbol name maps to.
    static QString themeIcon(const std::string& symbol);

private:
    void rebuild();
    QWidget* dashboard();
    QWidget* setupCard();

    ControlCenterController& controller_;
    int opening_ = 0;
    QVBoxLayout* outer_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace windows::ui
