#pragma once
// Workspace notifications from an EWMH window manager, on a connection of its own: the
// active window (activation and focus), the current desktop, and the client list
// (applications and windows that appear or go). Session events (sleep, lock) come from
// elsewhere and are not reported here.
#include <map>
#include <memory>
#include <set>

#include <xcb/xcb.h>

#include "platform/WorkspaceEvents.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class X11WorkspaceEvents final : public WorkspaceEvents {
public:
    X11WorkspaceEvents();
    ~X11WorkspaceEvents() override;

    Token subscribe(std::function<void(const WorkspaceEvent&)> handler) override;
    void unsubscribe(Token token) override;
    // Reads and announces everything that waits (the socket notifier calls it).
    void pump();

private:
    bool open();
    void announce(WorkspaceEvent e);
    void activeWindowChanged();
    void clientListChanged(bool announceChanges);
    std::optional<std::uint32_t> cardinal(xcb_window_t w, xcb_atom_t property);
    Pid pidOf(xcb_window_t w);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t activeAtom_ = 0, desktopAtom_ = 0, clientsAtom_ = 0, pidAtom_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<Token, std::function<void(const WorkspaceEvent&)>> handlers_;
    Token next_ = 0;
    Pid activePid_ = 0;
    std::map<std::uint32_t, Pid> clients_;
};

}  // namespace platform::linux_desktop
