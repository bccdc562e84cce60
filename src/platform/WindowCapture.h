#pragma once
// Pictures of other applications' windows, for the switcher's thumbnails.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/Geometry.h"
#include "platform/Windows.h"

namespace platform {

// Premultiplied ARGB, 32 bits a pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The largest picture a caller has use for, in pixels; a picture larger than this may be
// handed back reduced to fit (keeping its proportions). Zero sides: the full size.
struct PictureFit {
    int width = 0;
    int height = 0;
    bool bounded() const { return width > 0 && height > 0; }
};

struct ShareableWindow {
    WindowId id = 0;
    base::Rect frame;  // points
};

class WindowCapture {
public:
    virtual ~WindowCapture() = default;

    // The user allows this program to see other windows (checked without asking).
    virtual bool accessGranted() const = 0;
    // Asks for that access; the answer is not waited for.
    virtual void requestAccess() {}

    // The quick path: one window's picture, at its full size or, where the platform can
    // reduce it cheaply, already fitted into `fit`. Nothing when the path is missing or the
    // window gives no picture. May block; called off the main thread.
    virtual bool hasFastPath() const = 0;
    virtual std::optional<Image> captureFast(WindowId id, std::uint32_t options, PictureFit fit) = 0;

    // Keeps these windows' own pixels readable while other windows cover them, until
    // release(). Where that makes the windows draw themselves again, the quick path waits
    // (briefly and bounded) for them. Nothing to do where a capture always sees its window.
    // May block; called off the main thread.
    virtual void retain(const std::vector<WindowId>&) {}
    virtual void release() {}

    // The slow path: every window that can be captured, also on other desktops, then one
    // picture of the given pixel size. May block.
    virtual std::optional<std::vector<ShareableWindow>> shareableWindows() = 0;
    virtual std::optional<Image> snapshot(WindowId id, int width, int height) = 0;
};

}  // namespace platform
