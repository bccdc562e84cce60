// The switcher's listing on the real X11 desktop: what the window manager changes shows in
// the next listing, and a listing with nothing changed asks the X server nothing.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "base/ManualScheduler.h"
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/X11Windows.h"
#include "support/X11Clients.h"
#include "switcher/WindowInventory.h"

namespace switcher_tests {
namespace {

using platform::linux_desktop::X11WindowModel;

struct X11Listing : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
        std::string problem;
        session = platform::linux_desktop::XcbSession::open(&problem);
        ASSERT_TRUE(session) << problem;
        if (!session->windowManagerSpeaksEwmh()) GTEST_SKIP() << "needs an EWMH window manager";
        model = X11WindowModel::open();
        ASSERT_TRUE(model);
        windows = std::make_unique<platform::linux_desktop::X11Windows>(session, *model);
        apps = std::make_unique<platform::linux_desktop::X11Apps>(session, *windows, *model);
        inventory = std::make_unique<switcher::WindowInventory>(scheduler, *apps, *windows);
    }
    bool until(const std::function<bool()>& done) { return clients.until(done); }
    std::vector<std::uint32_t> words(xcb_window_t w, const char* property) {
        auto* r = xcb_get_property_reply(
            clients.c, xcb_get_property(clients.c, 0, w, clients.atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        std::vector<std::uint32_t> out;
        if (r && r->format == 32) {
            auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(r));
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }
    const switcher::WindowItem* item(const std::vector<switcher::WindowItem>& items, xcb_window_t w) {
        auto it = std::ranges::find_if(items, [w](auto& i) { return i.windowID == w; });
        return it == items.end() ? nullptr : &*it;
    }

    base::ManualScheduler scheduler;
    test_support::X11Clients clients;
    std::shared_ptr<platform::linux_desktop::XcbSession> session;
    std::unique_ptr<X11WindowModel> model;
    std::unique_ptr<platform::linux_desktop::X11Windows> windows;
    std::unique_ptr<platform::linux_desktop::X11Apps> apps;
    std::unique_ptr<switcher::WindowInventory> inventory;
};

TEST_F(X11Listing, AMinimizeARenameAndAnotherDesktopShowInTheNextListing) {
    auto notes = clients.map("notes.txt", "Editor", 4000001);
    auto mail = clients.map("Inbox", "Mailer", 4000002);
    auto log = clients.map("build.log", "Viewer", 4000003);
    ASSERT_TRUE(clients.waitManaged());

    auto first = inventory->listWindows({}, 0.03f, true);
    ASSERT_TRUE(item(first, notes) && item(first, mail) && item(first, log));
    EXPECT_EQ(item(first, mail)->title, "Inbox");
    EXPECT_EQ(item(first, mail)->app.name, "Mailer");
    EXPECT_FALSE(item(first, notes)->minimized);

    // Nothing changed: the next listing comes from memory, without a request. The window
    // manager goes on settling new windows for a moment (focus, frame extents), and each of
    // those changes rightly costs a fetch, so the display has to be quiet first.
    auto listingAsks = [&] {
        auto before = model->requestsSent();
        inventory->listWindows({}, 0.03f, true);
        return model->requestsSent() - before - 1;  // requestsSent counts itself once
    };
    ASSERT_TRUE(until([&] { return listingAsks() == 0 && listingAsks() == 0; }))
        << "the window manager never stopped changing the new windows (X connection error "
        << xcb_connection_has_error(clients.c) << ")";
    EXPECT_EQ(listingAsks(), 0u) << "a listing with nothing changed asked the X server";

    clients.minimize(notes);
    clients.setTitle(mail, "Inbox (3)");
    // Whichever of the two desktops the display is on now, the window goes to the other.
    auto current = clients.rootWords("_NET_CURRENT_DESKTOP");
    std::uint32_t other = !current.empty() && current[0] == 1 ? 0 : 1;
    clients.moveToDesktop(log, other);
    auto hidden = clients.atom("_NET_WM_STATE_HIDDEN");
    ASSERT_TRUE(until([&] {
        auto states = words(notes, "_NET_WM_STATE");
        auto desktop = words(log, "_NET_WM_DESKTOP");
        return std::ranges::find(states, hidden) != states.end() && !desktop.empty() && desktop[0] == other;
    }));

    model->catchUp();  // the events of those changes are in, as they are by the next session
    auto next = inventory->listWindows({}, 0.03f, true);
    ASSERT_TRUE(item(next, notes) && item(next, mail) && item(next, log));
    EXPECT_TRUE(item(next, notes)->minimized);
    EXPECT_EQ(item(next, mail)->title, "Inbox (3)");
    EXPECT_TRUE(item(next, log)->isOffSpace) << "title " << item(next, log)->title;
}

// A client that sets no _NET_WM_PID (xlogo, a remote X client) is an application of its own,
// named by its window class: listed, running, in front when focused, and given back by the
// identifier it is listed under.
TEST_F(X11Listing, AWindowWithoutAProcessIsAnApplicationOfItsOwn) {
    auto remote = clients.map("remote shell", "RemoteTerm", 0);
    auto logo = clients.map("logo", "XLogo", 0);
    auto notes = clients.map("notes.txt", "Editor", 4000011);
    ASSERT_TRUE(clients.waitManaged());
    model->catchUp();

    auto items = inventory->listWindows({}, 0.03f, true);
    ASSERT_TRUE(item(items, remote) && item(items, logo) && item(items, notes));
    const auto& lone = item(items, remote)->app;
    EXPECT_EQ(lone.name, "RemoteTerm");
    EXPECT_EQ(lone.bundleId, "RemoteTerm");
    EXPECT_NE(lone.pid, 0);
    EXPECT_NE(lone.pid, item(items, logo)->app.pid) << "two windows without a process are two applications";

    auto running = apps->running();
    auto named = [&](const std::string& klass) {
        return std::ranges::find_if(running, [&](auto& a) { return a.bundleId == klass; }) != running.end();
    };
    EXPECT_TRUE(named("RemoteTerm"));
    EXPECT_TRUE(named("XLogo"));
    auto app = apps->app(lone.pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->name, "RemoteTerm");
    auto mine = windows->windowsOf(lone.pid);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].id, remote);

    ASSERT_TRUE(apps->activate(lone.pid));
    ASSERT_TRUE(until([&] {
        model->catchUp();
        auto front = apps->frontmost();
        return front && front->pid == lone.pid;
    })) << "the window without a process never came to the front";
}

}  // namespace
}  // namespace switcher_tests
