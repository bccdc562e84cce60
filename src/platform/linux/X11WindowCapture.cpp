#include "platform/linux/X11WindowCapture.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

X11WindowCapture::~X11WindowCapture() {
    // Closing the connection undoes its redirections as well; this is only tidy.
    release();
    if (c_) xcb_disconnect(c_);
}

bool X11WindowCapture::open() const {
    std::call_once(opened_, [this] {
        auto* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return;
        }
        auto* composite = xcb_get_extension_data(c, &xcb_composite_id);
        auto* damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (composite && composite->present && damage && damage->present) {
            // Both extensions want to hear which version the client speaks before use.
            auto cv = xcb_composite_query_version(c, 0, 4);
            auto dv = xcb_damage_query_version(c, 1, 1);
            auto* cr = xcb_composite_query_version_reply(c, cv, nullptr);
            auto* dr = xcb_damage_query_version_reply(c, dv, nullptr);
            // Redirecting a single window's pixmap needs Composite 0.2.
            composite_ = cr && dr && (cr->major_version > 0 || cr->minor_version >= 2);
            damageEvent_ = damage->first_event;
            std::free(cr);
            std::free(dr);
            roundTrips_ += 2;
        }
        c_ = c;
        findRenderFormats();
    });
    return c_ != nullptr;
}

void X11WindowCapture::findRenderFormats() const {
    auto* ext = xcb_get_extension_data(c_, &xcb_render_id);
    if (!ext || !ext->present) return;
    // Transforms and the pad repeat (edges of a reduced picture keep their colour) need 0.10.
    auto vc = xcb_render_query_version(c_, 0, 11);
    auto fc = xcb_render_query_pict_formats(c_);
    auto* version = xcb_render_query_version_reply(c_, vc, nullptr);
    auto* formats = xcb_render_query_pict_formats_reply(c_, fc, nullptr);
    roundTrips_ += 2;
    if (version && formats && (version->major_version > 0 || version->minor_version >= 10)) {
        RenderFormats found;
        auto* f = xcb_render_query_pict_formats_formats(formats);
        for (int i = 0, n = xcb_render_query_pict_formats_formats_length(formats); i < n; ++i) {
            auto& d = f[i].direct;
            if (f[i].type == XCB_RENDER_PICT_TYPE_DIRECT && f[i].depth == 32 && d.alpha_shift == 24 &&
                d.alpha_mask == 0xFF && d.red_shift == 16 && d.red_mask == 0xFF && d.green_shift == 8 &&
                d.green_mask == 0xFF && d.blue_shift == 0 && d.blue_mask == 0xFF)
                found.argb = f[i].id;
        }
        for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats); screens.rem;
             xcb_render_pictscreen_next(&screens))
            for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem;
                 xcb_render_pictdepth_next(&depths))
                for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem;
                     xcb_render_pictvisual_next(&visuals))
                    found.ofVisual[visuals.data->visual] = visuals.data->format;
        render_ = std::move(found);
    }
    std::free(version);
    std::free(formats);
}

// Window pictures count as granted where the server has the Composite extension they are
// taken through; without it the setup window and the switcher say so.
bool X11WindowCapture::accessGranted() const { return open() && composite_; }

std::size_t X11WindowCapture::redirectedCount() const {
    std::lock_guard lock(mutex_);
    return redirected_.size();
}

