/*
 * Reads, offers and watches the X11 clipboard through one window that is never mapped. One thread
 * takes every event off the connection: it answers other clients' requests from the offered
 * content, counts changes of owner and passes replies on to waiting readers. Callers send their
 * requests from their own threads and sleep on replyArrived_ until that thread reports the answer
 * or the time runs out. ownMutex_ guards the offered content, the ownership flags and the
 * transfers under way, replyMutex_ the incoming answer and the property count. readMutex_ lets one
 * conversion run at a time and is taken before replyMutex_.
 */
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11Wake.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

namespace {
// The most one property change carries; more goes in INCR steps.
std::size_t chunkSize(xcb_connection_t* c) {
    // The server gives its limit in units of four bytes, and 1024 bytes are kept back for the
    // request around the data. A limit of 65535 units is 262140 bytes and gives steps of 261116.
    std::size_t maxRequest = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    return std::clamp<std::size_t>(maxRequest > 1024 ? maxRequest - 1024 : 4096, 4096, 262144);
}

// Types a selection offers about itself rather than as content.
bool isMetaTarget(const std::string& name) {
    // itemTypes drops these names, so that callers see content types alone.
    return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" ||
           name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY";
}
}  // namespace

// A large value on its way to one requestor, with its own copy of the bytes. `sent` is the offset
// of the next step, and the entry lives in outgoing_ under the requestor's window and property.
struct X11Pasteboard::Outgoing {
    xcb_atom_t type;
    Bytes bytes;
    std::size_t sent = 0;
    bool finished = false;
};

// Returns null, with the reason in `problem` where one is set here, when there is no session or no
// XFixes. The thread starts last, because handle compares event codes with xfixesEvent_; events
// that come earlier wait in the connection's queue.
std::unique_ptr<X11Pasteboard> X11Pasteboard::open(std::string* problem) {
    auto x = XcbSession::open(problem);
    if (!x) return nullptr;
    auto* c = x->connection();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present) {
        if (problem) *problem = "the X server has no XFixes extension";
        return nullptr;
    }
    // XFixes wants the client to state its version before any other request of the extension, and
    // the constructor makes one. The answer itself is not used.
    auto version = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
    std::free(version);
    std::unique_ptr<X11Pasteboard> p(new X11Pasteboard(std::move(x)));
    p->xfixesEvent_ = ext->first_event;
    p->thread_ = std::thread([raw = p.get()] { raw->loop(); });
    return p;
}

X11Pasteboard::X11Pasteboard(std::shared_ptr<XcbSession> x) : x_(std::move(x)), c_(x_->connection()) {
    clipboard_ = x_->atom("CLIPBOARD");
    targets_ = x_->atom("TARGETS");
    incr_ = x_->atom("INCR");
    timestamp_ = x_->atom("TIMESTAMP");
    multiple_ = x_->atom("MULTIPLE");
    property_ = x_->atom("BRISKLET_SELECTION");
    wake_ = x_->atom("BRISKLET_WAKE");
    window_ = xcb_generate_id(c_);
    // Incoming INCR pieces show up as property changes on this window, so they have to be selected
    // from the start.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, x_->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // A selection also loses its owner when the owning window is destroyed or its client goes
    // away; the last two masks report those cases as well.
    xcb_xfixes_select_selection_input(c_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c_);
}

// The flag is set before the wake, so that the loop, blocked waiting for an event, finds it set
// when it comes round. The window is destroyed after the join, since the thread uses it until
// then.
X11Pasteboard::~X11Pasteboard() {
    stopping_ = true;
    wakeEventThread(c_, window_, wake_);
    if (thread_.joinable()) thread_.join();
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
}

void X11Pasteboard::loop() {
    while (!stopping_) {
        xcb_generic_event_t* event = xcb_wait_for_event(c_);
        if (!event) {
            // The connection is gone: wake any reader and stop.
            std::lock_guard lock(replyMutex_);
            replyArrived_.notify_all();
            return;
        }
        handle(event);
        std::free(event);
    }
}

