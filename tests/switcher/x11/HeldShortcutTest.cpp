// A shortcut another X client grabbed first, from the grab to the settings field and the log.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "keyboard/KeyboardHub.h"
#include "platform/linux/X11KeyboardTap.h"
#include "settings/SettingsRuntime.h"
#include "settings/ShortcutField.h"
#include "support/QtTestApp.h"

namespace {

// Another program on the display: its own connection.
struct OtherProgram {
    OtherProgram() : c(xcb_connect(nullptr, nullptr)), root(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {}
    ~OtherProgram() { xcb_disconnect(c); }
    xcb_connection_t* c;
    xcb_window_t root;
};

}  // namespace

// The whole way from the grab to the settings: another X client grabs Super+Alt+Left first,
// then the program binds it; the shortcut's field and the log say who has it.
TEST(X11HeldShortcut, AGrabOfAnotherProgramIsNamedInTheFieldAndLoggedOnce) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
    testing_support::qtApp();
    OtherProgram other;
    auto* symbols = xcb_key_symbols_alloc(other.c);
    auto* codes = xcb_key_symbols_get_keycode(symbols, 0xff51);  // Left
    std::uint8_t left = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    constexpr std::uint16_t superAlt = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;
    xcb_grab_key(other.c, 1, other.root, superAlt, left, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::free(xcb_get_input_focus_reply(other.c, xcb_get_input_focus(other.c), nullptr));

    std::vector<std::string> logged;
    base::setLogSink([&](const std::string& line) {
        if (line.find("held by another program") != std::string::npos) logged.push_back(line);
    });
    std::string problem;
    auto session = platform::linux_desktop::XcbSession::open(&problem);
    ASSERT_TRUE(session) << problem;
    platform::linux_desktop::X11KeyboardTap tap(session);
    struct Trusted final : platform::Trust {
        bool isTrusted() const override { return true; }
        bool assistiveTechnologyActive() const override { return false; }
    } trust;
    keyboard::KeyboardHub hub(&tap, &trust);
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings{{scheduler, defaults, &hub}};
    // The left half as snapping adds it: bound to Super+Alt+Left by default.
    settings.catalogue.add({.id = "left", .title = "Left half", .defaultShortcut = "cmd+opt+left"});
    settings::ShortcutFieldModel leftHalf(settings.preferences, "left"), rightHalf(settings.preferences, "right");
    hub.start();
    if (!hub.hasTap()) GTEST_SKIP() << "the X server has no XInput2";
    EXPECT_EQ(leftHalf.message(), "Super+Alt+Left is held by another program");
    EXPECT_FALSE(rightHalf.message()) << "Super+Alt+Right is ours";
    hub.setRecordingShortcut(true);
    hub.setRecordingShortcut(false);
    EXPECT_EQ(logged, (std::vector<std::string>{"larkspin: keyboard: Super+Alt+Left is held by another program"}));

    // The other program lets go: the next grab is ours and the field says nothing more.
    xcb_ungrab_key(other.c, left, other.root, superAlt);
    std::free(xcb_get_input_focus_reply(other.c, xcb_get_input_focus(other.c), nullptr));
    settings.preferences.setShortcut("left", "ctrl+opt+left");
    settings.preferences.setShortcut("left", "opt+cmd+left");
    EXPECT_FALSE(leftHalf.message());
    hub.stop();
    base::setLogSink(nullptr);
}

