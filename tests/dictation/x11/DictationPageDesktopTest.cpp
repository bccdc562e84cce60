// The settings window's dictation page on the X11 test desktop, driven as a user drives it:
// the window opened from the tray menu, Ctrl+4 and the clicks injected through XTest, and the
// stored setting read back.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>
#include <cstdlib>
#include <functional>

#include "app/ui/TrayApp.h"
#include "settings/ui/Details.h"
#include "settings/ui/SettingsViews.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"

namespace {

// Sends a key and clicks through an X connection of its own, so each event passes through the
// server to Qt as a user's would. That input arrives in its own time, so after a step the test
// polls with dictationPageWaitsFor, which turns Qt's event loop for about five seconds at most.
// The order matters: the window must be exposed and active before the key, which goes to the
// focused window, and a widget must be visible before its centre is clicked. The stored defaults
// and the running program's state are then read for the result.
bool dictationPageWaitsFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met during the last turn of events still
    // counts; `done` must therefore bear being called again.
    return done();
}

struct PageInput {
    PageInput() : c(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    // The symbol table was allocated on this connection, so it goes first.
    ~PageInput() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    // Takes the first keycode bound to the keysym, or 0 when there is none. The library's array
    // belongs to the caller, and free accepts null.
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_keycode_t key = codes ? codes[0] : 0;
        std::free(codes);
        return key;
    }
    // Detail 0 makes the motion absolute in root coordinates; the button events carry no position
    // and land where the pointer then is.
    void click(QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        // xcb only queues requests; unflushed, they could sit in the buffer while the test waits
        // for their effect.
        xcb_flush(c);
    }
    // A key with Control held.
    void control(xcb_keysym_t sym) {
        const auto ctrl = code(0xffe3), key = code(sym);  // Control_L
        xcb_test_fake_input(c, XCB_KEY_PRESS, ctrl, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        // Control is released last, so the whole key stroke happens under it and no modifier stays
        // down for later clicks.
        xcb_test_fake_input(c, XCB_KEY_RELEASE, ctrl, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(c);
    }
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

// Searches depth first: an item, then its submenu, then the next sibling, so the first match in
// menu order wins.
const app::MenuItem* findMenuItem(const std::vector<app::MenuItem>& items, const std::string& title) {
    for (auto& i : items) {
        if (i.title == title) return &i;
        if (auto* inner = findMenuItem(i.items, title)) return inner;
    }
    return nullptr;
}

}  // namespace

// Ctrl+4 shows the page, a click on the switch turns dictation off in the stored settings
// and back on, and "Modes, files and history…" opens the voice window.
TEST(DictationPageDesktop, CtrlFourShowsThePageAndRealClicksChangeDictation) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    QApplication& app = testing_support::qtApp();
    (void)app;
    testing_support::TestDesktop desk;
    desk.defaults.setBoolean("onboardingCompleted", true);
    app::ui::TrayApp tray{desk.scheduler, desk.defaults, desk.desktop, {}, [] {}};
    auto& surfaces = tray.surfaces();
    auto* item = findMenuItem(surfaces.menu->build(), "Brisklet Settings…");
    ASSERT_TRUE(item);
    item->run();
    auto window = [&] { return surfaces.settings.window(); };
    ASSERT_TRUE(dictationPageWaitsFor([&] { return window() && window()->windowHandle() && window()->windowHandle()->isExposed(); }));
    window()->activateWindow();
    ASSERT_TRUE(dictationPageWaitsFor([&] { return window()->isActiveWindow(); })) << "the window manager gave no focus";
    // Were the page already showing, the wait after the key would pass without the key doing
    // anything.
    ASSERT_NE(window()->page(), "dictation");

    PageInput input;
    // For Latin-1 characters the keysym equals the character code, so '4' can be passed as it is.
    input.control('4');
    ASSERT_TRUE(dictationPageWaitsFor([&] { return window()->page() == "dictation"; }));
    QCheckBox* enabled = nullptr;
    ASSERT_TRUE(dictationPageWaitsFor([&] {
        enabled = window()->findChild<QCheckBox*>(QStringLiteral("DictationEnabled"));
        return enabled && enabled->isVisible();
    }));
    EXPECT_TRUE(enabled->isChecked());
    // The click goes to a screen position, so a switch scrolled out of the viewport would be
    // missed.
    if (auto* scroll = enabled->parentWidget() ? window()->findChild<QScrollArea*>() : nullptr)
        scroll->ensureWidgetVisible(enabled);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    input.click(enabled);
    EXPECT_TRUE(dictationPageWaitsFor([&] { return desk.defaults.boolean("dictationEnabled") == false; }));
    EXPECT_FALSE(tray.program().assembly().dictation.enabled());
    // The page is built again after the change: the new switch, clicked, turns it back on.
    QCheckBox* again = nullptr;
    ASSERT_TRUE(dictationPageWaitsFor([&] {
        // Looked up on each turn because the earlier pointer may belong to the replaced page;
        // asking for unchecked rejects a switch that does not show the change yet.
        again = window()->findChild<QCheckBox*>(QStringLiteral("DictationEnabled"));
        return again && again->isVisible() && !again->isChecked();
    }));
    input.click(again);
    EXPECT_TRUE(dictationPageWaitsFor([&] { return desk.defaults.boolean("dictationEnabled") == true; }));

    // "Modes, files and history…" opens the voice tools window.
    auto voiceWindowShown = [] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("Dictation and transcripts")) return true;
        return false;
    };
    ASSERT_FALSE(voiceWindowShown());
    QPushButton* modes = nullptr;
    ASSERT_TRUE(dictationPageWaitsFor([&] {
        // findChild matches the object name, so the button must carry this text as its name, not
        // only as its label.
        modes = window()->findChild<QPushButton*>(QStringLiteral("Modes, files and history…"));
        return modes && modes->isVisible();
    }));
    input.click(modes);
    EXPECT_TRUE(dictationPageWaitsFor(voiceWindowShown)) << "no voice window after the click";
}
