#include "platform/linux/X11WindowCapture.h"

#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

X11WindowCapture::~X11WindowCapture() {
    if (c_) xcb_disconnect(c_);
}

bool X11WindowCapture::open() const {
    if (c_ || failed_) return c_ != nullptr;
    auto* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        failed_ = true;
        return false;
    }
    c_ = c;
    return true;
}

bool X11WindowCapture::accessGranted() const {
    std::lock_guard lock(mutex_);
    return open();
}

std::optional<Image> X11WindowCapture::captureFast(WindowId id, std::uint32_t) {
    std::lock_guard lock(mutex_);
    if (!open() || id == 0) return std::nullopt;
    auto window = static_cast<xcb_window_t>(id);
    auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
    bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) return std::nullopt;
    auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
    if (!geometry) return std::nullopt;
    int width = geometry->width, height = geometry->height, depth = geometry->depth;
    std::free(geometry);
    if (width <= 0 || height <= 0 || (depth != 24 && depth != 32)) return std::nullopt;
    auto* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (!reply) return std::nullopt;
    auto length = xcb_get_image_data_length(reply);
    std::optional<Image> out;
    // 24 and 32 bit visuals are stored 32 bits a pixel, blue first, as ARGB words on little-endian.
    if (length >= width * height * 4) {
        Image image;
        image.width = width;
        image.height = height;
        image.pixels.resize(static_cast<std::size_t>(width) * height);
        std::memcpy(image.pixels.data(), xcb_get_image_data(reply), image.pixels.size() * 4);
        if (depth == 24)
            for (auto& p : image.pixels) p |= 0xFF000000u;
        out = std::move(image);
    }
    std::free(reply);
    return out;
}

}  // namespace platform::linux_desktop
