#include "keyboard/KeyboardRuntime.h"

namespace keyboard {

KeyboardRuntime::KeyboardRuntime(KeyboardNeeds needs) : hub(needs.keyboardTap, needs.trust) {
    hub.add(Stage::copyHook, copyKeys);
}

KeyboardRuntime::~KeyboardRuntime() {
    hub.stop();
    hub.remove(copyKeys);
}

}  // namespace keyboard
