// A plain X client for the real-desktop rule tests: one window with a known class and the
// process identifier set, mapped until the process is ended. With --no-pid it sets no
// _NET_WM_PID and takes another class, as remote X clients and xlogo do. Once mapped it asks
// to be the active window as a task bar would for it, so the window manager's focus-stealing
// rules (a click on another window a moment before) cannot leave it unfocused.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    bool noPid = argc > 1 && std::strcmp(argv[1], "--no-pid") == 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 100, 100, 200, 120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    auto atom = [&](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(r);
        return a;
    };
    const char klass[] = "brisklet-rule-client\0BriskletRuleClient";
    const char loneKlass[] = "brisklet-lone-client\0BriskletLoneClient";
    if (noPid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof loneKlass, loneKlass);
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof klass, klass);
    std::string title = "Rule test client";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
    std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    if (!noPid) xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    while (auto* e = xcb_wait_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            xcb_client_message_event_t activate{};
            activate.response_type = XCB_CLIENT_MESSAGE;
            activate.format = 32;
            activate.window = w;
            activate.type = atom("_NET_ACTIVE_WINDOW");
            activate.data.data32[0] = 2;  // from a pager or task bar
            activate.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&activate));
            xcb_flush(c);
        }
        std::free(e);
    }
    return 0;
}
