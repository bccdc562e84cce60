// Quick Actions as a user reaches it: the running program on the X11 test desktop, its
// shortcut and text typed through XTest over another program's window.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "platform/linux/OpenDesktop.h"
#include "snapping/ScreenArea.h"
#include "snapping/TileGrid.h"
#include "support/BlackBox.h"
#include "support/MockSystemBus.h"
#include "support/X11Clients.h"

namespace {

using namespace std::chrono_literals;

// Polls `done` (the X server and the program answer on their own time) for up to `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Keys and clicks as XTest sends them, the way a keyboard and a mouse would.
class FakeInput {
public:
    explicit FakeInput(test_support::X11Clients& x) : x_(x), symbols_(xcb_key_symbols_alloc(x.c)) {}
    ~FakeInput() { xcb_key_symbols_free(symbols_); }

    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (auto k : keys) send(XCB_KEY_PRESS, code(k));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(XCB_KEY_RELEASE, code(*it));
    }
    // Printable ASCII; a character on the shifted level is typed with Shift.
    void type(const std::string& text) {
        for (char ch : text) {
            auto sym = static_cast<xcb_keysym_t>(static_cast<unsigned char>(ch));
            auto key = code(sym);
            bool shifted = xcb_key_symbols_get_keysym(symbols_, key, 0) != sym;
            if (shifted) send(XCB_KEY_PRESS, code(kShift));
            send(XCB_KEY_PRESS, key);
            send(XCB_KEY_RELEASE, key);
            if (shifted) send(XCB_KEY_RELEASE, code(kShift));
        }
    }
    void click(int x, int y) {
        xcb_test_fake_input(x_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root, std::int16_t(x), std::int16_t(y), 0);
        send(XCB_BUTTON_PRESS, 1);
        send(XCB_BUTTON_RELEASE, 1);
    }

    static constexpr xcb_keysym_t kSuper = 0xffeb, kAlt = 0xffe9, kShift = 0xffe1, kReturn = 0xff0d, kSpace = 0x20;

private:
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(x_.c, type, detail, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x_.c, xcb_get_input_focus(x_.c), nullptr));  // in order, now
        std::this_thread::sleep_for(5ms);  // a typist's pace, so each key reaches its window
    }

    test_support::X11Clients& x_;
    xcb_key_symbols_t* symbols_;
};

class PaletteDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
        // Keep Awake holds its lock through logind, mocked on a private system bus that must be
        // in place before anything here asks for the system bus.
        if (auto why = bus_.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(bus_.mock("logind")) << "the logind mock never came up";
        unsetenv("LARKSPIN_PLATFORM");
        std::string error;
        host_ = platform::openDesktop(&error);
        ASSERT_TRUE(host_) << error;
        desktop_ = host_->desktop();
        if (!desktop_.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        ASSERT_TRUE(x_.ok());
    }

    // The palette's window, while it is on screen.
    bool paletteShown() { return windowShown("Quick Actions"); }
    // A managed window of that title, while it is on screen.
    bool windowShown(const std::string& title) {
        for (auto w : x_.rootWords("_NET_CLIENT_LIST")) {
            auto* name = xcb_get_property_reply(
                x_.c, xcb_get_property(x_.c, 0, w, x_.atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
            bool match = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                              xcb_get_property_value_length(name)) == title;
            std::free(name);
            if (!match) continue;
            auto* attributes = xcb_get_window_attributes_reply(x_.c, xcb_get_window_attributes(x_.c, w), nullptr);
            bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable) return true;
        }
        return false;
    }
    std::string clipboardText() {
        auto run = base::runChild({"xclip", "-selection", "clipboard", "-o"}, {}, {}, 5s);
        return run.exit.code == 0 ? run.out : std::string();
    }

    // A JSON file the program writes; null while it is absent or half written.
    static nlohmann::json readJson(const std::filesystem::path& file) {
        std::ifstream in(file);
        if (!in) return nullptr;
        auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        return doc.is_discarded() ? nlohmann::json(nullptr) : doc;
    }

    testing_support::MockSystemBus bus_;
    std::unique_ptr<platform::DesktopHost> host_;
    platform::Desktop desktop_;
    test_support::X11Clients x_;
};

