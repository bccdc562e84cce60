#pragma once
// The palette's window, made behind the controller's view interface so that code without Qt
// can hold it.
#include <memory>

#include "palette/Controller.h"

class QWidget;

namespace palette::ui {

std::unique_ptr<PanelView> makePanelView(Controller& controller);
// The window of a view from makePanelView(), for tests.
QWidget* panelWindow(PanelView& view);

}  // namespace palette::ui
