#pragma once
// The running program's display panel on the X11 test desktop, with a DDC/CI monitor behind
// the display's RandR output: the fake I2C bus library preloaded into the program answers for
// /dev/i2c-N, and a sysfs tree of the test's own says which connector leads to that bus. The
// panel is opened by its shortcut and its sliders are found on the accessibility bus (AT-SPI)
// and moved with XTest, as a user's mouse and keyboard would. The real-desktop test and the
// slider benchmark share it.
#include <atspi/atspi.h>
#include <stdlib.h>
#include <xcb/randr.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "tools/Edid.h"

namespace display_panel_driver {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Microseconds of the monotonic clock, the one the fake bus stamps its log with.
inline long long nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The monitor's EDID, on the X output and on the fake bus alike.
inline std::vector<std::uint8_t> deskEdid() {
    return tools::test::edid({.vendor = 0x0A4B, .model = 0x2604, .serial = 0x0D15C0, .serialText = "DDC-DESK-1"});
}

// One line of the fake bus's log: "@81234567 w 37: 51 84 03 10 00 28 80".
struct Transfer {
    long long at = 0;  // microseconds
    std::string text;  // "w 37: 51 84 03 10 00 28 80"
};

// The display's first connected RandR output, with an EDID property of the test's own for
// as long as this lives (Xvfb's output has none): the program reads it as the screen's monitor.
class OutputEdid {
public:
    OutputEdid(xcb_connection_t* c, xcb_window_t root, const std::vector<std::uint8_t>& edid) : c_(c) {
        auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr);
        if (a) atom_ = a->atom;
        std::free(a);
        auto* res = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                                 nullptr);
        if (!res) return;
        auto* outputs = xcb_randr_get_screen_resources_current_outputs(res);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(res) && !output_; ++i) {
            auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], res->config_timestamp),
                                                         nullptr);
            if (info && info->connection == XCB_RANDR_CONNECTION_CONNECTED && info->crtc) {
                output_ = outputs[i];
                name_.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                             std::size_t(xcb_randr_get_output_info_name_length(info)));
            }
            std::free(info);
        }
        std::free(res);
        if (!output_ || !atom_) return;
        auto cookie = xcb_randr_change_output_property_checked(c, output_, atom_, XCB_ATOM_INTEGER, 8,
                                                               XCB_PROP_MODE_REPLACE, std::uint32_t(edid.size()),
                                                               edid.data());
        auto* error = xcb_request_check(c, cookie);
        set_ = !error;
        std::free(error);
    }
    ~OutputEdid() {
        if (!set_) return;
        xcb_randr_delete_output_property(c_, output_, atom_);
        xcb_flush(c_);
    }
    bool ok() const { return set_; }
    const std::string& name() const { return name_; }

private:
    xcb_connection_t* c_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    xcb_randr_output_t output_ = 0;
    std::string name_;
    bool set_ = false;
};

// The fake monitor's files: the sysfs tree (one connected connector whose `ddc` link leads to
// the fake bus), its EDID, the values it holds (shared by every process that opens it) and
// the transfer log with times.
struct FakeMonitor {
    static constexpr int kBus = 79;
    explicit FakeMonitor(const std::string& connector) {
        std::string t = (fs::temp_directory_path() / "brisklet-ddc-desk-XXXXXX").string();
        root = ::mkdtemp(t.data());
        auto card = root / "sys/class/drm" / ("card0-" + connector);
        fs::create_directories(card);
        std::ofstream(card / "status") << "connected\n";
        std::ofstream(card / "edid");  // the kernel read none: the program asks the bus
        fs::create_directory_symlink("../../bus/i2c/devices/i2c-" + std::to_string(kBus), card / "ddc");
        std::ofstream(root / "edid.bin", std::ios::binary).write(reinterpret_cast<const char*>(edid.data()), 128);
        std::ofstream(root / "monitor.state") << "10=50/100,62=30/100";
    }
    ~FakeMonitor() { fs::remove_all(root); }
    FakeMonitor(const FakeMonitor&) = delete;
    FakeMonitor& operator=(const FakeMonitor&) = delete;

