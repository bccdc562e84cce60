// The program on a desktop whose accessibility bus (AT-SPI) is missing, left behind by a dead
// launcher, or silent: it starts with its icon in the tray, says once in its log that the
// bus cannot be reached, pastes a clipboard entry into xterm and into a GTK 3 window with the
// paste keys, and quits on SIGTERM. Each start has a home and a session bus of its own; the
// session bus cannot start a launcher.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "clipboard/Inserter.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/BlackBox.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"

namespace missing_accessibility_bus {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls `done` (other processes answer on their own time) for up to `limit`.
bool within(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

bool installed(const std::vector<std::string>& probe) {
    base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true,
                             .nullStdout = true};
    auto child = base::ChildProcess::start(probe, quiet);
    auto exit = child ? child->wait(10s) : std::nullopt;
    return exit && exit->succeeded();
}

std::string windowTree() { return base::runChild({"xwininfo", "-root", "-tree"}).out; }

// Whether a window of class `klass` sits inside a window whose line mentions `host`.
bool dockedIn(const std::string& tree, const std::string& klass, const std::string& host) {
    std::istringstream lines(tree);
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> ancestors;
    while (std::getline(lines, line)) {
        auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        while (!ancestors.empty() && ancestors.back().first >= indent) ancestors.pop_back();
        if (line.find("\"" + klass + "\")") != std::string::npos)
            for (auto& a : ancestors)
                if (a.second.find(host) != std::string::npos) return true;
        ancestors.emplace_back(indent, line);
    }
    return false;
}

// A unix socket at `path` that is bound and then closed, as a launcher that died leaves it;
// with `listen`, one that takes connections and never answers (the descriptor is returned).
int socketAt(const fs::path& path, bool listen) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    if (!listen) {
        ::close(fd);
        return -1;
    }
    ::listen(fd, 16);
    return fd;
}

// Keys as XTest sends them, one at a typist's pace.
class Keys {
public:
    explicit Keys(test_support::X11Clients& x) : x_(x), symbols_(xcb_key_symbols_alloc(x.c)) {}
    ~Keys() { xcb_key_symbols_free(symbols_); }
    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (auto k : keys) send(XCB_KEY_PRESS, code(k));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(XCB_KEY_RELEASE, code(*it));
    }
    static constexpr xcb_keysym_t kControl = 0xffe3, kSuper = 0xffeb;

private:
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(x_.c, type, detail, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x_.c, xcb_get_input_focus(x_.c), nullptr));
        std::this_thread::sleep_for(10ms);
    }
    test_support::X11Clients& x_;
    xcb_key_symbols_t* symbols_;
};

