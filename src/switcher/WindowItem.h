#pragma once
// The switchable entries: one window, one window on another desktop, or one application
// without a listed window.
#include <optional>
#include <string>

#include "platform/Apps.h"
#include "platform/Windows.h"

namespace switcher {

using platform::Pid;
using platform::WindowId;

// A handle on a window as the window interface reads it, or on a whole application when
// `window` is 0. Two handles are equal when they name the same thing.
struct WindowRef {
    Pid pid = 0;
    WindowId window = 0;
    friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

// One window as an application reported it.
struct RawWindow {
    WindowRef element;
    std::optional<std::string> title;  // absent when missing or empty
    bool minimized = false;
    WindowId windowID = 0;
    friend bool operator==(const RawWindow&, const RawWindow&) = default;
};

struct WindowItem {
    WindowRef element;  // the window; the application for off-desktop and windowless entries
    platform::RunningApp app;
    std::string title;
    bool minimized = false;
    bool hidden = false;
    WindowId windowID = 0;
    bool isWindowless = false;
    bool isOffSpace = false;  // on another desktop, with no handle of its own
    friend bool operator==(const WindowItem&, const WindowItem&) = default;

    // A window its application reported; `untitled` names one without a title.
    static WindowItem window(const RawWindow& raw, const platform::RunningApp& app, const std::string& untitled) {
        return {.element = raw.element,
                .app = app,
                .title = raw.title.value_or(untitled),
                .minimized = raw.minimized,
                .hidden = app.hidden,
                .windowID = raw.windowID};
    }
    // A window on another desktop, known from the window list only.
    static WindowItem offDesktop(const platform::RunningApp& app, WindowId id, std::string title) {
        return {.element = {app.pid, 0}, .app = app, .title = std::move(title), .windowID = id, .isOffSpace = true};
    }
    // An application without a window to list.
    static WindowItem windowless(const platform::RunningApp& app, std::string title) {
        return {.element = {app.pid, 0}, .app = app, .title = std::move(title), .hidden = app.hidden, .isWindowless = true};
    }
};

}  // namespace switcher
