// "Relaunch Brisklet" in the setup window of the real program: the new instance waits for the
// old one's name, so exactly one instance runs afterwards, and it reopens setup on step 1.
// The program runs on an X server of the test's own without the Composite extension, so the
// window pictures row misses its grant and offers the button; the click is a real one. Where
// window pictures count as allowed without Composite, the button never shows and the tests skip.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "onboarding/ui/SetupWindowView.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/sim/SimDesktop.h"
#include "support/BlackBox.h"
#include "support/PrivateXServer.h"
#include "support/QtTestApp.h"

namespace onboarding_relaunch {
namespace {

using namespace std::chrono_literals;

// Polls another process's state (the bus, the X server) every 50 ms until `check` holds.
template <typename Check>
bool pollUntil(Check check, std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

// The process that owns the instance name on the session bus; empty when none does.
std::string instanceOwner() {
    auto run = base::runChild({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                               "string:com.corvantis.larkspin"},
                              {}, {}, 5s);
    auto at = run.out.find("uint32 ");
    if (!run.exit.succeeded() || at == std::string::npos) return {};
    auto value = run.out.substr(at + 7);
    return value.substr(0, value.find_first_of(" \n"));
}

struct SetupOnScreen {
    int x = 0, y = 0;
    std::string pid;
};

// The setup window on `display`: its place on the root and the process that made it.
std::optional<SetupOnScreen> setupOnScreen(const std::string& display) {
    auto info = base::runChild({"xwininfo", "-display", display, "-name", "Welcome to Brisklet"}, {}, {}, 5s);
    auto prop = base::runChild({"xprop", "-display", display, "-name", "Welcome to Brisklet", "_NET_WM_PID"}, {}, {}, 5s);
    static const std::regex xAt(R"(Absolute upper-left X:\s+(-?\d+))"), yAt(R"(Absolute upper-left Y:\s+(-?\d+))"),
        pidIs(R"(_NET_WM_PID\(CARDINAL\) = (\d+))");
    std::smatch mx, my, mp;
    if (!info.exit.succeeded() || !std::regex_search(info.out, mx, xAt) || !std::regex_search(info.out, my, yAt) ||
        !std::regex_search(prop.out, mp, pidIs))
        return std::nullopt;
    return SetupOnScreen{std::stoi(mx[1]), std::stoi(my[1]), mp[1]};
}

// The running processes whose HOME is `home`: the program's instances of this test.
std::vector<pid_t> instancePids(const std::string& home) {
    std::vector<pid_t> pids;
    auto wanted = "HOME=" + home;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        std::ifstream stat(entry.path() / "stat");
        std::string statLine;
        std::getline(stat, statLine);
        // A process that has ended but is not yet reaped runs no more.
        auto close = statLine.rfind(')');
        if (close == std::string::npos || statLine.compare(close + 2, 1, "Z") == 0) continue;
        std::string variable;
        while (std::getline(environ, variable, '\0'))
            if (variable == wanted) {
                pids.push_back(std::stoi(name));
                break;
            }
    }
    return pids;
}

int instancesIn(const std::string& home) { return static_cast<int>(instancePids(home).size()); }

// Where the window's "Relaunch Brisklet" sits: a twin of the window, built here with the state
// the program shows (no window manager, no Composite, the switcher with thumbnails, no dictation),
// lays it out.
std::optional<QPoint> relaunchButtonPlace() {
    testing_support::qtApp();
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    defaults.setBoolean("useSwitcher", true);
    defaults.setBoolean("showThumbnails", true);
    platform::sim::SimDesktop sim;
    sim.world.trusted = false;
    sim.windowCapture.granted = false;
    settings::SettingsRuntime settings{{scheduler, defaults}};
    onboarding::OnboardingController controller(
        {.scheduler = scheduler,
         .defaults = defaults,
         .permissions = {&sim.trust, &sim.windowCapture, nullptr, nullptr}},
        settings);
    controller.setWindowFactory(onboarding::ui::setupWindowFactory(controller));
    controller.show(1);
    std::optional<QPoint> place;
    for (auto* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QStringLiteral("SetupWindow")) continue;
        w->ensurePolished();
        w->layout()->activate();
        if (auto* b = w->findChild<QPushButton*>(QStringLiteral("Relaunch")))
            if (b->isVisibleTo(w)) place = b->mapTo(w, b->rect().center());
    }
    controller.windowWillClose();
    return place;
}

// Whether the program's window pictures count as allowed on `display` (then the Screen
// Recording row shows "Allowed" and no "Relaunch Brisklet").
bool captureGrantedOn(const std::string& display) {
    std::string shared = std::getenv("DISPLAY");
    setenv("DISPLAY", display.c_str(), 1);
    bool granted = platform::linux_desktop::X11WindowCapture().accessGranted();
    setenv("DISPLAY", shared.c_str(), 1);
    return granted;
}

class SetupRelaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
        if (!instanceOwner().empty()) GTEST_SKIP() << "another Brisklet owns the instance name on this bus";
        for (const char* tool : {"xwininfo", "xprop"})
            if (base::runChild({"sh", "-c", std::string("command -v ") + tool}).exit.code != 0)
                GTEST_SKIP() << tool << " is not installed";
        if (server_.display.empty()) GTEST_SKIP() << "Xvfb did not start";
        x_ = xcb_connect(server_.display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(x_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        if (captureGrantedOn(server_.display))
            GTEST_SKIP() << "window pictures count as allowed on an X server without Composite, so setup offers "
                            "no \"Relaunch Brisklet\" on this desktop";
        // A tray host, as a user's desktop has one: the program's icon is one more window of its
        // own, which the quit closes with the setup window.
        if (base::runChild({"sh", "-c", "command -v trayer"}).exit.code == 0) {
            base::ChildOptions quiet;
            quiet.pipeStdin = quiet.pipeStdout = quiet.pipeStderr = false;
            quiet.nullStderr = true;
            quiet.environment["DISPLAY"] = server_.display;
            trayer_ = base::ChildProcess::start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                                 "--height", "24"},
                                                quiet);
        }
    }
    void TearDown() override {
        // Whatever this test started and left running (a relaunched instance is nobody's child).
        for (auto pid : instancePids(home_.path)) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
        }
        pollUntil([&] { return instancesIn(home_.path) == 0; }, 10s);
        if (trayer_) trayer_->terminate();
        if (x_) xcb_disconnect(x_);
    }

    // A first run left on step 1 with the switcher's thumbnails chosen.
    std::unique_ptr<base::ChildProcess> startUnfinishedOnStepOne() {
        auto config = std::filesystem::path(home_.path) / ".config" / "com.corvantis.larkspin";
        std::filesystem::create_directories(config);
        std::ofstream(config / "defaults.json")
            << R"({"onboardingCompleted": false, "onboardingResumeStep": 1, "useSwitcher": true, "showThumbnails": true, "dictationEnabled": false})";
        base::ChildOptions options;
        options.environment = home_.environment();
        options.environment["DISPLAY"] = server_.display;
        options.environment["LARKSPIN_PLATFORM"] = std::nullopt;
        options.environment["LARKSPIN_SKIP_ONBOARDING"] = std::nullopt;
        options.environment["LARKSPIN_RELAUNCHED"] = std::nullopt;
        options.environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.pipeStderr = false;
        options.nullStderr = true;
        return base::ChildProcess::start({testing_support::programPath()}, options);
    }

    std::unique_ptr<base::ChildProcess> openOnStepOne(QPoint& relaunchAt);
    void expectOneNewInstanceOnStepOne(const std::string& oldPid);

    nlohmann::json storedDefaults() {
        std::ifstream in(std::filesystem::path(home_.path) / ".config" / "com.corvantis.larkspin" / "defaults.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    void clickAt(int px, int py) {
        xcb_test_fake_input(x_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(px), std::int16_t(py), 0);
        xcb_test_fake_input(x_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x_);
    }

    testing_support::PrivateXServer server_{"1280x900x24", {"-extension", "Composite"}};
    testing_support::ScratchHome home_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    std::unique_ptr<base::ChildProcess> trayer_;
};

