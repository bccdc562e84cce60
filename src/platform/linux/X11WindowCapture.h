#pragma once
// Window pictures on X11, read on a connection of its own (safe from the capture threads).
//
// Without a compositor a window's pixels on screen are only the parts nobody covers. So the
// window to picture is redirected (automatic Composite redirection: the server keeps its
// pixels off screen and still draws it as before) and its off-screen pixmap is read. A
// freshly redirected window starts from what was on screen and draws itself again; the
// first damage the server reports after the redirect says it did, and a picture waits for
// it, bounded. Unmapped windows (minimized, other desktops) have no pixels and give none.
//
// A picture asked to fit a smaller size is reduced by the server (RENDER: the window's pixmap
// scaled down in bilinear steps of at most two into a small pixmap), so only the small
// picture's pixels cross the connection. Without RENDER the picture comes at its full size.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include <xcb/xcb.h>

#include "platform/WindowCapture.h"

namespace platform::linux_desktop {

class X11WindowCapture final : public WindowCapture {
public:
    X11WindowCapture() = default;
    ~X11WindowCapture() override;

    // Nothing to ask for: a client of the display may read other windows.
    bool accessGranted() const override;
    bool hasFastPath() const override { return true; }
    std::optional<Image> captureFast(WindowId id, std::uint32_t options, PictureFit fit) override;
    // Redirects the windows at once, so their redraws overlap; release() undoes it.
    void retain(const std::vector<WindowId>& ids) override;
    void release() override;
    // There is no second path to fall back to.
    std::optional<std::vector<ShareableWindow>> shareableWindows() override { return std::nullopt; }
    std::optional<Image> snapshot(WindowId, int, int) override { return std::nullopt; }

    // How long a picture waits for a redirected window to draw itself.
    static constexpr std::chrono::milliseconds kRedrawWait{250};
    // The windows redirected now (for tests: none once a capture is over).
    std::size_t redirectedCount() const;
    // The requests that waited for the server's reply so far (round trips), for benchmarks.
    std::uint64_t roundTrips() const { return roundTrips_.load(); }
    // Whether pictures are reduced by the server (RENDER is there).
    bool scalesOnServer() const { return open() && render_.argb != 0; }

private:
    struct Redirected {
        std::uint32_t damage = 0;
        std::chrono::steady_clock::time_point since;
        bool drawn = false;
    };
    bool open() const;
    void redirect(xcb_window_t window);
    void unredirect(xcb_window_t window);
    // Waits for `window`'s first damage report since its redirect, at most kRedrawWait
    // from the redirect.
    void awaitDrawn(xcb_window_t window);
    void takeEvents();
    // Reads `width` by `height` pixels of `source` (at x, y) as a picture; 24 bit pixels get
    // an opaque alpha.
    std::optional<Image> read(xcb_drawable_t source, int x, int y, int width, int height, int depth);
    // The window's pixels from `source` (its pixmap or itself, drawn at x, y in it) reduced
    // to `width` by `height` on the server.
    std::optional<Image> readScaled(xcb_drawable_t source, xcb_visualid_t visual, int x, int y, int sourceWidth,
                                    int sourceHeight, int width, int height);
    void findRenderFormats() const;

    mutable std::once_flag opened_;
    mutable xcb_connection_t* c_ = nullptr;
    // Whether the server offers Composite and Damage; without them windows are read as
    // they show on screen.
    mutable bool composite_ = false;
    mutable std::uint8_t damageEvent_ = 0;
    // RENDER's picture formats: the 32 bit ARGB one the small pictures are made in, and the
    // one of each visual (a window's pixmap has its window's). argb 0: no RENDER.
    struct RenderFormats {
        std::uint32_t argb = 0;
        std::map<xcb_visualid_t, std::uint32_t> ofVisual;
    };
    mutable RenderFormats render_;
    mutable std::atomic<std::uint64_t> roundTrips_{0};
    mutable std::mutex mutex_;
    std::map<xcb_window_t, Redirected> redirected_;
};

}  // namespace platform::linux_desktop
