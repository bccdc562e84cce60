// Quitting the real program on the test desktop, as a user does it (SIGTERM, or "Quit Brisklet"
// in the tray menu, chosen through XTest) while something holds on: the setup window of a first
// start, the display controls panel, or a secret service that does not answer. Every time the
// program is gone within 3 s with status 0. And a first setup that was left unfinished, by closing
// it or by quitting, shows again at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "support/BlackBox.h"
#include "support/PrivateKeyring.h"

namespace quit_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls another process's state (the X server, a log) every 50 ms until `ready` holds.
template <typename F>
bool eventually(F ready, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

bool installed(const char* tool) { return base::runChild({"sh", "-c", std::string("command -v ") + tool}).exit.code == 0; }

// The stored defaults in `home`; not an object when there are none.
nlohmann::json storedDefaults(const std::string& home) {
    std::ifstream in(fs::path(home) / ".config" / base::kBundleIdentifier / "defaults.json");
    return nlohmann::json::parse(in, nullptr, false);
}

// The program in a home of its own (or in `home`, started again there), its log read as it comes.
class Program {
public:
    Program(const std::string& defaults, std::map<std::string, std::optional<std::string>> environment,
            const testing_support::ScratchHome* home = nullptr)
        : home_(home ? *home : own_) {
        auto config = fs::path(home_.path) / ".config" / base::kBundleIdentifier;
        fs::create_directories(config);
        if (!defaults.empty()) std::ofstream(config / "defaults.json") << defaults;
        base::ChildOptions options;
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.environment = home_.environment();
        options.environment["XDG_CACHE_HOME"] = home_.path + "/.cache";
        options.environment["LARKSPIN_PLATFORM"] = std::nullopt;
        options.environment["LARKSPIN_SKIP_ONBOARDING"] = std::nullopt;
        options.environment["LARKSPIN_RELAUNCHED"] = std::nullopt;
        options.environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        options.environment["LARKSPIN_LOG_STDERR"] = "1";
        for (auto& [k, v] : environment) options.environment[k] = v;
        child_ = base::ChildProcess::start({testing_support::programPath()}, options, &error_);
        if (child_) reader_ = std::thread([this] { read(); });
    }
    ~Program() {
        if (child_ && child_->running()) child_->kill();
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return child_ != nullptr; }
    base::ChildProcess& child() { return *child_; }
    bool waitForLog(const std::string& text) {
        return eventually([&] { return log().find(text) != std::string::npos; });
    }
    std::string log() {
        std::lock_guard lock(mutex_);
        return error_ + log_;
    }
    const std::string& home() const { return home_.path; }

private:
    void read() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(child_->stderrFd(), buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(mutex_);
            log_.append(buffer, std::size_t(n));
        }
    }

    testing_support::ScratchHome own_;
    const testing_support::ScratchHome& home_;
    std::unique_ptr<base::ChildProcess> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::string error_, log_;
};

