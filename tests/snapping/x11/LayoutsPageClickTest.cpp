// The "Window layouts" page on the real X11 desktop, clicked and scrolled with injected pointer
// input.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsRuntime.h"
#include "snapping/SnappingRuntime.h"
#include "snapping/ui/LayoutSettingsPage.h"
#include "support/QtTestApp.h"

using snapping::ui::LayoutSettingsPage;

namespace {

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The pointer of the display, moved and pressed as a user's mouse is.
class Pointer {
public:
    Pointer() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Pointer() { xcb_disconnect(c_); }
    bool ok() const { return !xcb_connection_has_error(c_); }
    void moveTo(QPoint at) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), std::int16_t(at.x()), std::int16_t(at.y()), 0);
    }
    // Presses and releases each button in turn (1 the left button, 4 and 5 the wheel's notches).
    void press(std::initializer_list<std::uint8_t> buttons) {
        for (auto button : buttons) {
            xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root(), 0, 0, 0);
            xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root(), 0, 0, 0);
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // in order, now
    }

private:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
    xcb_connection_t* c_;
};

class X11LayoutsPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        testing_support::qtApp();
        snapping = std::make_unique<snapping::SnappingRuntime>(snapping::SnappingNeeds{.scheduler = scheduler,
                                                                                       .windows = sim.windows,
                                                                                       .apps = sim.apps,
                                                                                       .screens = sim.screens,
                                                                                       .queueMode = base::SerialQueue::Mode::Inline},
                                                               runtime);
        ASSERT_TRUE(pointer.ok());
    }
    // The page as its window shows it, on one of its tabs.
    void show(QSize size, LayoutSettingsPage::Tab tab) {
        page = std::make_unique<LayoutSettingsPage>(snapping::ui::LayoutSettingsContext{
            runtime.preferences, snapping->layouts(), runtime.recorder, nullptr, nullptr, nullptr, appInfo});
        page->resize(size);
        page->show();
        page->raise();
        page->activateWindow();
        page->select(tab);
        ASSERT_TRUE(waitFor([&] { return page->windowHandle() && page->windowHandle()->isExposed(); }));
    }
    QScrollArea* scrollAreaOf(QWidget* w) {
        for (auto* area : page->findChildren<QScrollArea*>())
            if (area->isAncestorOf(w)) return area;
        return nullptr;
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime runtime{{scheduler, defaults}};
    platform::sim::SimDesktop sim;
    std::unique_ptr<snapping::SnappingRuntime> snapping;
    settings::AppInfoCache appInfo{nullptr};
    std::unique_ptr<LayoutSettingsPage> page;
    Pointer pointer;
};

TEST_F(X11LayoutsPage, AClickOnRestoreGivesTheArrowKeysBack) {
    runtime.preferences.setShortcut("left", "cmd+shift+left");
    runtime.preferences.setShortcut("ocr", "cmd+opt+o");
    show({580, 590}, LayoutSettingsPage::shortcuts);
    auto* restore = page->form()->findChild<QPushButton*>("restoreShortcuts");
    ASSERT_TRUE(restore);
    page->findChild<QScrollArea*>()->ensureWidgetVisible(restore);
    QApplication::processEvents(QEventLoop::AllEvents, 100);

    pointer.moveTo(restore->mapToGlobal(restore->rect().center()));
    pointer.press({1});

    EXPECT_TRUE(waitFor([&] { return runtime.preferences.shortcutText("left") == "cmd+opt+left"; }));
    EXPECT_EQ(runtime.preferences.shortcutText("ocr"), "cmd+opt+o") << "not a layout shortcut";
    EXPECT_EQ(runtime.preferences.shortcutText("dictate"), "cmd+shift+a");
}

// The wheel turned over an edge picker the user never focused scrolls the page: the picker
// keeps its choice, and nothing is stored.
TEST_F(X11LayoutsPage, TheWheelOverAnUnfocusedPickerScrollsThePageAndChangesNothing) {
    show({580, 420}, LayoutSettingsPage::dragging);
    auto* drag = page->findChild<QCheckBox*>("drag");
    ASSERT_TRUE(drag);
    if (!drag->isChecked()) drag->click();  // the edge pickers show while dragging to edges is on
    auto* bottom = page->findChild<QComboBox*>("Bottom");
    ASSERT_TRUE(waitFor([&] { return bottom && bottom->isVisible(); }));
    auto* scroll = scrollAreaOf(bottom);
    ASSERT_TRUE(scroll);
    // Laid out with the rows just shown, then brought into sight above the page's end, so
    // the page can still scroll down under the pointer.
    QApplication::processEvents(QEventLoop::AllEvents, 100);
    scroll->ensureWidgetVisible(bottom, 0, scroll->viewport()->height() / 2);
    ASSERT_TRUE(waitFor([&] { return QApplication::widgetAt(bottom->mapToGlobal(bottom->rect().center())) == bottom; }))
        << "the picker is not under the pointer's place";
    const int choice = bottom->currentIndex();
    const auto stored = snapping->layouts().layouts().bottom;
    const auto document = defaults.document("layouts");
    const int scrolled = scroll->verticalScrollBar()->value();

    pointer.moveTo(bottom->mapToGlobal(bottom->rect().center()));
    pointer.press({5, 5, 5, 4});  // down three notches, up one
    EXPECT_TRUE(waitFor([&] { return scroll->verticalScrollBar()->value() != scrolled; })) << "the page did not scroll";
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(bottom->currentIndex(), choice);
    EXPECT_EQ(snapping->layouts().layouts().bottom, stored);
    EXPECT_EQ(defaults.document("layouts"), document);
    EXPECT_FALSE(bottom->hasFocus());
}

}  // namespace