void X11WindowCapture::redirect(xcb_window_t window) {
    if (!composite_ || redirected_.contains(window)) return;
    Redirected r;
    // Watched before the redirect, so the redraw it causes cannot slip past.
    r.damage = xcb_generate_id(c_);
    xcb_damage_create(c_, r.damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_composite_redirect_window(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    r.since = std::chrono::steady_clock::now();
    redirected_[window] = r;
}

void X11WindowCapture::unredirect(xcb_window_t window) {
    auto it = redirected_.find(window);
    if (it == redirected_.end()) return;
    // A window that went away took both with it; the errors that brings are dropped.
    xcb_composite_unredirect_window(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_damage_destroy(c_, it->second.damage);
    redirected_.erase(it);
}

void X11WindowCapture::retain(const std::vector<WindowId>& ids) {
    std::lock_guard lock(mutex_);
    if (!open() || !composite_) return;
    for (auto id : ids)
        if (id != 0) redirect(static_cast<xcb_window_t>(id));
    xcb_flush(c_);
}

void X11WindowCapture::release() {
    std::lock_guard lock(mutex_);
    if (!c_ || redirected_.empty()) return;
    while (!redirected_.empty()) unredirect(redirected_.begin()->first);
    xcb_flush(c_);
    takeEvents();
}

void X11WindowCapture::takeEvents() {
    while (auto* event = xcb_poll_for_event(c_)) {
        // Damage reports; errors of windows that went away and anything else are dropped.
        if ((event->response_type & 0x7F) == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            if (auto it = redirected_.find(e->drawable); it != redirected_.end()) it->second.drawn = true;
        }
        std::free(event);
    }
}

void X11WindowCapture::awaitDrawn(xcb_window_t window) {
    xcb_flush(c_);
    for (;;) {
        takeEvents();
        auto it = redirected_.find(window);
        if (it == redirected_.end() || it->second.drawn) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            it->second.since + kRedrawWait - std::chrono::steady_clock::now());
        // A window that never draws is read as it is: what showed when it was redirected.
        if (left.count() <= 0) return;
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
        if (xcb_connection_has_error(c_)) return;
    }
}

std::optional<Image> X11WindowCapture::read(xcb_drawable_t source, int x, int y, int width, int height, int depth) {
    auto* reply = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, source, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    ++roundTrips_;
    if (!reply) return std::nullopt;
    auto length = xcb_get_image_data_length(reply);
    std::optional<Image> out;
    // 24 and 32 bit visuals are stored 32 bits a pixel, blue first, as ARGB words on little-endian.
    if (length >= width * height * 4) {
        Image image;
        image.width = width;
        image.height = height;
        // Copied once from the reply, without first clearing a buffer of the same size.
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
        image.pixels.assign(data, data + static_cast<std::size_t>(width) * height);
        if (depth == 24)
            for (auto& p : image.pixels) p |= 0xFF000000u;
        out = std::move(image);
    }
    std::free(reply);
    return out;
}

std::optional<Image> X11WindowCapture::readScaled(xcb_drawable_t source, xcb_visualid_t visual, int x, int y,
                                                  int sourceWidth, int sourceHeight, int width, int height) {
    auto format = render_.ofVisual.find(visual);
    if (format == render_.ofVisual.end()) return std::nullopt;
    auto fixed = [](double v) { return static_cast<xcb_render_fixed_t>(std::lround(v * 65536.0)); };
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;

    auto from = xcb_generate_id(c_);
    // Pixels past the edge repeat the edge's, so the filter does not darken the borders.
    std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
    xcb_render_create_picture(c_, from, source, format->second, XCB_RENDER_CP_REPEAT, &pad);
    // Reduced in steps of at most two: a bilinear step of two averages each two by two block
    // exactly, so halving while more than twice too large and then one last step leaves every
    // pixel the average of what it covers, on the server's quick paths (a box filter the size
    // of the whole reduction costs the server several times as much).
    int fromWidth = sourceWidth, fromHeight = sourceHeight;
    double offsetX = x, offsetY = y;
    xcb_pixmap_t into = 0;
    for (;;) {
        int w = fromWidth > 2 * width ? (fromWidth + 1) / 2 : width;
        int h = fromHeight > 2 * height ? (fromHeight + 1) / 2 : height;
        // The transform takes a pixel of the smaller picture to its place in the larger one.
        xcb_render_transform_t transform{fixed(static_cast<double>(fromWidth) / w), 0, fixed(offsetX), 0,
                                         fixed(static_cast<double>(fromHeight) / h), fixed(offsetY), 0, 0, fixed(1)};
        xcb_render_set_picture_transform(c_, from, transform);
        static constexpr char kBilinear[] = "bilinear";
        xcb_render_set_picture_filter(c_, from, sizeof kBilinear - 1, kBilinear, 0, nullptr);
        auto pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 32, pixmap, root, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        auto to = xcb_generate_id(c_);
        xcb_render_create_picture(c_, to, pixmap, render_.argb, XCB_RENDER_CP_REPEAT, &pad);
        xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, from, XCB_RENDER_PICTURE_NONE, to, 0, 0, 0, 0, 0, 0,
                             static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        xcb_render_free_picture(c_, from);
        if (into) xcb_free_pixmap(c_, into);
        from = to;
        into = pixmap;
        fromWidth = w;
        fromHeight = h;
        offsetX = offsetY = 0;
        if (w == width && h == height) break;
    }
    xcb_render_free_picture(c_, from);
    // The small pixmap is ARGB already: a window without alpha came out opaque.
    auto out = read(into, 0, 0, width, height, 32);
    xcb_free_pixmap(c_, into);
    return out;
}

std::optional<Image> X11WindowCapture::captureFast(WindowId id, std::uint32_t, PictureFit fit) {
    std::lock_guard lock(mutex_);
    if (!open() || id == 0) return std::nullopt;
    auto window = static_cast<xcb_window_t>(id);
    auto attributesCookie = xcb_get_window_attributes(c_, window);
    auto geometryCookie = xcb_get_geometry(c_, window);
    auto* attributes = xcb_get_window_attributes_reply(c_, attributesCookie, nullptr);
    auto* geometry = xcb_get_geometry_reply(c_, geometryCookie, nullptr);
    ++roundTrips_;
    bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    xcb_visualid_t visual = attributes ? attributes->visual : 0;
    std::free(attributes);
    if (!viewable || !geometry) {
        std::free(geometry);
        return std::nullopt;
    }
    int width = geometry->width, height = geometry->height, depth = geometry->depth, border = geometry->border_width;
    std::free(geometry);
    if (width <= 0 || height <= 0 || (depth != 24 && depth != 32)) return std::nullopt;

    // The size the picture is reduced to, its proportions kept; never enlarged.
    int toWidth = width, toHeight = height;
    if (fit.bounded() && (width > fit.width || height > fit.height)) {
        double factor = std::min(static_cast<double>(fit.width) / width, static_cast<double>(fit.height) / height);
        toWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
        toHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
    }
    bool reduce = (toWidth != width || toHeight != height) && render_.argb != 0;

    xcb_drawable_t source = window;
    int x = 0, y = 0;
    bool ownRedirect = composite_ && !redirected_.contains(window);
    xcb_pixmap_t pixmap = 0;
    if (composite_) {
        redirect(window);
        awaitDrawn(window);
        pixmap = xcb_generate_id(c_);
        xcb_composite_name_window_pixmap(c_, window, pixmap);
        source = pixmap;
        // The window's pixmap holds its border too.
        x = y = border;
    }
    std::optional<Image> out;
    if (reduce) out = readScaled(source, visual, x, y, width, height, toWidth, toHeight);
    // Without RENDER (or a format for the window's visual) the full picture, reduced by the caller.
    if (!out) out = read(source, x, y, width, height, depth);
    if (pixmap) xcb_free_pixmap(c_, pixmap);
    if (ownRedirect) unredirect(window);
    xcb_flush(c_);
    return out;
}

}  // namespace platform::linux_desktop