void X11Pasteboard::handle(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client with SendEvent. Selection answers come that
    // way, so without the mask they would match no case.
    std::uint8_t type = event->response_type & 0x7f;
    if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        // An event naming our own window is skipped because write has already raised count_;
        // observers are therefore not told of our own writes.
        if (e->selection != clipboard_ || e->owner == window_) return;  // our own writes were counted already
        {
            std::lock_guard lock(ownMutex_);
            owned_ = false;
        }
        ++count_;
        std::lock_guard lock(observerMutex_);
        observers_.notify();
        return;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST: serve(*reinterpret_cast<xcb_selection_request_event_t*>(event)); break;
    case XCB_SELECTION_CLEAR: {
        // The server sends this to the owner that lost the selection. Clipboard and primary are
        // lost separately, so just the flag of the one named is cleared.
        auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(event);
        std::lock_guard lock(ownMutex_);
        (e->selection == primary_ ? primaryOwned_ : owned_) = false;
        break;
    }
    case XCB_SELECTION_NOTIFY: {
        std::lock_guard lock(replyMutex_);
        // Copied, because loop frees the event as soon as handle returns.
        notify_ = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
        replyArrived_.notify_all();
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // The two directions of an INCR transfer part here. A new value on our window is a piece
        // for a waiting convert; a deletion on another window means that the requestor has taken
        // the last step and wants the next. Our own deletions in takeProperty match neither
        // branch.
        if (e->window == window_ && e->atom == property_ && e->state == XCB_PROPERTY_NEW_VALUE) {
            std::lock_guard lock(replyMutex_);
            ++propertyChanges_;
            replyArrived_.notify_all();
        } else if (e->window != window_ && e->state == XCB_PROPERTY_DELETE) {
            continueOutgoing(e->window, e->atom);
        }
        break;
    }
    default: break;
    }
}

// Answers one request, on the event thread. The data is put on the requestor's window first and
// the notice sent after it, so the property is there when the requestor hears of it.
void X11Pasteboard::serve(const xcb_selection_request_event_t& request) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = request.time;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    // This stands for a refusal and stays in place when we do not own the selection or do not
    // offer the target. The requestor gets a notice either way, and need not wait for its own
    // timeout.
    reply.property = XCB_ATOM_NONE;
    // Old clients leave the property out: the target then names it.
    xcb_atom_t property = request.property ? request.property : request.target;
    {
        std::lock_guard lock(ownMutex_);
        if ((owned_ && request.selection == clipboard_) || (primaryOwned_ && request.selection == primary_)) {
            if (request.target == targets_) {
                std::vector<xcb_atom_t> list{targets_, timestamp_};
                for (auto& [atom, bytes] : offered_) list.push_back(atom);
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    static_cast<std::uint32_t>(list.size()), list.data());
                reply.property = property;
            } else if (request.target == timestamp_) {
                std::uint32_t now = XCB_CURRENT_TIME;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &now);
                reply.property = property;
            } else if (auto it = offered_.find(request.target); it != offered_.end()) {
                // Large data goes in steps, each taken when the requestor deletes the last.
                std::size_t chunk = chunkSize(c_);
                if (it->second.size() > chunk) {
                    // The requestor's property changes are selected before the INCR notice is
                    // written; the other way round, a quick deletion could be missed and the
                    // transfer would never start. The notice carries the total size, not content.
                    auto transfer = std::make_shared<Outgoing>(Outgoing{request.target, it->second});
                    outgoing_[{request.requestor, property}] = transfer;
                    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(c_, request.requestor, XCB_CW_EVENT_MASK, &mask);
                    std::uint32_t size = static_cast<std::uint32_t>(it->second.size());
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, incr_, 32, 1, &size);
                } else {
                    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                        static_cast<std::uint32_t>(it->second.size()), it->second.data());
                }
                reply.property = property;
            }
        }
    }
    xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
    xcb_flush(c_);
}

// Sends the next step of a transfer, or does nothing if the deleted property belongs to none. With
// steps of 261116 bytes, a value of 600000 goes as 261116, 261116 and 77768, and the deletion
// after that brings the empty step that ends it.
void X11Pasteboard::continueOutgoing(xcb_window_t requestor, xcb_atom_t property) {
    std::lock_guard lock(ownMutex_);
    auto it = outgoing_.find({requestor, property});
    if (it == outgoing_.end()) return;
    auto& t = *it->second;
    std::size_t chunk = chunkSize(c_);
    std::size_t n = std::min(chunk, t.bytes.size() - t.sent);
    // The last step is an empty property.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, t.type, 8, static_cast<std::uint32_t>(n),
                        t.bytes.data() + t.sent);
    t.sent += n;
    if (n == 0) {
        std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &none);
        outgoing_.erase(it);
    }
    xcb_flush(c_);
}

