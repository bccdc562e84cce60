/*
 * Takes one indicator view through a flash, then listening, then hiding, and reads back its window
 * flags, text and geometry. Time moves only when the test advances the manual scheduler, so the
 * timed hide is checked without waiting.
 */
#include "dictation/ui/IndicatorView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/ManualScheduler.h"
#include "support/QtTestApp.h"

using namespace std::chrono_literals;

TEST(IndicatorView, FlashesForAMomentWithoutTakingFocusAndListeningOutlastsIt) {
    // Qt needs its application object before any widget is built, so this comes first.
    testing_support::qtApp();
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    dictation::ui::IndicatorView view(scheduler, defaults);
    auto flags = view.window()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);

    view.flash("Microphone unavailable");
    EXPECT_TRUE(view.visible());
    EXPECT_EQ(view.text(), "Microphone unavailable");
    scheduler.advance(1790ms);
    EXPECT_TRUE(view.visible());
    // The flash is still up at 1790 ms and gone at 1810 ms.
    scheduler.advance(20ms);
    EXPECT_FALSE(view.visible());

    // Listening right after a flash: the flash's hide no longer comes.
    view.flash("Copied: press Ctrl+V");
    scheduler.advance(1s);
    view.showListening(0);
    view.updateListening(65.2, 0.5f);
    view.setHint("one two");
    // This reaches 3 s after the second flash, well past the moment its hide was due.
    scheduler.advance(2s);
    EXPECT_TRUE(view.visible());
    // The 65.2 seconds passed above read as 1:05, followed by the hint.
    EXPECT_EQ(view.text(), "1:05 one two");

    // Bottom: the bottom edge 80 px above the visible bottom, centred across.
    auto* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    auto visible = screen->availableGeometry();
    auto frame = view.window()->geometry();
    EXPECT_EQ(frame.height(), 38);
    EXPECT_EQ(frame.y() + frame.height(), visible.y() + visible.height() - 80);
    EXPECT_NEAR(frame.center().x(), visible.center().x(), 1);
    view.hide();
    EXPECT_FALSE(view.visible());
}
