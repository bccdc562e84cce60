#pragma once
// The palette's window, made behind the controller's view interface so that code without Qt
// can hold it.
#include <QtCore/qnamespace.h>

#include <memory>
#include <string>

#include "palette/Controller.h"

class QIcon;
class QWidget;

namespace palette::ui {

// What the result list's model gives for a row besides its title (the display role): texts,
// the badge (none without one) and the key caps as a string list.
inline constexpr int kSubtitleRole = Qt::UserRole + 1;
inline constexpr int kCategoryRole = Qt::UserRole + 2;
inline constexpr int kSymbolRole = Qt::UserRole + 3;
inline constexpr int kBadgeRole = Qt::UserRole + 4;
inline constexpr int kKeyCapsRole = Qt::UserRole + 5;

std::unique_ptr<PanelView> makePanelView(Controller& controller);
// The window of a view from makePanelView(), for tests.
QWidget* panelWindow(PanelView& view);
// A row's or a tile's icon: from the icon theme, else the bundled image.
QIcon iconForSymbol(const std::string& symbol);

}  // namespace palette::ui
