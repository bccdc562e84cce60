#pragma once
// Qt key events in the program's own key model (virtual key codes and modifier flags), for the
// shortcut recorder and the tool panel. On X11 Super is Command and Alt is Option.
#include <QKeyEvent>
#include <optional>

#include "platform/Keys.h"

namespace settings::ui {

platform::ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers);
// The virtual key code of a Qt key, or none for keys the model has no code for.
std::optional<platform::KeyCode> virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
std::optional<platform::KeyEvent> keyEventFrom(const QKeyEvent& event);

}  // namespace settings::ui
