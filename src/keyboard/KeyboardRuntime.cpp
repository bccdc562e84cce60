/*
 * Passes both interfaces to the hub and stops it before destruction.
 */
#include "keyboard/KeyboardRuntime.h"

namespace keyboard {

KeyboardRuntime::KeyboardRuntime(KeyboardNeeds needs) : hub(needs.keyboardTap, needs.trust) {}

KeyboardRuntime::~KeyboardRuntime() { hub.stop(); }

}  // namespace keyboard
