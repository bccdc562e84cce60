// The Qt drop preview: a click-through panel that shows where a drop puts the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>

#include "support/QtTestApp.h"
#include "snapping/ui/DropPreviewPanel.h"

namespace {

QWidget* previewWidget() {
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == "larkspinDropPreview") return w;
    return nullptr;
}

}  // namespace

TEST(DropPreviewPanel, ShowsClickThroughAtTheFrameAndHides) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (DISPLAY is not set)";
    testing_support::qtApp();

    auto panel = snapping::makeDropPreviewPanel();
    snapping::PreviewStyle style;
    style.color = "Green";
    style.fillAlpha = 0.4;
    panel->setStyle(style);
    panel->moveTo({0, 0, 10, 10});  // before the first show: nothing to move
    EXPECT_EQ(previewWidget(), nullptr);

    panel->appear({100, 120, 300, 200}, 0);
    QWidget* w = previewWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->geometry(), QRect(100, 120, 300, 200));
    EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));

    panel->disappear();
    EXPECT_FALSE(w->isVisible());
    panel->appear({0, 0, 50, 50}, 0);  // reused, not made again
    EXPECT_EQ(previewWidget(), w);
    panel->disappear();
}
