#pragma once
// Other programs' windows on the test display, made on a connection of their own: each
// with a title, a WM_CLASS and (when given) a _NET_WM_PID, as real applications set them.
// The tests and the benchmarks of the real desktop share it.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace test_support {

class X11Clients {
public:
    X11Clients() {
        c = xcb_connect(nullptr, nullptr);
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
    }
    ~X11Clients() { xcb_disconnect(c); }  // the server destroys every window made here
    bool ok() const { return c && !xcb_connection_has_error(c); }

    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    // Maps a window; pid 0 sets no _NET_WM_PID.
    xcb_window_t map(const std::string& title, const std::string& klass, std::uint32_t pid, int width = 400,
                     int height = 300) {
        auto w = create(title, klass, pid, width, height);
        xcb_map_window(c, w);
        xcb_flush(c);
        return w;
    }
    // The same, left unmapped for properties the window manager reads when it maps it.
    xcb_window_t create(const std::string& title, const std::string& klass, std::uint32_t pid, int width = 400,
                        int height = 300) {
        auto w = xcb_generate_id(c);
        std::uint32_t values[] = {screen->white_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 100, 100, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        setTitle(w, title);
        std::string wmClass = klass + '\0' + klass + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                            wmClass.data());
        if (pid)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        windows.push_back(w);
        return w;
    }

    void setTitle(xcb_window_t w, const std::string& title) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
                            title.data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                            title.data());
        xcb_flush(c);
    }

    // Fills the window with one colour (a pixel of the default visual), drawn by the server.
    void paint(xcb_window_t w, std::uint32_t pixel) {
        xcb_change_window_attributes(c, w, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(c, 0, w, 0, 0, 0, 0);
        xcb_flush(c);
    }

    // Sets _NET_WM_ICON to these words (width, height, pixels, ... as applications do).
    void setIcon(xcb_window_t w, const std::vector<std::uint32_t>& words) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(words.size()), words.data());
        // A round trip: the server has taken the new icon before anyone else asks for it.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Asks the window manager, as a pager would.
    void message(xcb_window_t w, const char* type, std::vector<std::uint32_t> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom(type);
        for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.data.data32[i] = data[i];
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&e));
        xcb_flush(c);
    }
    void minimize(xcb_window_t w) { message(w, "WM_CHANGE_STATE", {3}); }
    // Full screen: above every ordinary window, covering them all.
    void fullScreen(xcb_window_t w) { message(w, "_NET_WM_STATE", {1, atom("_NET_WM_STATE_FULLSCREEN"), 0, 1}); }
    void moveToDesktop(xcb_window_t w, std::uint32_t desktop) { message(w, "_NET_WM_DESKTOP", {desktop, 2}); }

    std::vector<std::uint32_t> rootWords(const char* property) {
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 8192), nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    // Waits (at most about two seconds) until the window manager lists every window made here.
    bool waitManaged() {
        return until([this] {
            auto listed = rootWords("_NET_CLIENT_LIST");
            std::set<std::uint32_t> have(listed.begin(), listed.end());
            return std::ranges::all_of(windows, [&](xcb_window_t w) { return have.contains(w); });
        });
    }

    // Waits (at most about two seconds) for the window manager, reading its answers here.
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
            while (auto* e = xcb_poll_for_event(c)) std::free(e);
        }
        return done();
    }

    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    std::vector<xcb_window_t> windows;
};

}  // namespace test_support
