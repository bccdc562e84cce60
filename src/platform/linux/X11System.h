#pragma once
// The small X11 interfaces: screens and trust.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Screens.h"
#include "platform/Trust.h"
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

class X11Screens final : public Screens {
public:
    explicit X11Screens(std::shared_ptr<XcbSession> x) : x_(std::move(x)) {}
    std::vector<Screen> screens() const override;

private:
    std::shared_ptr<XcbSession> x_;
};

// Without a display nothing is trusted; with one, the window manager must speak EWMH: the root
// window's _NET_SUPPORTING_WM_CHECK names a window that exists.
//
// Given a main loop (`watch`), the answer is kept on a connection of its own: the root window's
// property changes and the check window's destruction update it, so a window manager that
// starts or quits later is seen and asking costs no request. Without one (the command line, or
// no main loop on this thread), each question asks the server.
class X11Trust final : public Trust {
public:
    explicit X11Trust(std::shared_ptr<XcbSession> x, DescriptorWatchMaker watch = nullptr);
    ~X11Trust() override;
    X11Trust(const X11Trust&) = delete;
    X11Trust& operator=(const X11Trust&) = delete;

    bool isTrusted() const override;
    bool assistiveTechnologyActive() const override;
    bool observeChanges(std::function<void()> changed) override;

    // Keeps the answer from events from now on, when it does not yet and `watch` can watch
    // (a trust made before the main loop existed).
    void watchMainLoop(DescriptorWatchMaker watch);
    // Whether the answer is kept from events rather than asked for.
    bool watching() const { return watch_ != nullptr; }
    // Requests sent on the watching connection so far, this call's own included (benchmarks
    // and tests take differences); 0 when not watching.
    std::uint64_t requestsSent();
    // Reads the events that wait (the main loop calls it).
    void pump();

private:
    void readCheckWindow();
    void stopWatching();

    std::shared_ptr<XcbSession> x_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t checkAtom_ = XCB_ATOM_NONE;
    xcb_window_t checkWindow_ = 0;
    std::atomic<bool> managed_{false};
    std::unique_ptr<DescriptorWatch> watch_;
    std::function<void()> changed_;
};

}  // namespace platform::linux_desktop
