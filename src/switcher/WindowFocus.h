#pragma once
// Brings a chosen switcher entry to the front. Runs off the main thread; touches no
// program state; every failure is silent.
#include "platform/Desktop.h"
#include "switcher/WindowItem.h"

namespace switcher {

void focus(const WindowItem& item, platform::Desktop desktop);

}  // namespace switcher