// The shared test display as XTest input and window queries see it.
class Display {
public:
    Display() : c(xcb_connect(nullptr, nullptr)) {
        if (ok()) root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Display() { xcb_disconnect(c); }
    bool ok() const { return c && !xcb_connection_has_error(c); }

    std::string property(xcb_window_t w, xcb_atom_t name) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string value = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                             std::size_t(xcb_get_property_value_length(r)))
                              : std::string();
        std::free(r);
        return value;
    }
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    bool viewable(xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }
    // Every window under `top`, depth first.
    std::vector<xcb_window_t> tree(xcb_window_t top) {
        std::vector<xcb_window_t> all;
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!r) return all;
        auto* children = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
            all.push_back(children[i]);
            auto below = tree(children[i]);
            all.insert(all.end(), below.begin(), below.end());
        }
        std::free(r);
        return all;
    }
    // A viewable window of ours titled `title`.
    bool shows(const std::string& title) {
        for (auto w : tree(root))
            if (property(w, atom("_NET_WM_NAME")) == title && viewable(w)) return true;
        return false;
    }
    // Asks the window manager to close the viewable window titled `title`, as its close button
    // does; false when there is none.
    bool askToClose(const std::string& title) {
        for (auto w : tree(root)) {
            if (property(w, atom("_NET_WM_NAME")) != title || !viewable(w)) continue;
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = w;
            m.type = atom("_NET_CLOSE_WINDOW");
            m.data.data32[0] = XCB_CURRENT_TIME;
            m.data.data32[1] = 2;  // from a pager or taskbar: the user's own request
            xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&m));
            xcb_flush(c);
            return true;
        }
        return false;
    }
    // The viewable override-redirect windows on the root: menus and other pop-ups.
    std::set<xcb_window_t> popups() {
        std::set<xcb_window_t> out;
        auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!r) return out;
        auto* children = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE) out.insert(children[i]);
            std::free(a);
        }
        std::free(r);
        return out;
    }
    // The tray icon of the program: a window of class Brisklet inside the tray host's window.
    std::optional<std::pair<int, int>> trayIcon() {
        for (auto w : tree(root)) {
            if (property(w, XCB_ATOM_WM_CLASS).find("trayer") == std::string::npos) continue;
            for (auto inner : tree(w)) {
                if (property(inner, XCB_ATOM_WM_CLASS).find("Brisklet") == std::string::npos || !viewable(inner)) continue;
                auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, inner), nullptr);
                auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, inner, root, 0, 0), nullptr);
                std::optional<std::pair<int, int>> centre;
                if (g && t && g->width > 1) centre = std::pair{t->dst_x + g->width / 2, t->dst_y + g->height / 2};
                std::free(g);
                std::free(t);
                if (centre) return centre;
            }
        }
        return std::nullopt;
    }

    void click(int x, int y, std::uint8_t button) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }
    // Presses the keys of `keysyms` in order and lets them go in reverse: a chord, or one key.
    void chord(std::initializer_list<std::uint32_t> keysyms) {
        std::vector<std::uint8_t> codes;
        for (auto k : keysyms) codes.push_back(keycode(k));
        for (auto code : codes) xcb_test_fake_input(c, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            xcb_test_fake_input(c, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }

    xcb_connection_t* c;
    xcb_window_t root = 0;

private:
    std::uint8_t keycode(std::uint32_t keysym) {
        auto* setup = xcb_get_setup(c);
        auto count = std::uint8_t(setup->max_keycode - setup->min_keycode + 1);
        auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        std::uint8_t found = 0;
        if (map) {
            auto* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
                if (syms[i] == keysym) found = std::uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
        }
        std::free(map);
        return found;
    }
};

// X11 keysyms.
constexpr std::uint32_t kControl = 0xffe3, kAlt = 0xffe9, kUp = 0xff52, kReturn = 0xff0d;

enum class Hold { setup, displayControls, silentKeyring };
enum class Way { sigterm, quitMenu };

struct Case {
    const char* name;
    Hold hold;
    Way way;
    int times;
};

class Quitting : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X11 display (scripts/with-test-desktop gives one)";
        if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
        ASSERT_TRUE(display_.ok());
        sharedBus_ = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // A private keyring points this process at its own bus: the next case is back on the shared one.
    void TearDown() override { restoreBus(); }
    void restoreBus() {
        if (!sharedBus_.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", sharedBus_.c_str(), 1);
    }

    // Runs one case to its end; failures name the case.
    void run(const Case& c);

    Display display_;
    std::string sharedBus_;
};

void Quitting::run(const Case& c) {
    SCOPED_TRACE(c.name);
    // A tray host, as a user's desktop has one: the icon is a window of the program's own.
    std::unique_ptr<base::ChildProcess> trayer;
    if (installed("trayer")) {
        base::ChildOptions quiet;
        quiet.pipeStdin = quiet.pipeStdout = quiet.pipeStderr = false;
        quiet.nullStderr = true;
        trayer = base::ChildProcess::start(
            {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, quiet);
        ASSERT_TRUE(trayer);
    }
    std::unique_ptr<testing_support::PrivateKeyring> keyring;
    std::map<std::string, std::optional<std::string>> environment;
    std::string defaults;
    switch (c.hold) {
    case Hold::setup:
        break;  // a first start: setup opens
    case Hold::displayControls:
        defaults = R"({"onboardingCompleted": true, "tool.displays": true,
                       "layouts": {"shortcuts": {"tool.displays": "ctrl+opt+d"}}})";
        break;
    case Hold::silentKeyring: {
        keyring = std::make_unique<testing_support::PrivateKeyring>();
        if (!keyring->ready()) GTEST_SKIP() << "no private GNOME Keyring: " << keyring->why();
        ASSERT_TRUE(keyring->secretTool({"store", "--label=key", "service", base::kBundleIdentifier, "account",
                                         "voiceProviderKey"},
                                        "sk-stored"));
        // The keyring stops answering (held, as a hung service is) before the program reads the key.
        keyring->pause();
        defaults = R"({"onboardingCompleted": true})";
        // The keyring's bus is the program's session bus; it serves as its accessibility bus too.
        auto bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
        environment["AT_SPI_BUS_ADDRESS"] = bus;
        break;
    }
    }

    Program program(defaults, environment);
    ASSERT_TRUE(program.started()) << program.log();
    ASSERT_TRUE(program.waitForLog("larkspin: started")) << program.log();
    switch (c.hold) {
    case Hold::setup:
        ASSERT_TRUE(eventually([&] { return display_.shows("Welcome to Brisklet"); })) << program.log();
        break;
    case Hold::displayControls:
        display_.chord({kControl, kAlt, 'd'});
        ASSERT_TRUE(eventually([&] { return display_.shows("Display controls"); })) << program.log();
        break;
    case Hold::silentKeyring:
        break;
    }

    auto began = std::chrono::steady_clock::now();
    if (c.way == Way::sigterm) {
        program.child().signal(SIGTERM);
    } else {
        if (!trayer) GTEST_SKIP() << "trayer is not installed";
        std::optional<std::pair<int, int>> icon;
        ASSERT_TRUE(eventually([&] { return (icon = display_.trayIcon()).has_value(); })) << "the icon never docked";
        auto before = display_.popups();
        display_.click(icon->first, icon->second, 3);
        ASSERT_TRUE(eventually([&] {
            for (auto w : display_.popups())
                if (!before.contains(w)) return true;
            return false;
        })) << "the tray menu never opened\n"
            << program.log();
        began = std::chrono::steady_clock::now();
        // Up from no row is the menu's last row, "Quit Brisklet".
        display_.chord({kUp});
        display_.chord({kReturn});
    }
    auto gone = program.child().wait(10s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    if (keyring) keyring->resume();
    ASSERT_TRUE(gone) << "still running 10 s after the quit\n" << program.log();
    EXPECT_EQ(gone->code, 0) << "signal " << gone->signal << "\n" << program.log();
    EXPECT_LT(took, 3s) << program.log();
    if (trayer) trayer->terminate();
    keyring.reset();
    restoreBus();
}

TEST_F(Quitting, WhateverIsOpenTheProgramIsGoneWithinThreeSecondsWithStatusZero) {
    // The order in which a quit closes the windows changes from one start to the next: the
    // setup rows run a few times.
    for (const Case& c : std::initializer_list<Case>{
             {"setup open, SIGTERM", Hold::setup, Way::sigterm, 4},
             {"display controls open, SIGTERM", Hold::displayControls, Way::sigterm, 1},
             {"keyring silent, SIGTERM", Hold::silentKeyring, Way::sigterm, 1},
             {"setup open, Quit Brisklet", Hold::setup, Way::quitMenu, 4},
             {"display controls open, Quit Brisklet", Hold::displayControls, Way::quitMenu, 1},
             {"keyring silent, Quit Brisklet", Hold::silentKeyring, Way::quitMenu, 1},
         }) {
        for (int i = 0; i < c.times; ++i) {
            run(c);
            if (IsSkipped()) return;
        }
    }
}

// A first setup closed untouched and then quit, or quit while it is open: the next start shows
// it again, and no quit guard was turned on for the user. An installation from before setup
// still counts as set up.
TEST_F(Quitting, AFirstSetupLeftUnfinishedShowsAgainWhileAnOlderInstallationCountsAsSetUp) {
    for (bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst ? "closed, then quit" : "quit while open");
        testing_support::ScratchHome home;
        {
            Program first("", {}, &home);
            ASSERT_TRUE(first.started());
            ASSERT_TRUE(eventually([&] { return display_.shows("Welcome to Brisklet"); })) << first.log();
            if (closeFirst) {
                ASSERT_TRUE(display_.askToClose("Welcome to Brisklet"));
                ASSERT_TRUE(eventually([&] { return !display_.shows("Welcome to Brisklet"); })) << first.log();
            }
            first.child().signal(SIGTERM);
            auto gone = first.child().wait(10s);
            ASSERT_TRUE(gone) << first.log();
            EXPECT_EQ(gone->code, 0) << first.log();
        }
        auto stored = storedDefaults(home.path);
        ASSERT_TRUE(stored.is_object());
        EXPECT_EQ(stored.value("onboardingCompleted", true), false) << stored.dump();

        Program again("", {}, &home);
        ASSERT_TRUE(again.started());
        EXPECT_TRUE(eventually([&] { return display_.shows("Welcome to Brisklet"); })) << again.log();
        again.child().signal(SIGTERM);
        EXPECT_TRUE(again.child().wait(10s)) << again.log();
        stored = storedDefaults(home.path);
        EXPECT_FALSE(stored.contains("blockCmdQ")) << stored.dump();
        EXPECT_EQ(stored.value("onboardingCompleted", true), false) << stored.dump();
    }
    // An installation from before setup still counts as set up, with the guard on.
    Program older(R"({"panelDelayMS": 150})", {});
    ASSERT_TRUE(older.waitForLog("larkspin: started")) << older.log();
    older.child().signal(SIGTERM);
    ASSERT_TRUE(older.child().wait(10s)) << older.log();
    auto migrated = storedDefaults(older.home());
    EXPECT_EQ(migrated.value("onboardingCompleted", false), true) << migrated.dump();
    EXPECT_EQ(migrated.value("blockCmdQ", false), true) << migrated.dump();
}

}  // namespace
}  // namespace quit_test