// The program started with setup unfinished on step 1, its window on screen; the button's
// place on the root in `relaunchAt`.
std::unique_ptr<base::ChildProcess> SetupRelaunch::openOnStepOne(QPoint& relaunchAt) {
    auto place = relaunchButtonPlace();
    EXPECT_TRUE(place) << "the twin window shows no \"Relaunch Brisklet\" on step 1";
    if (!place) return nullptr;
    auto old = startUnfinishedOnStepOne();
    EXPECT_TRUE(old);
    if (!old) return nullptr;
    auto oldPid = std::to_string(old->pid());
    EXPECT_TRUE(pollUntil([&] { return instanceOwner() == oldPid; })) << "the program never took the instance name";
    std::optional<SetupOnScreen> window;
    if (!pollUntil([&] { return (window = setupOnScreen(server_.display)) && window->pid == oldPid; })) {
        ADD_FAILURE() << "the setup window never came up";
        return nullptr;
    }
    // The window opened on the resume step, which is read once.
    EXPECT_TRUE(pollUntil([&] {
        auto stored = storedDefaults();
        return stored.is_object() && !stored.contains("onboardingResumeStep");
    }));
    // Its first paint may lag its mapping.
    std::this_thread::sleep_for(300ms);
    relaunchAt = {window->x + place->x(), window->y + place->y()};
    return old;
}

