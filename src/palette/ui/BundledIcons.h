#pragma once
// The row and tile icons the palette brings along, for a desktop whose icon theme has none of
// the names it asks for.
#include <QIcon>
#include <string>

namespace palette::ui {

// The icon bundled as `name` ("window", "timer", "clipboard", "display", "action"); a null icon
// for any other name.
QIcon bundledIcon(const std::string& name);

}  // namespace palette::ui