    // What a process needs in its environment to see the monitor.
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"LD_PRELOAD", BRISKLET_FAKE_I2C_LIBRARY},
                {"BRISKLET_FAKE_I2C_BUS", std::to_string(kBus)},
                {"BRISKLET_FAKE_I2C_EDID", (root / "edid.bin").string()},
                {"BRISKLET_FAKE_I2C_STATE", (root / "monitor.state").string()},
                {"BRISKLET_FAKE_I2C_LOG", log().string()},
                {"BRISKLET_FAKE_I2C_LOG_CLOCK", "1"},
                {"BRISKLET_FAKE_I2C_SYSFS", root.string()}};
    }
    fs::path log() const { return root / "transfers.log"; }
    std::vector<Transfer> transfers() const {
        std::vector<Transfer> all;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) {
            if (line.size() < 2 || line[0] != '@') continue;
            auto space = line.find(' ');
            all.push_back({std::atoll(line.substr(1, space).c_str()), line.substr(space + 1)});
        }
        return all;
    }
    // The brightness sets the monitor received ("w 37: 51 84 03 10 ..."), with their values.
    std::vector<std::pair<long long, unsigned>> brightnessSets() const {
        std::vector<std::pair<long long, unsigned>> sets;
        for (auto& t : transfers()) {
            if (!t.text.starts_with("w 37: 51 84 03 10 ")) continue;
            unsigned high = 0, low = 0;
            std::sscanf(t.text.c_str() + std::string("w 37: 51 84 03 10 ").size(), "%x %x", &high, &low);
            sets.emplace_back(t.at, high << 8 | low);
        }
        return sets;
    }
    // The brightness the monitor holds now.
    std::optional<unsigned> brightness() const {
        std::ifstream in(root / "monitor.state");
        std::string text;
        std::getline(in, text);
        auto at = text.find("10=");
        if (at == std::string::npos) return std::nullopt;
        return unsigned(std::atoi(text.c_str() + at + 3));
    }

    fs::path root;
    std::vector<std::uint8_t> edid = deskEdid();
};

// The program with the display tool on and its panel bound to Ctrl+Alt+D, its log read into
// `log` as it comes so it never fills the pipe.
class Program {
public:
    static constexpr const char* kShortcut = "ctrl+opt+d";

    Program(const std::string& executable, std::map<std::string, std::optional<std::string>> environment) {
        std::string t = (fs::temp_directory_path() / "brisklet-ddc-home-XXXXXX").string();
        home_ = ::mkdtemp(t.data());
        fs::create_directories(home_ / "config" / base::kBundleIdentifier);
        std::ofstream(home_ / "config" / base::kBundleIdentifier / "defaults.json")
            << R"({"onboardingCompleted": true, "tool.displays": true, "layouts": {"shortcuts": {"tool.displays": ")"
            << kShortcut << R"("}}})";
        base::ChildOptions options;
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.environment = {{"LARKSPIN_PLATFORM", std::nullopt},
                               {"LARKSPIN_SKIP_ONBOARDING", "1"},
                               {"LARKSPIN_SKIP_AUTO_AWAKE", "1"},
                               {"LARKSPIN_LOG_STDERR", "1"},
                               // Its widgets on the accessibility bus, where the sliders are found.
                               {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                               {"HOME", home_.string()},
                               {"XDG_CONFIG_HOME", (home_ / "config").string()},
                               {"XDG_DATA_HOME", (home_ / "data").string()},
                               {"XDG_CACHE_HOME", (home_ / "cache").string()},
                               {"XDG_STATE_HOME", (home_ / "state").string()},
                               {"XDG_RUNTIME_DIR", (home_ / "run").string()}};
        fs::create_directory(home_ / "run");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        for (auto& [k, v] : environment) options.environment[k] = v;
        child_ = base::ChildProcess::start({executable}, options, &error_);
        if (child_) reader_ = std::thread([this] { readLog(); });
    }
    ~Program() {
        stop();
        fs::remove_all(home_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return child_ != nullptr; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }
    bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 20s) {
        return eventually([&] { return log().find(text) != std::string::npos; }, limit);
    }
    std::string log() {
        std::lock_guard lock(mutex_);
        return error_ + log_;
    }
    void stop() {
        if (child_ && child_->running()) child_->terminate(std::chrono::seconds(5));
        if (reader_.joinable()) reader_.join();
    }

private:
    void readLog() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(child_->stderrFd(), buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(mutex_);
            log_.append(buffer, std::size_t(n));
        }
    }

    fs::path home_;
    std::unique_ptr<base::ChildProcess> child_;
    std::thread reader_;
    std::mutex mutex_;
    std::string log_, error_;
};