// Looks in the cache and asks the server on a miss, without holding atomMutex_ during the round
// trip. Two threads may ask for the same atom at once, which is harmless, as an atom keeps its
// name. A failed lookup gives an empty string and is not cached.
std::string X11Pasteboard::atomName(xcb_atom_t atom) {
    {
        std::lock_guard lock(atomMutex_);
        if (auto it = names_.find(atom); it != names_.end()) return it->second;
    }
    auto reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    std::lock_guard lock(atomMutex_);
    names_[atom] = name;
    atoms_[name] = atom;
    return name;
}

xcb_atom_t X11Pasteboard::atomOf(const std::string& name) {
    {
        std::lock_guard lock(atomMutex_);
        if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
    }
    xcb_atom_t atom = x_->atom(name.c_str());
    std::lock_guard lock(atomMutex_);
    atoms_[name] = atom;
    names_[atom] = name;
    return atom;
}

// Reads the whole property on our window and then deletes it. A property that does not exist comes
// back as type none with no bytes; nullopt means that the request itself failed.
std::optional<std::pair<xcb_atom_t, Bytes>> X11Pasteboard::takeProperty() {
    Bytes out;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint32_t offset = 0;
    for (;;) {
        // Read in pieces of 1 MiB (the offset and length count 32-bit units).
        auto reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, 262144), nullptr);
        if (!reply) return std::nullopt;
        type = reply->type;
        auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply));
        int length = xcb_get_property_value_length(reply);
        out.insert(out.end(), value, value + length);
        std::uint32_t after = reply->bytes_after;
        std::free(reply);
        if (after == 0) break;
        // Another round follows only a full piece of 1 MiB, so the division leaves no remainder:
        // the offsets run 0, 262144, 524288.
        offset += static_cast<std::uint32_t>(length) / 4;
    }
    // In an INCR transfer this deletion asks the owner for the next piece, so it must wait until
    // every byte has been read.
    xcb_delete_property(c_, window_, property_);
    xcb_flush(c_);
    return std::pair{type, std::move(out)};
}

