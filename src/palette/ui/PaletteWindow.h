#pragma once
// The palette's window, made behind the controller's view interface so that code without Qt
// can hold it.
#include <memory>
#include <string>

#include "palette/Controller.h"

class QIcon;
class QWidget;

namespace palette::ui {

std::unique_ptr<PanelView> makePanelView(Controller& controller);
// The window of a view from makePanelView(), for tests.
QWidget* panelWindow(PanelView& view);
// A row's or a tile's icon: from the icon theme, else the bundled image.
QIcon iconForSymbol(const std::string& symbol);

}  // namespace palette::ui