// Keys and the pointer through XTest.
class Input {
public:
    explicit Input(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root), symbols_(xcb_key_symbols_alloc(c)) {}
    ~Input() { xcb_key_symbols_free(symbols_); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    static constexpr xcb_keysym_t kControl = 0xffe3, kAlt = 0xffe9, kHome = 0xff50, kEnd = 0xff57;

    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (auto k : keys) send(XCB_KEY_PRESS, code(k));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(XCB_KEY_RELEASE, code(*it));
    }
    void move(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(x), std::int16_t(y), 0);
        sync();
    }
    void button(bool press) { send(press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1); }

private:
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
        std::this_thread::sleep_for(5ms);  // a typist's pace
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
};

// A widget of the program as the accessibility bus shows it.
struct Widget {
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    std::optional<double> value;              // a slider's
    std::string name;
    bool showing = false;
};

// Looks the program's widgets up on the accessibility bus; nothing is cached between calls.
class Accessible {
public:
    Accessible() { atspi_init(); }

    // The first widget of `role` whose name `matches`, in the windows of process `pid`.
    std::optional<Widget> find(pid_t pid, AtspiRole role, const std::function<bool(const std::string&)>& matches) {
        GError* error = nullptr;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return std::nullopt;
        std::optional<Widget> found;
        int apps = atspi_accessible_get_child_count(desktop, &error);
        clear(error);
        for (int i = 0; i < apps && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
            clear(error);
            if (!app) continue;
            atspi_accessible_clear_cache(app);
            if (pid_t(atspi_accessible_get_process_id(app, &error)) == pid) found = walk(app, role, matches, 0);
            clear(error);
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return found;
    }
    std::optional<Widget> slider(pid_t pid, const std::string& name) {
        return find(pid, ATSPI_ROLE_SLIDER, [&](const std::string& n) { return n == name; });
    }
    std::optional<Widget> label(pid_t pid, const std::string& text) {
        return find(pid, ATSPI_ROLE_LABEL, [&](const std::string& n) { return n == text; });
    }

private:
    static void clear(GError*& error) {
        if (error) g_error_free(error);
        error = nullptr;
    }
    std::optional<Widget> walk(AtspiAccessible* node, AtspiRole role,
                               const std::function<bool(const std::string&)>& matches, int depth) {
        if (depth > 24) return std::nullopt;
        GError* error = nullptr;
        if (atspi_accessible_get_role(node, &error) == role) {
            clear(error);
            char* name = atspi_accessible_get_name(node, &error);
            clear(error);
            std::string text = name ? name : "";
            g_free(name);
            if (matches(text)) return describe(node, text);
        }
        clear(error);
        std::optional<Widget> found;
        int children = atspi_accessible_get_child_count(node, &error);
        clear(error);
        for (int i = 0; i < children && !found; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
            clear(error);
            if (!child) continue;
            found = walk(child, role, matches, depth + 1);
            g_object_unref(child);
        }
        return found;
    }
    static Widget describe(AtspiAccessible* node, const std::string& name) {
        Widget w;
        w.name = name;
        GError* error = nullptr;
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            if (AtspiRect* r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error)) {
                w = {r->x, r->y, r->width, r->height, std::nullopt, name, false};
                g_free(r);
            }
            clear(error);
            g_object_unref(component);
        }
        if (AtspiValue* value = atspi_accessible_get_value_iface(node)) {
            w.value = atspi_value_get_current_value(value, &error);
            if (error) w.value.reset();
            clear(error);
            g_object_unref(value);
        }
        if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
            w.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            g_object_unref(states);
        }
        return w;
    }
};

// The sliders move in hundredths of a percent.
inline double percentOf(const Widget& slider) { return slider.value.value_or(-1) / 100.0; }

// A drag of the handle of `slider` (at its middle, where the handle of a slider at half sits)
// to the right by `fraction` of its width: pressed, moved in `steps` equal steps spread over
// `duration`, released. Returns the moment of the release.
inline Clock::time_point drag(Input& input, const Widget& slider, double fraction, int steps,
                              std::chrono::milliseconds duration) {
    int y = slider.y + slider.height / 2;
    int x0 = slider.x + slider.width / 2;
    input.move(x0, y);
    input.button(true);
    auto start = Clock::now();
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_until(start + duration * i / steps);
        input.move(x0 + int(slider.width * fraction * i / steps), y);
    }
    input.button(false);
    return Clock::now();
}

}  // namespace display_panel_driver
