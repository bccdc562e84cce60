// The "Window layouts" page on the real X11 desktop, clicked with injected pointer input.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>
#include <cstdlib>
#include <functional>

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
