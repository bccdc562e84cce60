#pragma once
// The drag-and-drop selection of X11 (XdndSelection): XFixes tells a thread of its own when
// another drag takes it, which moves the change count; the types come from the source's
// XdndTypeList, else from converting the selection to TARGETS, read once per drag.
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/DragWatch.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

class X11DragWatch final : public DragWatch {
public:
    // Nothing when the display or its XFixes extension cannot be used.
    static std::unique_ptr<X11DragWatch> open(std::string* problem);
    ~X11DragWatch() override;

    std::int64_t changeCount() const override { return count_.load(); }
    std::vector<std::string> types() const override;

    // How long the TARGETS answer of a source without a type list may take.
    static constexpr std::chrono::milliseconds kReplyTimeout{250};

private:
    explicit X11DragWatch(std::shared_ptr<XcbSession> x);
    void loop();
    std::vector<std::string> atomNames(const std::vector<xcb_atom_t>& atoms) const;
    std::vector<xcb_atom_t> atomsOf(xcb_window_t window, xcb_atom_t property) const;

    std::shared_ptr<XcbSession> x_;
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0, typeList_ = 0, targets_ = 0, property_ = 0, wake_ = 0;
    std::uint8_t xfixesEvent_ = 0;
    std::atomic<std::int64_t> count_{0};
    std::atomic<xcb_window_t> owner_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex replyMutex_;
    mutable std::condition_variable replyArrived_;
    mutable std::optional<xcb_selection_notify_event_t> notify_;
    std::thread thread_;
};

}  // namespace platform::linux_desktop
