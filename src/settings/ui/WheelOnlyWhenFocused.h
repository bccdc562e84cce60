#pragma once

class QWidget;

namespace settings::ui {

// A picker or stepper on a page that scrolls takes the mouse wheel only once the user has
// focused it (a click or Tab): turned over it on the way down the page, the wheel scrolls the
// page and changes nothing, where Qt's controls would step through their values and store each.
void takeWheelOnlyWhenFocused(QWidget* control);

}  // namespace settings::ui