// After the old instance `oldPid` has gone: one instance, a new one, shows setup on step 1.
void SetupRelaunch::expectOneNewInstanceOnStepOne(const std::string& oldPid) {
    std::string owner;
    ASSERT_TRUE(pollUntil([&] { return !(owner = instanceOwner()).empty(); })) << "no instance runs after the relaunch";
    EXPECT_NE(owner, oldPid);
    std::optional<SetupOnScreen> window;
    ASSERT_TRUE(pollUntil([&] { return (window = setupOnScreen(server_.display)) && window->pid == owner; }))
        << "the new instance shows no setup window";
    // It reopened on the stored step 1 (read once), with setup still unfinished.
    auto stored = storedDefaults();
    EXPECT_FALSE(stored.contains("onboardingResumeStep")) << stored.dump();
    EXPECT_EQ(stored.value("onboardingCompleted", true), false) << stored.dump();
    EXPECT_EQ(instancesIn(home_.path), 1);

    // A while later the same single instance still runs.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(instanceOwner(), owner);
    EXPECT_EQ(instancesIn(home_.path), 1);

    ::kill(std::stoi(owner), SIGTERM);
    EXPECT_TRUE(pollUntil([&] { return instancesIn(home_.path) == 0; }));
}

TEST_F(SetupRelaunch, RelaunchBriskletLeavesOneInstanceOnStepOne) {
    QPoint relaunch;
    auto old = openOnStepOne(relaunch);
    ASSERT_TRUE(old);
    clickAt(relaunch.x(), relaunch.y());
    auto clicked = std::chrono::steady_clock::now();
    auto gone = old->wait(20s);
    ASSERT_TRUE(gone) << "the old instance did not quit";
    EXPECT_EQ(gone->code, 0);
    // The open setup window does not hold the quit up.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 3s);
    expectOneNewInstanceOnStepOne(std::to_string(old->pid()));
}

// The old instance is held (stopped) the moment it starts the new one, before it lets its name
// go, and for 3 s: the new instance waits for the name instead of leaving, and takes over.
TEST_F(SetupRelaunch, ASlowQuitOfTheOldInstanceStillLeavesOne) {
    QPoint relaunch;
    auto old = openOnStepOne(relaunch);
    ASSERT_TRUE(old);
    auto oldPid = std::to_string(old->pid());
    // The old instance's children: the helper process that starts the new instance.
    auto children = "/proc/" + oldPid + "/task/" + oldPid + "/children";
    if (!std::filesystem::exists(children)) GTEST_SKIP() << "this kernel does not list a process's children";
    auto hasChild = [&] {
        std::ifstream in(children);
        std::string pid;
        return static_cast<bool>(in >> pid);
    };
    clickAt(relaunch.x(), relaunch.y());
    // A busy poll: the helper lives only as long as it takes to start the new instance.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!hasChild() && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(hasChild() || !old->running()) << "the click started nothing";
    old->signal(SIGSTOP);
    ASSERT_EQ(instanceOwner(), oldPid) << "the old instance let its name go before it could be held";

    // The new instance comes up beside the held one and waits.
    ASSERT_TRUE(pollUntil([&] { return instancesIn(home_.path) == 2; }, 5s)) << instancesIn(home_.path);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(instancesIn(home_.path), 2) << "the new instance left while the old one still held the name";
    EXPECT_EQ(instanceOwner(), oldPid);

    old->signal(SIGCONT);
    auto gone = old->wait(20s);
    ASSERT_TRUE(gone) << "the old instance did not quit";
    expectOneNewInstanceOnStepOne(oldPid);
}

}  // namespace
}  // namespace onboarding_relaunch
