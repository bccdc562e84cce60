#pragma once
// The general pasteboard as the X11 CLIPBOARD selection, spoken directly over xcb.
//
// A thread of its own reads the connection's events: XFixes tells it when another client
// takes the selection (the change count rises and the observers hear of it), and it answers other clients' requests for
// what the program wrote (TARGETS, each type, large data in INCR steps) for as long as the
// program owns the selection. A write takes the selection and raises the count before it
// returns, so the program's own writes are never seen as someone else's copy.
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Observers.h"
#include "platform/Pasteboard.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

class X11Pasteboard final : public Pasteboard {
public:
    // Nothing when the display or its XFixes extension cannot be used.
    static std::unique_ptr<X11Pasteboard> open(std::string* problem);
    ~X11Pasteboard() override;

    std::int64_t changeCount() const override { return count_.load(); }
    std::optional<std::vector<std::vector<std::string>>> itemTypes() override;
    std::optional<Bytes> data(std::size_t item, const std::string& type) override;
    bool write(const std::vector<PasteboardItem>& items) override;
    ObserverId observeChanges(std::function<void()> observer) override;
    void unobserveChanges(ObserverId id) override;
    // Offers what the program owns on CLIPBOARD as the PRIMARY selection too, until another
    // client selects something; false when the program owns nothing to offer.
    bool offerAsPrimary();

    // How long a reply from the owning client may take, per step of a transfer.
    static constexpr std::chrono::milliseconds kReplyTimeout{1000};

private:
    struct Outgoing;  // an INCR transfer to a requestor

    explicit X11Pasteboard(std::shared_ptr<XcbSession> x);
    void loop();
    void handle(xcb_generic_event_t* event);
    void serve(const xcb_selection_request_event_t& request);
    void continueOutgoing(xcb_window_t requestor, xcb_atom_t property);
    // Converts the selection to `target` and returns the bytes (INCR included).
    std::optional<std::pair<xcb_atom_t, Bytes>> convert(xcb_atom_t target);
    std::optional<std::pair<xcb_atom_t, Bytes>> takeProperty();
    std::string atomName(xcb_atom_t atom);
    xcb_atom_t atomOf(const std::string& name);

    std::shared_ptr<XcbSession> x_;
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    std::uint8_t xfixesEvent_ = 0;
    xcb_atom_t clipboard_, primary_ = XCB_ATOM_PRIMARY, targets_, incr_, timestamp_, multiple_, property_, wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> count_{1};

    // What the program offers while it owns the selection.
    std::mutex ownMutex_;
    bool owned_ = false;
    bool primaryOwned_ = false;
    std::map<xcb_atom_t, Bytes> offered_;
    std::vector<std::string> offeredTypes_;
    std::map<std::pair<xcb_window_t, xcb_atom_t>, std::shared_ptr<Outgoing>> outgoing_;

    // One read at a time; the event thread hands it the replies.
    std::mutex readMutex_;
    std::mutex replyMutex_;
    std::condition_variable replyArrived_;
    std::optional<xcb_selection_notify_event_t> notify_;
    std::uint64_t propertyChanges_ = 0;

    std::mutex observerMutex_;
    base::Observers<> observers_;

    std::mutex atomMutex_;
    std::map<xcb_atom_t, std::string> names_;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace platform::linux_desktop
