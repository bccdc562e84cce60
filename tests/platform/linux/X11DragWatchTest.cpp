// The drag selection on the test display: another client taking XdndSelection moves the
// change count, and the types come from its XdndTypeList or, without one, its TARGETS answer.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include "platform/linux/X11DragWatch.h"
#include "support/X11Clients.h"

namespace {

using namespace std::chrono_literals;

// Waits for the watch's thread to hear of the new owner (the server's event, not a timer).
bool countMoves(const platform::DragWatch& watch, std::int64_t from) {
    auto end = std::chrono::steady_clock::now() + 3s;
    while (watch.changeCount() == from && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    // Reads the count once more, so a change that lands just as the time runs out still counts.
    return watch.changeCount() != from;
}

// A client that owns the drag selection through a window of its own, never mapped. Each source has
// its own X11Clients, so two of them act as separate programs.
struct DragSource {
    test_support::X11Clients x;
    xcb_window_t window = 0;
    xcb_atom_t selection = 0;

    DragSource() {
        window = xcb_generate_id(x.c);
        xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, x.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        selection = x.atom("XdndSelection");
    }
    void listTypes(const std::vector<const char*>& names) {
        std::vector<xcb_atom_t> atoms;
        for (auto* n : names) atoms.push_back(x.atom(n));
        // Queued on the same connection ahead of the request in take(), so the server has the list
        // before the owner changes. Format 32 matches the 32-bit atoms.
        xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, x.atom("XdndTypeList"), XCB_ATOM_ATOM, 32,
                            atoms.size(), atoms.data());
    }
    void take() {
        xcb_set_selection_owner(x.c, window, selection, XCB_CURRENT_TIME);
        // xcb only queues requests; without the flush the server might not see the new owner while
        // the test waits.
        xcb_flush(x.c);
    }
    // Answers one TARGETS request with these types, as a source without a type list does.
    void answerTargets(const std::vector<const char*>& names) {
        // Gives up quietly after three seconds, so a request that never comes fails the test's
        // comparison of types instead of hanging it.
        auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(x.c);
            if (!e) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            // The top bit marks events sent by another client, so it is masked off before
            // comparing.
            if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                std::vector<xcb_atom_t> atoms;
                for (auto* n : names) atoms.push_back(x.atom(n));
                // The answer goes into the requestor's property first and the notify follows,
                // because the requestor reads the property once notified.
                xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, XCB_ATOM_ATOM, 32,
                                    atoms.size(), atoms.data());
                xcb_selection_notify_event_t n{};
                n.response_type = XCB_SELECTION_NOTIFY;
                // The request's own fields are echoed so that the requestor can match the answer
                // to what it asked.
                n.requestor = r->requestor;
                n.selection = r->selection;
                n.target = r->target;
                n.property = r->property;
                n.time = r->time;
                // With an empty event mask the server delivers the event to the client that
                // created the requestor's window.
                xcb_send_event(x.c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
                xcb_flush(x.c);
                // Events from xcb are allocated with malloc and belong to the caller.
                std::free(e);
                return;
            }
            std::free(e);
        }
    }
};

TEST(X11DragWatch, CountsNewDragsAndReadsTheirTypes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb)";
    auto watch = platform::linux_desktop::X11DragWatch::open(nullptr);
    ASSERT_TRUE(watch);

    DragSource listed;
    listed.listTypes({"text/uri-list", "text/plain", "UTF8_STRING", "x-special/gnome-copied-files"});
    // Read before taking the selection; read afterwards, it might already include the change and
    // countMoves would wait in vain.
    auto before = watch->changeCount();
    listed.take();
    ASSERT_TRUE(countMoves(*watch, before));
    EXPECT_EQ(watch->types(), (std::vector<std::string>{"text/uri-list", "text/plain", "UTF8_STRING",
                                                        "x-special/gnome-copied-files"}));

    // Never calls listTypes(), so its window has no XdndTypeList and the types must come from the
    // TARGETS answer.
    DragSource plain;
    before = watch->changeCount();
    plain.take();
    ASSERT_TRUE(countMoves(*watch, before));
    // types() needs the answer while it runs, so the source replies from another thread. A
    // deferred task would not start until wait(), after types() had returned.
    auto answered = std::async(std::launch::async, [&] { plain.answerTargets({"TARGETS", "text/plain"}); });
    EXPECT_EQ(watch->types(), (std::vector<std::string>{"TARGETS", "text/plain"}));
    answered.wait();
}

}  // namespace