// Started again as its own process without a bus: dictation's insertion into the window of
// process BRISKLET_NO_BUS_INSERTION and a press of its Paste menu item, as the program makes
// them, each printed with what it answered, after the lines the log got.
const bool noBusInsertionMode = [] {
    const char* target = std::getenv("BRISKLET_NO_BUS_INSERTION");
    if (!target) return false;
    auto pid = static_cast<platform::Pid>(std::atoi(target));
    std::mutex mutex;
    std::vector<std::string> lines;
    base::setLogSink([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    testing_support::qtApp();
    auto bus = platform::linux_desktop::AtspiAccessibility::open(nullptr);
    auto paste = platform::linux_desktop::X11ApplicationPaste::open(nullptr);
    auto pasteboard = platform::linux_desktop::X11Pasteboard::open(nullptr);
    if (!bus || !paste || !pasteboard) std::_Exit(3);
    within([&] {
        std::lock_guard lock(mutex);
        return !lines.empty();
    }, 60s);
    base::ManualScheduler scheduler;
    clipboard::Inserter inserter({.accessibility = *bus,
                                  .frontmost = [&] { return paste->frontmostPid(); },
                                  .onMain =
                                      [](std::function<void()> step) {
                                          step();
                                          return true;
                                      },
                                  .sleep = [](base::Duration d) { std::this_thread::sleep_for(d); },
                                  .pasteboard = pasteboard.get(),
                                  .scheduler = &scheduler});
    auto asked = std::chrono::steady_clock::now();
    std::optional<bool> inserted;
    inserter.insertIntoFocusedAsync("spoken words", pid, [&](bool ok) { inserted = ok; });
    within([&] {
        scheduler.runPending();
        return inserted.has_value();
    }, 30s);
    bool pressed = paste->pressPasteMenuItem(pid);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    std::lock_guard lock(mutex);
    for (auto& line : lines) std::cout << "LOG " << line << "\n";
    std::cout << "INSERTED " << (inserted ? (*inserted ? "yes" : "no") : "never") << "\nPRESSED "
              << (pressed ? "yes" : "no") << "\nMS " << ms << std::endl;
    std::_Exit(0);
}();

enum class Bus { cannotBeStarted, noSocket, deadLaunchersSocket, silent };

class MissingAccessibilityBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        for (auto* tool : {"xterm", "xclip", "trayer", "dbus-daemon"})
            if (!installed({"sh", "-c", std::string("command -v ") + tool}))
                GTEST_SKIP() << "needs " << tool << " (scripts/setup installs it)";
        if (!installed({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"}))
            GTEST_SKIP() << "needs GTK 3's typelib for /usr/bin/python3 (scripts/setup installs gir1.2-gtk-3.0)";
        ASSERT_TRUE(x_.ok());
        // A launcher of the test desktop's own session may have written its bus on the root
        // window, where the program would look first: taken away for the test, then put back.
        displayBus_ = displayBus();
        setDisplayBus(std::nullopt);
        if (x_.rootWords("_NET_SUPPORTING_WM_CHECK").empty())
            GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        if (windowTree().find("\"trayer\"") == std::string::npos) {
            base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
            trayer_ = base::ChildProcess::start(
                {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, quiet);
            ASSERT_TRUE(trayer_);
            ASSERT_TRUE(within([] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }));
        }
    }
    void TearDown() override {
        program_.reset();
        setDisplayBus(displayBus_);
        for (auto* child : {&gtk_, &xterm_, &sessionBus_, &trayer_})
            if (*child && (*child)->running()) (*child)->terminate(2s);
        if (silent_ >= 0) ::close(silent_);
    }

    // The accessibility bus address on the root window, as a launcher writes it.
    std::optional<std::string> displayBus() {
        auto* r = xcb_get_property_reply(
            x_.c, xcb_get_property(x_.c, 0, x_.root, x_.atom("AT_SPI_BUS"), XCB_ATOM_STRING, 0, 1024), nullptr);
        std::optional<std::string> out;
        if (r && r->type == XCB_ATOM_STRING)
            out.emplace(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }
    void setDisplayBus(const std::optional<std::string>& address) {
        if (address)
            xcb_change_property(x_.c, XCB_PROP_MODE_REPLACE, x_.root, x_.atom("AT_SPI_BUS"), XCB_ATOM_STRING, 8,
                                address->size(), address->data());
        else
            xcb_delete_property(x_.c, x_.root, x_.atom("AT_SPI_BUS"));
        std::free(xcb_get_input_focus_reply(x_.c, xcb_get_input_focus(x_.c), nullptr));
    }

    // A session bus of the test's own that knows no services, so it cannot start a launcher.
    std::string startSessionBus(const fs::path& home) {
        auto config = home / "session.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << home.string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        base::ChildOptions options{.pipeStdin = false, .pipeStderr = false, .nullStderr = true};
        sessionBus_ = base::ChildProcess::start(
            {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, options);
        if (!sessionBus_) return {};
        return testing_support::firstOutputLine(*sessionBus_, 10s).value_or("");
    }

    // The program on this desktop with the accessibility bus as `bus` says, the clipboard
    // history on and its panel on Ctrl+Super+H.
    void startProgram(Bus bus) {
        fs::path home = scratch_.path;
        auto config = home / ".config" / base::kBundleIdentifier;
        fs::create_directories(config);
        fs::create_directories(home / ".cache" / "at-spi");
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        std::ofstream(config / "defaults.json") << R"({"tool.clipboard": true, "onboardingCompleted": true,
            "layouts": {"shortcuts": {"tool.clipboard": "ctrl+cmd+h"}}})";
        auto session = startSessionBus(home);
        ASSERT_FALSE(session.empty()) << "the private session bus did not start";
        auto environment = scratch_.environment();
        environment["DBUS_SESSION_BUS_ADDRESS"] = session;
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = session;  // no logind: nothing of the machine's
        environment["XDG_RUNTIME_DIR"] = (home / "run").string();
        environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        environment["AT_SPI_BUS_ADDRESS"] = std::nullopt;
        auto socket = home / ".cache" / "at-spi" / "bus";
        switch (bus) {
        case Bus::cannotBeStarted: break;
        case Bus::noSocket: environment["AT_SPI_BUS_ADDRESS"] = "unix:path=" + (home / "none").string(); break;
        case Bus::deadLaunchersSocket:
            // Its socket file and the address it wrote on the display stay behind.
            socketAt(socket, false);
            setDisplayBus("unix:path=" + socket.string());
            break;
        case Bus::silent:
            silent_ = socketAt(socket, true);
            ASSERT_GE(silent_, 0);
            environment["AT_SPI_BUS_ADDRESS"] = "unix:path=" + socket.string();
            break;
        }
        program_ = std::make_unique<testing_support::RunningProgram>(std::vector<std::string>{}, environment,
                                                                     /*simulated=*/false);
        ASSERT_TRUE(program_->waitForError("larkspin: started", 30s)) << program_->err();
    }

    std::optional<std::uint32_t> pidOf(xcb_window_t w) {
        auto* r = xcb_get_property_reply(
            x_.c, xcb_get_property(x_.c, 0, w, x_.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<std::uint32_t> out;
        if (r && xcb_get_property_value_length(r) == 4) out = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return out;
    }
    // The process of the active window.
    std::optional<std::uint32_t> frontPid() {
        auto active = x_.rootWords("_NET_ACTIVE_WINDOW");
        if (active.empty() || !active[0]) return std::nullopt;
        return pidOf(active[0]);
    }
    // Brings the first window of process `pid` to the front, as a click on it would.
    bool toFront(pid_t pid) {
        return within([&] {
            if (frontPid() == std::uint32_t(pid)) return true;
            for (auto w : x_.rootWords("_NET_CLIENT_LIST"))
                if (pidOf(w) == std::uint32_t(pid)) {
                    std::uint32_t data[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};
                    xcb_client_message_event_t e{};
                    e.response_type = XCB_CLIENT_MESSAGE;
                    e.format = 32;
                    e.window = w;
                    e.type = x_.atom("_NET_ACTIVE_WINDOW");
                    std::memcpy(e.data.data32, data, sizeof data);
                    xcb_send_event(x_.c, 0, x_.root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&e));
                    xcb_flush(x_.c);
                }
            std::this_thread::sleep_for(100ms);
            return false;
        });
    }

    fs::path historyFile() { return fs::path(scratch_.path) / ".local" / "share" / "Brisklet" / "clipboard-history.json"; }
    bool historyHolds(const std::string& text) {
        std::ifstream in(historyFile());
        auto doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_array()) return false;
        for (auto& entry : doc)
            if (entry.is_object() && entry.value("text", "") == text) return true;
        return false;
    }
    // Over the window of `pid` (the history records copies made over an application), copies
    // `text` from xclip, then something else, both recorded: `text` is the second row.
    void copySecondRow(const std::string& text, pid_t pid) {
        ASSERT_TRUE(toFront(pid)) << "the target never came to the front";
        for (auto& copy : {text, "other " + text}) {
            base::ChildOptions inputOnly{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
            auto xclip = base::ChildProcess::start({"xclip", "-selection", "clipboard", "-i"}, inputOnly);
            ASSERT_TRUE(xclip && xclip->writeStdin(copy));
            xclip->closeStdin();
            ASSERT_TRUE(xclip->wait(10s));
            ASSERT_TRUE(within([&] { return historyHolds(copy); })) << "never recorded: " << copy << "\n"
                                                                       << program_->err();
        }
    }
    // Over the window of `pid`: the panel by its shortcut, then Ctrl+2 pastes the second row.
    void pasteSecondRowInto(pid_t pid) {
        ASSERT_TRUE(toFront(pid)) << "the target never came to the front";
        keys_.chord({Keys::kControl, Keys::kSuper, 'h'});
        ASSERT_TRUE(within([&] { return frontPid() == std::uint32_t(program_->pid()); }))
            << "the clipboard panel never took the focus\n" << program_->err();
        keys_.chord({Keys::kControl, '2'});
    }

    test_support::X11Clients x_;
    Keys keys_{x_};
    testing_support::ScratchHome scratch_;
    std::unique_ptr<base::ChildProcess> trayer_, sessionBus_, xterm_, gtk_;
    std::unique_ptr<testing_support::RunningProgram> program_;
    int silent_ = -1;
    std::optional<std::string> displayBus_;
};

// Dictation's insertion answers no at once, so dictation copies the words, and the paste
// way presses no menu: neither asks libatspi about a bus it has not got, nor waits.
TEST_F(MissingAccessibilityBus, AnInsertionAndAMenuPressAnswerNoAtOnce) {
    auto session = startSessionBus(scratch_.path);
    ASSERT_FALSE(session.empty());
    base::ChildOptions options{.pipeStderr = false, .nullStderr = true};
    options.environment["NO_AT_BRIDGE"] = "1";
    auto client = fs::path(testing_support::testsSourcePath()) / "support/gtk-text-client.py";
    gtk_ = base::ChildProcess::start({"/usr/bin/python3", client.string()}, options);
    ASSERT_TRUE(gtk_);
    ASSERT_EQ(testing_support::firstOutputLine(*gtk_, 30s), std::optional<std::string>("READY"));
    ASSERT_TRUE(toFront(gtk_->pid()));

    base::ChildOptions child{.pipeStdin = false, .pipeStderr = false, .nullStderr = true};
    child.environment = {{"BRISKLET_NO_BUS_INSERTION", std::to_string(gtk_->pid())},
                         {"DBUS_SESSION_BUS_ADDRESS", session},
                         {"AT_SPI_BUS_ADDRESS", "unix:path=" + scratch_.path + "/none"}};
    std::string error;
    auto run = base::ChildProcess::start({program_invocation_name}, child, &error);
    ASSERT_TRUE(run) << error;
    std::string out, err;
    auto exit = run->collect(&out, &err, 90s);
    ASSERT_EQ(exit.code, 0) << out;
    EXPECT_NE(out.find("INSERTED no\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PRESSED no\n"), std::string::npos) << out;
    std::istringstream lines(out);
    int logged = 0;
    long ms = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("LOG ") && line.find("accessibility bus") != std::string::npos) ++logged;
        if (line.starts_with("MS ")) ms = std::stol(line.substr(3));
    }
    EXPECT_EQ(logged, 1) << out;
    EXPECT_GE(ms, 0) << out;
    EXPECT_LT(ms, 3000) << out;
}

class EachBus : public MissingAccessibilityBus, public ::testing::WithParamInterface<Bus> {};

TEST_P(EachBus, TheProgramStartsSaysSoOncePastesWithKeysAndQuits) {
    startProgram(GetParam());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(within([] { return dockedIn(windowTree(), "Brisklet", "trayer"); })) << "no icon in the tray";
    ASSERT_TRUE(program_->waitForError("dictated text is copied, not written into the field\n", 30s))
        << program_->err();

    // xterm pastes PRIMARY with Shift+Insert; its shell writes what it is given to a file.
    const std::string forXterm = "pasted into xterm";
    auto received = fs::path(scratch_.path) / "xterm-received";
    base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
    xterm_ = base::ChildProcess::start({"xterm", "-e", "sh", "-c",
                                        "stty raw -echo; head -c " + std::to_string(forXterm.size()) + " > \"$0\"",
                                        received.string()},
                                       quiet);
    ASSERT_TRUE(xterm_);
    copySecondRow(forXterm, xterm_->pid());
    if (HasFatalFailure()) return;
    pasteSecondRowInto(xterm_->pid());
    if (HasFatalFailure()) return;
    EXPECT_TRUE(within([&] {
        std::error_code ec;
        return fs::file_size(received, ec) >= forXterm.size() && !ec;
    })) << "xterm never received the paste\n" << program_->err();
    std::ifstream in(received);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), forXterm);

    // The GTK window stays off the accessibility bus: the paste keys reach its entry.
    const std::string forGtk = "pasted into gtk";
    base::ChildOptions options{.pipeStderr = false, .nullStderr = true};
    options.environment["NO_AT_BRIDGE"] = "1";
    auto client = fs::path(testing_support::testsSourcePath()) / "support/gtk-text-client.py";
    gtk_ = base::ChildProcess::start({"/usr/bin/python3", client.string()}, options);
    ASSERT_TRUE(gtk_);
    ASSERT_EQ(testing_support::firstOutputLine(*gtk_, 30s), std::optional<std::string>("READY"));
    copySecondRow(forGtk, gtk_->pid());
    if (HasFatalFailure()) return;
    pasteSecondRowInto(gtk_->pid());
    if (HasFatalFailure()) return;
    std::string entry;
    EXPECT_TRUE(within([&] {
        if (!gtk_->writeStdin("[\"report\"]\n")) return false;
        auto line = testing_support::firstOutputLine(*gtk_, 10s);
        auto report = line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
        entry = report.is_object() ? report.value("entry", "") : "";
        return entry == forGtk;
    })) << "the GTK entry holds \"" << entry << "\"\n" << program_->err();

    auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(program_->stop(SIGTERM, 20s), 0) << program_->err();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    int lines = 0;
    std::istringstream log(program_->err());
    for (std::string line; std::getline(log, line);) {
        std::string lower;
        for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("accessibility") != std::string::npos || lower.find("at-spi") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1) << program_->err();
}

INSTANTIATE_TEST_SUITE_P(, EachBus,
                         ::testing::Values(Bus::cannotBeStarted, Bus::noSocket, Bus::deadLaunchersSocket, Bus::silent),
                         [](const auto& info) {
                             switch (info.param) {
                             case Bus::cannotBeStarted: return "CannotBeStarted";
                             case Bus::noSocket: return "NoSocket";
                             case Bus::deadLaunchersSocket: return "DeadLaunchersSocket";
                             case Bus::silent: return "Silent";
                             }
                             return "";
                         });

}  // namespace missing_accessibility_bus
