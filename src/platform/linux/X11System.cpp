#include "platform/linux/X11System.h"

#include <xcb/randr.h>

#include <cstdlib>

namespace platform::linux_desktop {

std::vector<Screen> X11Screens::screens() const {
    std::vector<Screen> out;
    if (!x_) return out;
    auto* c = x_->connection();
    auto reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x_->root(), 1), nullptr);
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
            Screen s;
            s.id = it.data->name;
            s.frame = {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
            auto nameReply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr);
            if (nameReply) {
                s.name.assign(xcb_get_atom_name_name(nameReply), xcb_get_atom_name_name_length(nameReply));
                std::free(nameReply);
            }
            if (it.data->primary)
                out.insert(out.begin(), s);
            else
                out.push_back(s);
        }
        std::free(reply);
    }
    if (out.empty()) {
        auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, x_->root()), nullptr);
        if (geometry) {
            out.push_back({1, "X11", {0, 0, double(geometry->width), double(geometry->height)}, {}, 1});
            std::free(geometry);
        }
    }
    // The work area of the current desktop, clipped to each screen.
    auto area = x_->cardinals(x_->root(), x_->ewmh()->_NET_WORKAREA, XCB_ATOM_CARDINAL);
    auto desktop = x_->cardinal(x_->root(), x_->ewmh()->_NET_CURRENT_DESKTOP).value_or(0);
    for (auto& s : out) {
        s.visibleFrame = s.frame;
        if (area.size() >= 4 * (desktop + 1)) {
            base::Rect work{double(area[4 * desktop]), double(area[4 * desktop + 1]), double(area[4 * desktop + 2]),
                            double(area[4 * desktop + 3])};
            auto clipped = s.frame.intersected(work);
            if (!clipped.isEmpty()) s.visibleFrame = clipped;
        }
    }
    return out;
}

bool X11Trust::assistiveTechnologyActive() const {
    // Orca announces itself through the accessibility bus; the usual switch is this variable.
    const char* v = std::getenv("GTK_MODULES");
    return v && std::string_view(v).find("gail:atk-bridge") != std::string_view::npos &&
           std::getenv("ORCA_RUNNING") != nullptr;
}

}  // namespace platform::linux_desktop
