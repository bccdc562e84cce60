#include "switcher/WindowFocus.h"

namespace switcher {

void focus(const WindowItem& item, platform::Apps& apps, platform::Windows& windows) {
    Pid pid = item.app.pid;
    if (auto app = apps.app(pid); app && app->hidden) apps.unhide(pid);

    if (item.isWindowless) {
        apps.activate(pid);
        return;
    }
    if (item.isOffSpace) {
        // Focusing the window switches to its desktop; without a number only the
        // application can be brought forward.
        if (item.windowID != 0 && windows.focus(item.windowID)) return;
        apps.activate(pid);
        return;
    }
    WindowId id = item.element.window != 0 ? item.element.window : item.windowID;
    windows.unminimize(id);
    windows.focus(id);
    apps.activate(pid);
    // The activation may have put another window of the application in front.
    windows.focus(item.element.window != 0 ? item.element.window : item.windowID);
}

}  // namespace switcher
