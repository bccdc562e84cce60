/*
 * Lists the outputs that show a picture and tells watchers when the arrangement may have changed.
 * active() asks the X server afresh on each call: resources, then each output, its CRTC and its
 * EDID property, and a second pass over the collected positions marks the mirrored ones. watch()
 * starts the event side on first use, and pump() turns RandR events into one call of the relay.
 * Without a display or the extension, available_ stays false, active() returns nothing and watch()
 * registers nothing.
 */
#include "platform/linux/RandrDisplayOutputs.h"
#include "platform/linux/XcbSession.h"

#include <xcb/randr.h>

#include <QSocketNotifier>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/linux/SystemBusWatch.h"

namespace platform::linux_desktop {

std::string edidMonitorName(const std::uint8_t* edid, std::size_t length) {
    // Four 18-byte descriptors start at byte 54; a display name descriptor has tag 0xFC.
    for (std::size_t d = 54; d + 18 <= length && d < 126; d += 18) {
        const auto* block = edid + d;
        // Two leading zero bytes tell a text or range descriptor from a detailed timing, which
        // starts with its pixel clock; byte 3 then holds the tag.
        if (block[0] || block[1] || block[3] != 0xFC) continue;
        std::string name;
        // The text fills bytes 5 to 17, 13 characters at most. A shorter name ends with a line
        // feed and is padded with spaces, so "PANEL A", line feed, spaces gives "PANEL A".
        for (int i = 5; i < 18 && block[i] != 0x0A; ++i) name.push_back(static_cast<char>(block[i]));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return name;
    }
    return {};
}

bool builtInConnector(const std::string& n) {
    return n.starts_with("eDP") || n.starts_with("LVDS") || n.starts_with("DSI");
}

RandrDisplayOutputs::RandrDisplayOutputs() : relay_(std::make_unique<BusChangeRelay>()) {
    auto display = connectToDefaultScreen();
    if (!display) return;
    c_ = display->connection;
    root_ = display->root;
    auto* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (!ext || !ext->present) return;
    // The server assigns an extension's event numbers at run time, so pump() needs this base to
    // recognise them.
    firstEvent_ = ext->first_event;
    auto* version = xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 3), nullptr);
    available_ = version != nullptr;
    std::free(version);
}

RandrDisplayOutputs::~RandrDisplayOutputs() {
    // The notifier goes first, because disconnecting closes the descriptor it watches.
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
}

std::optional<std::vector<DisplayOutput>> RandrDisplayOutputs::active() const {
    if (!available_) return std::nullopt;
    auto* res = xcb_randr_get_screen_resources_current_reply(c_, xcb_randr_get_screen_resources_current(c_, root_),
                                                             nullptr);
    if (!res) return std::nullopt;
    // Asked for only if it exists already (the 1): on a server where nobody has defined EDID the
    // atom is none, and the connector's name is used.
    auto edidAtom = [&] {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, 4, "EDID"), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    }();
    struct Item {
        DisplayOutput output;
        std::pair<int, int> origin;
    };
    std::vector<Item> items;
    auto* outputs = xcb_randr_get_screen_resources_current_outputs(res);
    int count = xcb_randr_get_screen_resources_current_outputs_length(res);
    for (int i = 0; i < count; ++i) {
        auto* info = xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, outputs[i], res->config_timestamp), nullptr);
        if (!info) continue;
        // A connected output without a CRTC is switched off and is left out.
        if (info->connection == XCB_RANDR_CONNECTION_CONNECTED && info->crtc) {
            auto* crtc = xcb_randr_get_crtc_info_reply(c_, xcb_randr_get_crtc_info(c_, info->crtc, res->config_timestamp),
                                                       nullptr);
            if (crtc && crtc->width && crtc->height) {
                std::string connector(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                                      xcb_randr_get_output_info_name_length(info));
                std::string name;
                if (edidAtom != XCB_ATOM_NONE) {
                    // The length counts 32-bit units, so 64 covers 256 bytes: the base block with
                    // its descriptors and one extension block.
                    auto* prop = xcb_randr_get_output_property_reply(
                        c_, xcb_randr_get_output_property(c_, outputs[i], edidAtom, XCB_ATOM_ANY, 0, 64, 0, 0), nullptr);
                    if (prop) {
                        name = edidMonitorName(xcb_randr_get_output_property_data(prop),
                                               xcb_randr_get_output_property_data_length(prop));
                        std::free(prop);
                    }
                }
                items.push_back({{name.empty() ? connector : name, builtInConnector(connector), false},
                                 {crtc->x, crtc->y}});
            }
            std::free(crtc);
        }
        std::free(info);
    }
    std::free(res);
    // Mirroring is judged by the top-left corner alone, sizes aside. A panel and a projector both
    // at (0, 0) count 2 there and are both marked; a third screen at (1920, 0) counts 1 and is
    // not.
    std::map<std::pair<int, int>, int> atOrigin;
    for (auto& i : items) ++atOrigin[i.origin];
    std::vector<DisplayOutput> out;
    for (auto& i : items) {
        i.output.mirrored = atOrigin[i.origin] > 1;
        out.push_back(i.output);
    }
    return out;
}

ChangeWatch::Token RandrDisplayOutputs::watch(std::function<void()> changed) {
    if (!available_) return 0;
    // The events are selected once, for the first watcher; later ones only join the relay. The
    // flush matters because nothing here waits for a reply that would send the request out.
    if (!notifier_) {
        xcb_randr_select_input(c_, root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                              XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        xcb_flush(c_);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &RandrDisplayOutputs::pump);
    }
    return relay_->add(std::move(changed));
}

void RandrDisplayOutputs::unwatch(Token token) { relay_->remove(token); }

void RandrDisplayOutputs::pump() {
    bool any = false;
    // The queue is emptied before the relay is told, so a mode change that sends several events
    // causes one call. The mask removes the bit that marks events sent by another client.
    while (auto* e = xcb_poll_for_event(c_)) {
        auto type = e->response_type & 0x7F;
        any = any || type == firstEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == firstEvent_ + XCB_RANDR_NOTIFY;
        std::free(e);
    }
    if (any) relay_->changed();
}

}  // namespace platform::linux_desktop
