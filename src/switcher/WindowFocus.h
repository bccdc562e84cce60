#pragma once
// Brings a chosen switcher entry to the front. Runs off the main thread; touches no
// program state; every failure is silent.
#include "platform/Apps.h"
#include "platform/Windows.h"
#include "switcher/WindowItem.h"

namespace switcher {

void focus(const WindowItem& item, platform::Apps& apps, platform::Windows& windows);

}  // namespace switcher