// Asks the clipboard's owner for one target and waits for the data. The caller holds readMutex_,
// since the property, notify_ and the count serve one conversion at a time. It must not run on the
// event thread, which has to deliver the answer it waits for.
std::optional<std::pair<xcb_atom_t, Bytes>> X11Pasteboard::convert(xcb_atom_t target) {
    std::unique_lock reply(replyMutex_);
    // An answer left from an earlier conversion would end the wait below at once.
    notify_.reset();
    std::uint64_t changesBefore = propertyChanges_;
    reply.unlock();
    xcb_delete_property(c_, window_, property_);
    xcb_convert_selection(c_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    reply.lock();
    if (!replyArrived_.wait_for(reply, kReplyTimeout, [&] { return notify_.has_value(); })) return std::nullopt;
    auto answer = *notify_;
    // Taken after the notice, so it includes the change that put the INCR mark there, and before
    // takeProperty, whose deletion lets the owner write the first piece. Read any later, it could
    // already count that piece, and the loop would wait for a change that had passed.
    changesBefore = propertyChanges_;
    reply.unlock();
    if (answer.property == XCB_ATOM_NONE) return std::nullopt;
    auto first = takeProperty();
    if (!first || first->first != incr_) return first;

    // INCR: each new value of the property is the next piece; an empty one ends it.
    Bytes all;
    xcb_atom_t type = XCB_ATOM_NONE;
    for (;;) {
        reply.lock();
        // The time limit holds for each piece, so a long transfer may take longer in all. If a
        // piece fails to come, what was gathered is dropped.
        if (!replyArrived_.wait_for(reply, kReplyTimeout, [&] { return propertyChanges_ != changesBefore; }))
            return std::nullopt;
        changesBefore = propertyChanges_;
        reply.unlock();
        auto piece = takeProperty();
        if (!piece) return std::nullopt;
        if (piece->second.empty()) break;
        type = piece->first;
        all.insert(all.end(), piece->second.begin(), piece->second.end());
    }
    return std::pair{type, std::move(all)};
}

// Gives nullopt when the owner cannot be asked or does not answer, an empty list when nobody owns
// the clipboard, and otherwise a single item. Our own content is listed from memory, in the order
// it was written.
std::optional<std::vector<std::vector<std::string>>> X11Pasteboard::itemTypes() {
    {
        std::lock_guard lock(ownMutex_);
        if (owned_) return std::vector<std::vector<std::string>>{offeredTypes_};
    }
    auto owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    if (!owner) return std::nullopt;
    bool none = owner->owner == XCB_WINDOW_NONE;
    std::free(owner);
    if (none) return std::vector<std::vector<std::string>>{};

    std::lock_guard read(readMutex_);
    auto targets = convert(targets_);
    // The reply is an array of four-byte atoms, so 12 bytes name three types and a length such as
    // 10 is rejected.
    if (!targets || targets->second.size() % 4 != 0) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 4 <= targets->second.size(); i += 4) {
        xcb_atom_t atom;
        std::memcpy(&atom, targets->second.data() + i, 4);
        auto name = atomName(atom);
        if (!name.empty() && !isMetaTarget(name) && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return std::vector<std::vector<std::string>>{names};
}

// X11 has a single item, so an index other than 0 gives nothing. While we own the clipboard the
// bytes come from offered_, without asking the server.
std::optional<Bytes> X11Pasteboard::data(std::size_t item, const std::string& type) {
    if (item != 0) return std::nullopt;
    xcb_atom_t atom = atomOf(type);
    {
        std::lock_guard lock(ownMutex_);
        if (owned_) {
            auto it = offered_.find(atom);
            return it == offered_.end() ? std::nullopt : std::optional<Bytes>(it->second);
        }
    }
    std::lock_guard read(readMutex_);
    auto got = convert(atom);
    if (!got) return std::nullopt;
    return std::move(got->second);
}

bool X11Pasteboard::write(const std::vector<PasteboardItem>& items) {
    // X11 has one item: a type several items offer carries their values line by line
    // (a list of files becomes one URI list).
    std::map<xcb_atom_t, Bytes> offered;
    // The map sorts by atom number, so the order in which types were first offered is kept apart
    // for itemTypes.
    std::vector<std::string> order;
    for (const auto& item : items) {
        for (const auto& [type, bytes] : item.representations) {
            auto atom = atomOf(type);
            auto [it, fresh] = offered.try_emplace(atom);
            if (fresh) {
                order.push_back(type);
            } else {
                // The separator goes in only before a second or later value: URI-list entries A
                // and B become A, CR LF, B, with nothing at the end.
                static const Bytes crlf{'\r', '\n'}, lf{'\n'};
                const auto& separator = type == "text/uri-list" ? crlf : lf;
                it->second.insert(it->second.end(), separator.begin(), separator.end());
            }
            it->second.insert(it->second.end(), bytes.begin(), bytes.end());
        }
    }
    // Held until ownership is settled, so that serve cannot answer from half-replaced content. The
    // types were turned into atoms before this, which keeps those round trips outside the lock.
    std::lock_guard lock(ownMutex_);
    offered_ = std::move(offered);
    offeredTypes_ = order;
    owned_ = true;
    outgoing_.clear();
    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    // Taking a selection has no reply of its own, so asking who owns it now is how success is
    // learned. count_ goes up even when another client got it.
    auto owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    bool ours = owner && owner->owner == window_;
    std::free(owner);
    owned_ = ours;
    ++count_;
    return ours;
}

// Offers the clipboard's content as the primary selection too, which needs the clipboard to be
// ours at the time. Both are served from offered_, so a later write changes what primary gives
// while we still own it.
bool X11Pasteboard::offerAsPrimary() {
    std::lock_guard lock(ownMutex_);
    if (!owned_) return false;
    xcb_set_selection_owner(c_, window_, primary_, XCB_CURRENT_TIME);
    auto owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, primary_), nullptr);
    primaryOwned_ = owner && owner->owner == window_;
    std::free(owner);
    return primaryOwned_;
}

Pasteboard::ObserverId X11Pasteboard::observeChanges(std::function<void()> observer) {
    std::lock_guard lock(observerMutex_);
    return observers_.add(std::move(observer));
}

// handle notifies under the same mutex, so a removal from another thread waits for a notification
// in progress.
void X11Pasteboard::unobserveChanges(ObserverId id) {
    std::lock_guard lock(observerMutex_);
    observers_.remove(id);
}

}  // namespace platform::linux_desktop
