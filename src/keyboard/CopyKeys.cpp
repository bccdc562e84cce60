#include "keyboard/CopyKeys.h"

namespace keyboard {

bool CopyKeys::keyDown(const platform::KeyEvent& e) {
    namespace key = platform::key;
    namespace mod = platform::modifier;
    auto four = e.flags & mod::relevantMask;
    // Ctrl is how Linux applications copy and cut; Super stays for the keyboard's own model.
    if ((e.code == key::x || e.code == key::c) && (four == mod::command || four == mod::control) && !e.autorepeat &&
        willCopy)
        willCopy();
    return false;
}

}  // namespace keyboard
