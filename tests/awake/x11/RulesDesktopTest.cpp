// The rules on the real desktop: an application rule follows an X client the test starts,
// and the idle rule follows XTest input through the X server's idle counter.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/DesktopNeeds.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "base/ChildProcess.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/X11IdleTime.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"

namespace {

using namespace std::chrono_literals;
using awake::AwakeRule;
using Kind = awake::AwakeRule::Kind;

QApplication& application() { return testing_support::qtApp(); }

// Polls until the condition holds or the time is up. Qt events are processed between the checks,
// since desktop notifications arrive through the event loop and a plain sleep would never deliver
// them. The condition is tested before the deadline, so it runs at least once.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout = 5s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        application().processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

AwakeRule enabledRule(Kind kind, std::string value) {
    auto r = AwakeRule::fresh();
    r.kind = kind;
    r.value = std::move(value);
    r.enabled = true;
    return r;
}

// The idle time the X server counts, shifted so a test need not wait whole minutes.
struct ShiftedIdle final : platform::IdleTime {
    platform::IdleTime& real;
    double shift;
    ShiftedIdle(platform::IdleTime& r, double s) : real(r), shift(s) {}
    std::optional<double> idleSeconds() const override {
        // A missing reading stays missing; adding the shift to nothing would look like 59 seconds
        // of idle time.
        auto s = real.idleSeconds();
        return s ? std::optional(*s + shift) : std::nullopt;
    }
};

class RulesDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp and keeps the test body from running, so nothing below is
        // reached without a display.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (CI runs this under Xvfb with openbox)";
        application();
        // Cleared before the host opens, so a value from the caller's environment cannot reach
        // openDesktop.
        unsetenv("LARKSPIN_PLATFORM");
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        ASSERT_TRUE(desktop.apps && desktop.workspaceEvents);
    }

    // The desktop is taken from the host and declared after it, so it is destroyed first.
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
    testing_support::TestDesktop sim;
    settings::SettingsRuntime settings{{sim.scheduler, sim.defaults}};
};

TEST_F(RulesDesktop, AppRuleFollowsAClientFromMapToExit) {
    // Everything starts out simulated and only the application list and its events are replaced,
    // so the session itself still runs on the simulated desktop.
    auto needs = app::awakeNeeds(sim.scheduler, sim.defaults, sim.desktop);
    needs.apps = desktop.apps;
    needs.workspaceEvents = desktop.workspaceEvents;
    awake::AwakeRuntime awake{needs, settings};
    auto& rules = awake.rules;
    auto o = rules.awakeOptions();
    o.rules = {enabledRule(Kind::running, "BriskletRuleClient")};
    rules.setOptions(o);
    // No client has been started yet; a session here would mean the rule matched something else
    // and would make the wait below pass for nothing.
    ASSERT_FALSE(awake.keepAwake.active());

    base::ChildOptions options;
    options.pipeStdin = options.pipeStdout = options.pipeStderr = false;
    auto client = base::ChildProcess::start({RULE_TEST_CLIENT}, options);
    ASSERT_TRUE(client);
    // The simulated clock is not advanced and evaluate is not called, so the events from the
    // desktop alone must bring the rule to a match.
    EXPECT_TRUE(waitFor([&] { return awake.keepAwake.active(); })) << "the client's window mapped, no session";
    EXPECT_EQ(awake.keepAwake.source(), awake::kRuleSource);
    client.reset();  // ends the client
    EXPECT_TRUE(waitFor([&] { return !awake.keepAwake.active(); })) << "the client exited, the session runs on";
}

