// The "Window layouts" page on the real X11 desktop, clicked with injected pointer input.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/QtTestApp.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsRuntime.h"
#include "snapping/SnappingRuntime.h"
#include "snapping/ui/LayoutSettingsPage.h"

using snapping::ui::LayoutSettingsPage;

namespace {
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
}  // namespace

TEST(X11LayoutsPage, AClickOnRestoreGivesTheArrowKeysBack) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::qtApp();
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime runtime{{scheduler, defaults}};
    platform::sim::SimDesktop sim;
    snapping::SnappingRuntime snapping({.scheduler = scheduler,
                                        .windows = sim.windows,
                                        .apps = sim.apps,
                                        .screens = sim.screens,
                                        .queueMode = base::SerialQueue::Mode::Inline},
                                       runtime);
    runtime.preferences.setShortcut("left", "cmd+shift+left");
    runtime.preferences.setShortcut("ocr", "cmd+opt+o");
    settings::AppInfoCache appInfo(nullptr);

    LayoutSettingsPage page({runtime.preferences, snapping.layouts(), runtime.recorder, nullptr, nullptr, nullptr, appInfo});
    page.resize(580, 590);
    page.show();
    page.raise();
    page.activateWindow();
    page.select(LayoutSettingsPage::shortcuts);
    ASSERT_TRUE(waitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    auto* restore = page.form()->findChild<QPushButton*>("restoreShortcuts");
    ASSERT_TRUE(restore);
    page.findChild<QScrollArea*>()->ensureWidgetVisible(restore);
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    const QPoint at = restore->mapToGlobal(restore->rect().center());

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);

    EXPECT_TRUE(waitFor([&] { return runtime.preferences.shortcutText("left") == "cmd+opt+left"; }));
    EXPECT_EQ(runtime.preferences.shortcutText("ocr"), "cmd+opt+o") << "not a layout shortcut";
    EXPECT_EQ(runtime.preferences.shortcutText("dictate"), "cmd+shift+a");
    xcb_disconnect(c);
}

// The wheel turned over an edge picker the user never focused scrolls the page: the picker
// keeps its choice, and nothing is stored.
TEST(X11LayoutsPage, TheWheelOverAnUnfocusedPickerScrollsThePageAndChangesNothing) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::qtApp();
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime runtime{{scheduler, defaults}};
    platform::sim::SimDesktop sim;
    snapping::SnappingRuntime snapping({.scheduler = scheduler,
                                        .windows = sim.windows,
                                        .apps = sim.apps,
                                        .screens = sim.screens,
                                        .queueMode = base::SerialQueue::Mode::Inline},
                                       runtime);
    settings::AppInfoCache appInfo(nullptr);
    LayoutSettingsPage page({runtime.preferences, snapping.layouts(), runtime.recorder, nullptr, nullptr, nullptr, appInfo});
    page.resize(580, 420);
    page.show();
    page.raise();
    page.activateWindow();
    page.select(LayoutSettingsPage::dragging);
    ASSERT_TRUE(waitFor([&] { return page.windowHandle() && page.windowHandle()->isExposed(); }));
    auto* drag = page.findChild<QCheckBox*>("drag");
    ASSERT_TRUE(drag);
    if (!drag->isChecked()) drag->click();  // the edge pickers show while dragging to edges is on
    auto* bottom = page.findChild<QComboBox*>("Bottom");
    ASSERT_TRUE(waitFor([&] { return bottom && bottom->isVisible(); }));
    QScrollArea* scroll = nullptr;
    for (auto* area : page.findChildren<QScrollArea*>())
        if (area->isAncestorOf(bottom)) scroll = area;
    ASSERT_TRUE(scroll);
    // Laid out with the rows just shown, then brought into sight above the page's end, so
    // the page can still scroll down under the pointer.
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    scroll->ensureWidgetVisible(bottom, 0, scroll->viewport()->height() / 2);
    ASSERT_TRUE(waitFor([&] { return QApplication::widgetAt(bottom->mapToGlobal(bottom->rect().center())) == bottom; }))
        << "the picker is not under the pointer's place";
    const int choice = bottom->currentIndex();
    const auto stored = snapping.layouts().layouts().bottom;
    const auto document = defaults.document("layouts");
    const int scrolled = scroll->verticalScrollBar()->value();
    const QPoint at = bottom->mapToGlobal(bottom->rect().center());

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
    for (std::uint8_t button : {5, 5, 5, 4}) {  // down three notches, up one
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The page scrolls (or, at its end, stays); either way the picker changes nothing.
    waitFor([&] { return scroll->verticalScrollBar()->value() != scrolled; });
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(bottom->currentIndex(), choice);
    EXPECT_EQ(snapping.layouts().layouts().bottom, stored);
    EXPECT_EQ(defaults.document("layouts"), document);
    EXPECT_FALSE(bottom->hasFocus());
    xcb_disconnect(c);
}