TEST_F(PaletteDesktop, TheShortcutOpensItAndTypedEntriesRunOnTheWindowInFront) {
    // Another program's window, in front when the palette opens.
    base::ChildOptions quiet;
    quiet.pipeStdin = false;
    auto editor = base::ChildProcess::start({"xev", "-geometry", "400x300+300+200", "-event", "structure"}, quiet);
    if (!editor) GTEST_SKIP() << "needs xev (x11-utils) for a window of another program";
    platform::WindowId id = 0;
    ASSERT_TRUE(eventually([&] {
        for (const auto& w : desktop_.windows->list())
            if (w.title == "Event Tester") id = w.id;
        return id != 0;
    })) << "the window manager never listed the editor's window";

    testing_support::ScratchHome home;
    auto config = std::filesystem::path(home.path) / ".config" / base::kBundleIdentifier;
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json") << R"({"tool.clipboard": true, "onboardingCompleted": true})";
    auto environment = home.environment();
    environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    testing_support::RunningProgram program({}, environment, /*simulated=*/false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    desktop_.windows->focus(id);

    FakeInput input(x_);
    auto openPalette = [&] {
        input.chord({FakeInput::kSuper, FakeInput::kAlt, FakeInput::kSpace});
        return eventually([&] { return paletteShown(); });
    };

    // "left half" and Return: the editor snaps once it has focus again.
    ASSERT_TRUE(openPalette()) << program.err();
    input.type("left half");
    input.chord({FakeInput::kReturn});
    const auto screens = snapping::screenAreas(*desktop_.screens);
    const auto tile = *snapping::TileGrid::tileRect(snapping::SnapAction::left,
                                                    snapping::ScreenArea::ordered(screens).front().visible, 0);
    EXPECT_TRUE(eventually([&] {
        auto frame = desktop_.windows->frame(id);
        return frame && snapping::within(*frame, tile, 2);
    })) << "the editor's frame is " << *desktop_.windows->frame(id) << ", the left half " << tile;
    EXPECT_FALSE(paletteShown());

    // A typed timer: a 45-minute Keep Awake session of the manual kind, as the program saves it.
    ASSERT_TRUE(openPalette());
    const auto typedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    input.type("awake 45");
    input.chord({FakeInput::kReturn});
    nlohmann::json session;
    EXPECT_TRUE(eventually([&] {
        auto defaults = readJson(config / "defaults.json");
        if (!defaults.is_object() || !defaults.contains("keepAwakeSavedSession")) return false;
        session = defaults["keepAwakeSavedSession"];
        return true;
    })) << "no Keep Awake session was saved\n" << program.err();
    if (session.is_object()) {
        EXPECT_EQ(session.value("source", ""), "Manual session") << session.dump();
        EXPECT_EQ(session.value("indefinite", true), false) << session.dump();
        auto until = session.value("untilEpoch", 0.0);
        EXPECT_GE(until, typedAt + 45 * 60 - 1) << session.dump();
        EXPECT_LE(until, typedAt + 45 * 60 + 30) << session.dump();
    }
    EXPECT_FALSE(paletteShown());

    // A calculation: its result is on the clipboard for any program to paste, and the
    // clipboard history records it as Brisklet's own.
    ASSERT_TRUE(openPalette());
    input.type("2+2");
    input.chord({FakeInput::kReturn});
    EXPECT_TRUE(eventually([&] { return clipboardText() == "4"; })) << "clipboard: " << clipboardText();
    const auto history = std::filesystem::path(home.path) / ".local" / "share" / "Brisklet" / "clipboard-history.json";
    EXPECT_TRUE(eventually([&] {
        auto records = readJson(history);
        if (!records.is_array()) return false;
        for (const auto& r : records)
            if (r.is_object() && r.value("text", "") == "4" && r.value("sourceBundleID", "") == base::kBundleIdentifier)
                return true;
        return false;
    })) << "history: " << readJson(history).dump();

    // A click on another window closes it and runs nothing.
    ASSERT_TRUE(openPalette());
    input.click(int(tile.x + 40), int(tile.y + tile.height - 40));
    EXPECT_TRUE(eventually([&] { return !paletteShown(); })) << "the palette stayed open after a click outside";

    // A click on the bare desktop, which takes no focus, closes it too.
    ASSERT_TRUE(openPalette()) << program.err();
    const auto area = snapping::ScreenArea::ordered(screens).front().visible;
    input.click(int(area.maxX() - 40), int(area.maxY() - 40));
    EXPECT_TRUE(eventually([&] { return !paletteShown(); })) << "the palette stayed open after a click on the desktop";

    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
}

// Setup unfinished (its window kept back at launch): the shortcut brings the setup window,
// and the palette does not open.
TEST_F(PaletteDesktop, DuringSetupTheShortcutShowsTheSetupWindowInstead) {
    testing_support::ScratchHome home;
    auto config = std::filesystem::path(home.path) / ".config" / base::kBundleIdentifier;
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json") << R"({"onboardingCompleted": false})";
    auto environment = home.environment();
    environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
    environment["LARKSPIN_SKIP_ONBOARDING"] = "1";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    testing_support::RunningProgram program({}, environment, /*simulated=*/false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    ASSERT_FALSE(windowShown("Welcome to Brisklet")) << "the setup window was to stay back at launch";

    FakeInput input(x_);
    input.chord({FakeInput::kSuper, FakeInput::kAlt, FakeInput::kSpace});
    EXPECT_TRUE(eventually([&] { return windowShown("Welcome to Brisklet"); }, 10s)) << program.err();
    EXPECT_FALSE(paletteShown());
    // Asked again while it shows: still no palette.
    input.chord({FakeInput::kSuper, FakeInput::kAlt, FakeInput::kSpace});
    EXPECT_TRUE(eventually([&] { return windowShown("Welcome to Brisklet"); }));
    EXPECT_FALSE(paletteShown());
    EXPECT_EQ(program.stop(SIGTERM), 0);
}

}  // namespace