// A client that sets no _NET_WM_PID is an application of its own, named by its window class:
// the running and frontmost rules see it, and its activation is announced.
TEST_F(RulesDesktop, AClientWithoutAProcessIdMatchesAppRulesByItsClass) {
    std::vector<std::string> activated;
    // This second listener stays subscribed through both passes and writes to a local vector, so
    // it is unsubscribed before the test ends.
    auto token = desktop.workspaceEvents->subscribe([&](const platform::WorkspaceEvent& e) {
        if (e.kind != platform::WorkspaceEventKind::AppActivated) return;
        // The id in the event must lead back to an application even though the client gave none.
        if (auto app = desktop.apps->app(e.pid)) activated.push_back(app->bundleId);
    });
    for (auto kind : {Kind::running, Kind::active}) {
        SCOPED_TRACE(kind == Kind::running ? "App running" : "Frontmost app");
        auto needs = app::awakeNeeds(sim.scheduler, sim.defaults, sim.desktop);
        needs.apps = desktop.apps;
        needs.workspaceEvents = desktop.workspaceEvents;
        // Each pass has its own engine, so a session from the running rule cannot carry over to
        // the frontmost one. The stored settings are shared, which is why each pass sets its whole
        // rule list.
        awake::AwakeRuntime awake{needs, settings};
        auto o = awake.rules.awakeOptions();
        o.rules = {enabledRule(kind, "BriskletLoneClient")};
        awake.rules.setOptions(o);
        ASSERT_FALSE(awake.keepAwake.active());

        base::ChildOptions options;
        options.pipeStdin = options.pipeStdout = options.pipeStderr = false;
        auto client = base::ChildProcess::start({RULE_TEST_CLIENT, "--no-pid"}, options);
        ASSERT_TRUE(client);
        EXPECT_TRUE(waitFor([&] { return awake.keepAwake.active(); })) << "the client's window mapped, no session";
        client.reset();
        EXPECT_TRUE(waitFor([&] { return !awake.keepAwake.active(); })) << "the client exited, the session runs on";
    }
    desktop.workspaceEvents->unsubscribe(token);
    // Checked once after both passes: one announcement from either is enough.
    EXPECT_NE(std::ranges::find(activated, "BriskletLoneClient"), activated.end())
        << "activating the window without a process was not announced";
}

TEST_F(RulesDesktop, IdleRuleFollowsXTestInput) {
    platform::linux_desktop::X11IdleTime real;
    // Later lines read the idle time without checking that there is one, so the test stops here if
    // the server gives none.
    ASSERT_TRUE(real.idleSeconds()) << "the X server has no screen saver extension";

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The two motions end at different points, so at least one moves the pointer wherever it was
    // before. Asking for the input focus and waiting for the reply sends the queued requests and
    // returns only after the server has handled them; the reply must be freed.
    auto input = [&] {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 300, 300, 0);
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 301, 300, 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    input();
    ASSERT_TRUE(waitFor([&] { return *real.idleSeconds() < 0.5; })) << "XTest input does not reset the idle time";

    // A one-minute rule over the real counter shifted by 59 s: one real second of quiet
    // reaches it. The engine's own checks run on the manual clock.
    ShiftedIdle idle(real, 59);
    auto needs = app::awakeNeeds(sim.scheduler, sim.defaults, sim.desktop);
    needs.idleTime = &idle;
    awake::AwakeRuntime awake{needs, settings};
    auto& rules = awake.rules;
    auto o = rules.awakeOptions();
    o.rules = {enabledRule(Kind::idle, "1")};
    rules.setOptions(o);
    // The counter was under 0.5 s a moment ago, so the shifted time is about 59.5 s at most, still
    // short of the 60 s the rule needs.
    ASSERT_FALSE(awake.keepAwake.active());
    // Waiting to 1.05 s makes the shifted time 60.05 s, a small margin over the threshold.
    ASSERT_TRUE(waitFor([&] { return *real.idleSeconds() >= 1.05; }));
    // When the rule was set, at least 59 s had been counted, so its check lies at most one second
    // ahead on the manual clock.
    sim.advance(base::fromSeconds(1));  // the check scheduled for the threshold
    EXPECT_TRUE(awake.keepAwake.active()) << "a quiet minute starts no session";

    input();
    // The shifted time has to be back near 59 s before the clock moves, or the next check would
    // still find the rule matching.
    ASSERT_TRUE(waitFor([&] { return *real.idleSeconds() < 0.5; }));
    sim.advance(base::fromSeconds(60));  // checks come at most a minute apart
    EXPECT_FALSE(awake.keepAwake.active()) << "input does not end the idle session";
    xcb_disconnect(c);
}

}  // namespace
