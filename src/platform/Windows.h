#pragma once
// Other applications' windows: listing, geometry and control.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "platform/Apps.h"

namespace platform {

// The window server's number for a window (an X11 window id); 0 means unknown.
using WindowId = std::uint64_t;

// What a window is for: ordinary document windows, dialogs, and everything else (tool
// palettes, menus, docks), which window lists of switchers leave out.
enum class WindowKind { Standard, Dialog, Other };

struct WindowInfo {
    WindowId id = 0;
    Pid pid = 0;
    std::string title;
    base::Rect frame;        // top-left coordinates, the outer frame
    bool minimized = false;
    bool onCurrentDesktop = true;
    int desktop = 0;         // -1: shown on every desktop
    WindowKind kind = WindowKind::Standard;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// What a window is, as far as moving it goes.
enum class WindowRole {
    standard,
    dialog,
    attachedDialog,  // a modal dialog that belongs to its parent window and moves with it
    popup,           // a menu, tooltip, notification or drop-down list
};

// What moving a window needs to know about it.
struct WindowTraits {
    bool fullScreen = false;
    WindowRole role = WindowRole::standard;
    bool positionSettable = true;
    bool sizeSettable = true;
};

// What lies under a point of a window.
enum class ElementRole {
    titleBar,  // the title bar, or the window itself where nothing more is known
    zoomButton,
    minimizeButton,
    closeButton,
    other,  // a control or the window's content: never taken for the title bar
};

// The element under a point and the window it belongs to.
struct WindowElement {
    WindowId window = 0;
    Pid pid = 0;
    ElementRole role = ElementRole::other;
};

class Windows {
public:
    virtual ~Windows() = default;

    // Every managed window, front to back.
    virtual std::vector<WindowInfo> list() const = 0;
    virtual std::vector<WindowInfo> windowsOf(Pid pid) const = 0;
    // The windows an application reports when asked with a time-out; nothing when it did
    // not answer in time.
    virtual std::optional<std::vector<WindowInfo>> readWindows(Pid pid, double timeoutSeconds) const {
        return windowsOf(pid);
    }
    virtual std::optional<WindowInfo> window(WindowId id) const = 0;
    // Whether reads answer from state that the window server's notifications keep current,
    // at no cost: a cache in front of them would only go stale.
    virtual bool readsAreLive() const { return false; }
    // The window that has the keyboard focus within an application.
    virtual std::optional<WindowId> focusedWindow(Pid pid) const = 0;

    virtual std::optional<base::Rect> frame(WindowId id) const = 0;
    virtual bool setPosition(WindowId id, base::Point origin) = 0;
    virtual bool setSize(WindowId id, base::Size size) = 0;

    // Raises and focuses the window, switching to its desktop when needed.
    virtual bool focus(WindowId id) = 0;
    virtual bool minimize(WindowId id) = 0;
    virtual bool unminimize(WindowId id) = 0;
    virtual bool close(WindowId id) = 0;

    // ---- Window snapping and pointer gestures ----
    // Nothing when the window cannot be read.
    virtual std::optional<WindowTraits> traits(WindowId id) const {
        auto w = window(id);
        if (!w) return std::nullopt;
        WindowTraits t;
        if (w->kind == WindowKind::Dialog) t.role = WindowRole::dialog;
        return t;
    }
    // The frame once the window has applied the moves asked of it. Where the window server
    // applies them asynchronously this waits, briefly and bounded, for the change.
    virtual std::optional<base::Rect> settledFrame(WindowId id) const { return frame(id); }
    // The element under a global point; nothing over the desktop or when unknown.
    virtual std::optional<WindowElement> elementAt(base::Point) const { return std::nullopt; }
    // Whether elementAt can tell a window's buttons apart (false: button gestures are off).
    virtual bool seesWindowButtons() const { return false; }
    // An application's enhanced accessibility interface, which slows moves down while on;
    // nothing where no such interface exists, and then it is never touched.
    virtual std::optional<bool> enhancedInterface(Pid) const { return std::nullopt; }
    virtual void setEnhancedInterface(Pid, bool) {}
    // Stacks one of this program's own windows directly below another application's window
    // (the drop preview under the dragged window); false when the desktop cannot.
    virtual bool stackBelow(WindowId /*ours*/, WindowId /*theirs*/) { return false; }
};

}  // namespace platform
