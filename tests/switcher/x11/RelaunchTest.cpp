// A relaunch (after a thumbnails change) must not race the single-instance check: the new
// instance waits for the old one to let the instance name go instead of leaving at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"

namespace switcher_tests {
namespace {

using namespace std::chrono_literals;

// Asks the session bus, through dbus-send, which process owns the instance name, and returns its
// pid as text, ready to compare with std::to_string of a child's pid. The result is empty when the
// command fails or its reply holds no uint32, and SetUp reads empty as a free name.
std::string nameOwnerPid() {
    auto run = base::runChild({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                               "string:com.corvantis.larkspin"},
                              {}, {}, 5s);
    auto at = run.out.find("uint32 ");
    if (!run.exit.succeeded() || at == std::string::npos) return {};
    // The marker "uint32 " is 7 characters long, so a reply ending in "uint32 4242" and a newline
    // gives "4242".
    auto value = run.out.substr(at + 7);
    return value.substr(0, value.find_first_of(" \n"));
}

// Polls `check` every 50 ms until it holds or `limit` passes.
template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One more check after the deadline, so a condition that came true during the last sleep still
    // counts.
    return check();
}

struct Instances : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session D-Bus (run under dbus-run-session)";
        if (!nameOwnerPid().empty()) GTEST_SKIP() << "another Brisklet owns the instance name on this bus";
    }
    std::unique_ptr<base::ChildProcess> start(bool relaunched) {
        base::ChildOptions options;
        options.environment = home.environment();
        options.environment["LARKSPIN_PLATFORM"] = "sim";
        options.environment["LARKSPIN_SKIP_ONBOARDING"] = "1";
        options.environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        // An ordinary start gets no value here, not an empty string.
        options.environment["LARKSPIN_RELAUNCHED"] = relaunched ? std::optional<std::string>("1") : std::nullopt;
        options.pipeStdin = false;
        return base::ChildProcess::start({testing_support::programPath()}, options);
    }
    testing_support::ScratchHome home;
};

TEST_F(Instances, ARelaunchedInstanceWaitsForTheOldOneToQuit) {
    auto old = start(false);
    ASSERT_TRUE(old);
    // The old instance must own the name before the next start, or the second one could take it
    // and stay.
    ASSERT_TRUE(eventually([&] { return nameOwnerPid() == std::to_string(old->pid()); }, 10s));

    // An ordinary second start leaves at once.
    auto second = start(false);
    ASSERT_TRUE(second);
    auto quick = second->wait(10s);
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->code, 0);

    auto relaunched = start(true);
    ASSERT_TRUE(relaunched);
    // Half a second is the time in which an instance that does not wait would have quit.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(relaunched->running()) << "it waits while the old instance still runs";

    old->signal(SIGTERM);
    // The name is looked up only once the old process is gone.
    ASSERT_TRUE(old->wait(10s));
    EXPECT_TRUE(eventually([&] { return nameOwnerPid() == std::to_string(relaunched->pid()); }, 10s));
    EXPECT_TRUE(relaunched->running());
    relaunched->terminate();
}

}  // namespace
}  // namespace switcher_tests
