#pragma once
// What the window manager says about its windows, kept current from X11 events on a
// connection of its own: the client list in stacking order, the active window, the current
// desktop, and each window's pid, title, state, desktop, type, class, frame and icon.
//
// Reading it costs no round trip: a read first takes in the events that wait (without
// blocking) and fetches only what they changed, every request of a batch sent before the
// first reply is read. Safe from any thread.
#include <xcb/xcb.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppIcons.h"
#include "platform/Windows.h"

namespace platform::linux_desktop {

// Calls back on a main loop while a descriptor has input; stops when destroyed.
class DescriptorWatch {
public:
    virtual ~DescriptorWatch() = default;
};
// Nothing when no main loop runs on the calling thread.
using DescriptorWatchMaker = std::unique_ptr<DescriptorWatch> (*)(int fd, std::function<void()> ready);

// A window without _NET_WM_PID stands for an application of its own, under an identifier no
// process can have: its window id, negated.
inline Pid loneWindowId(WindowId id) { return -static_cast<Pid>(id); }
inline std::optional<WindowId> windowOfLoneId(Pid pid) {
    if (pid >= 0) return std::nullopt;
    return static_cast<WindowId>(-static_cast<std::int64_t>(pid));
}

struct X11WindowRecord {
    WindowInfo info;  // onCurrentDesktop as of the last read
    std::string instance, klass;  // WM_CLASS
    std::vector<xcb_atom_t> states, types;
    std::array<std::uint32_t, 4> extents{};  // left, right, top, bottom decorations
    xcb_window_t transientFor = 0;
    // _NET_WM_ICON's picture nearest kAppIconPixels; nothing when the window carries none.
    std::shared_ptr<const Image> icon;
    // Ordinary windows and dialogs, which window lists show (not docks, menus, desktops).
    bool listed = true;
};

class X11WindowModel {
public:
    // Nothing when no display can be reached.
    static std::unique_ptr<X11WindowModel> open();
    // How models opened from now on take in their events as they come, on the main loop of
    // the thread that opens them. The toolkit's side sets it; without it (the command-line
    // modes, which run no loop) each read takes them in.
    static void setMainLoopWatch(DescriptorWatchMaker maker);
    ~X11WindowModel();
    // Takes in its events on the main loop from now on, when it does not yet and the watch
    // can be made (a model opened before the main loop existed).
    void watchMainLoop();

    // Every client window, front to back.
    std::vector<X11WindowRecord> windows();
    std::optional<X11WindowRecord> find(WindowId id);
    // Walks every client window front to back without copying them.
    void visit(const std::function<void(const X11WindowRecord&)>& each);
    std::optional<WindowId> active();
    // What a window's icon comes from, as last read: no events are taken in first, for
    // callers that read many windows right after a listing did.
    struct IconSource {
        std::shared_ptr<const Image> icon;
        std::string instance, klass;
    };
    std::optional<IconSource> iconSource(WindowId id);
    std::uint32_t currentDesktop();

    // Takes in what the server reported since the last read.
    void sync();
    // Takes in everything the server did before now: one round trip, for tests that change
    // windows from another connection and must not race the events.
    void catchUp();
    // Runs on the main thread after events changed the model (set before events flow).
    void setOnChange(std::function<void()> onChange);
    // The requests this connection has sent so far (for the benchmarks).
    std::uint64_t requestsSent();
    xcb_atom_t atom(const char* name) const;

private:
    X11WindowModel() = default;
    bool connect();
    void syncLocked();
    void handle(xcb_generic_event_t* event);
    void fetchRoot();
    void fetchWindows();

    enum Field : std::uint32_t {
        Pid = 1, Title = 2, State = 4, Desktop = 8, Type = 16, Class = 32, Extents = 64, Transient = 128,
        Geometry = 256, Icon = 512, All = 1023
    };
    enum RootField : std::uint32_t { Clients = 1, Active = 2, CurrentDesktop = 4, AllRoot = 7 };

    std::mutex mutex_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::map<std::string, xcb_atom_t> atoms_;
    xcb_atom_t a(const char* name) const { return atoms_.at(name); }
    std::unique_ptr<DescriptorWatch> watch_;
    std::function<void()> onChange_;

    std::map<WindowId, X11WindowRecord> records_;
    std::vector<WindowId> stacking_;  // front to back
    std::map<WindowId, std::uint32_t> dirty_;
    std::uint32_t rootDirty_ = AllRoot;
    std::optional<WindowId> active_;
    std::uint32_t currentDesktop_ = 0;
};

}  // namespace platform::linux_desktop
