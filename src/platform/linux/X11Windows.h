#pragma once
// Windows and applications of an EWMH window manager: read from the window model, which
// events keep current, and driven through xcb.
#include <map>
#include <memory>
#include <mutex>

#include "platform/Apps.h"
#include "platform/Windows.h"
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

class X11Windows final : public Windows {
public:
    X11Windows(std::shared_ptr<XcbSession> x, X11WindowModel& model) : x_(std::move(x)), model_(model) {}

    std::vector<WindowInfo> list() const override;
    std::vector<WindowInfo> windowsOf(Pid pid) const override;
    std::optional<WindowInfo> window(WindowId id) const override;
    bool readsAreLive() const override { return true; }
    std::optional<WindowId> focusedWindow(Pid pid) const override;
    std::optional<base::Rect> frame(WindowId id) const override;
    bool setPosition(WindowId id, base::Point origin) override;
    bool setSize(WindowId id, base::Size size) override;
    bool focus(WindowId id) override;
    bool minimize(WindowId id) override;
    bool unminimize(WindowId id) override;
    bool close(WindowId id) override;
    // Window snapping (X11WindowSnapping.cpp). Window buttons are drawn by the window
    // manager and cannot be told apart: seesWindowButtons() stays false.
    std::optional<WindowTraits> traits(WindowId id) const override;
    std::optional<base::Rect> settledFrame(WindowId id) const override;
    std::optional<WindowElement> elementAt(base::Point point) const override;
    bool stackBelow(WindowId ours, WindowId theirs) override;

    std::optional<WindowId> activeWindow() const;
    // The WM_CLASS instance and class of a window.
    std::pair<std::string, std::string> windowClass(WindowId id) const;

private:
    // Asks the window manager to let go of a maximized or full-screen window before a move.
    void leaveMaximized(WindowId id);
    bool isNormalWindow(xcb_window_t w) const;
    std::optional<WindowInfo> read(xcb_window_t w, std::uint32_t currentDesktop) const;
    // left, right, top, bottom decorations around the client
    std::array<std::uint32_t, 4> frameExtents(xcb_window_t w) const;
    std::shared_ptr<XcbSession> x_;
    X11WindowModel& model_;
    // The origin and size last asked of the window manager, per window, until settledFrame
    // has seen them applied: a frame that merely holds still may not have had them yet.
    struct Requested {
        std::optional<base::Point> origin;
        std::optional<base::Size> size;
    };
    mutable std::mutex requestedMutex_;
    mutable std::map<WindowId, Requested> requested_;
};

class X11Apps final : public Apps {
public:
    X11Apps(std::shared_ptr<XcbSession> x, X11Windows& windows, X11WindowModel& model)
        : x_(std::move(x)), windows_(windows), model_(model) {}

    std::vector<RunningApp> running() const override;
    std::optional<RunningApp> app(Pid pid) const override;
    std::optional<RunningApp> frontmost() const override;
    Pid currentProcess() const override;
    bool activate(Pid pid) override;
    bool hide(Pid pid) override;
    bool unhide(Pid pid) override;
    bool terminate(Pid pid) override;

private:
    // The applications behind the listed windows (or one of them), front to back.
    std::vector<RunningApp> summarize(std::optional<Pid> only) const;
    RunningApp loneApp(const X11WindowRecord& window) const;
    std::shared_ptr<XcbSession> x_;
    X11Windows& windows_;
    X11WindowModel& model_;
};

}  // namespace platform::linux_desktop
