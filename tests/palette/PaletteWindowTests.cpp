// The palette's rows on the display: a row in sight keeps its widgets between keystrokes and
// shows the entry now at its place, badge and key caps included.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QWidget>

#include "palette/Notice.h"
#include "palette/ui/PaletteWindow.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"

namespace {

struct PaletteWindowRows : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        testing_support::qtApp();
    }
    // The title, subtitle, badge and visible key caps of each row that has its widgets.
    static std::vector<std::string> rowTexts(QListWidget* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) {
            auto* row = list->itemWidget(list->item(i));
            if (!row) continue;
            std::string text = row->findChild<QLabel*>("title")->text().toStdString() + " | " +
                               row->findChild<QLabel*>("subtitle")->text().toStdString();
            if (auto* badge = row->findChild<QLabel*>("badge"); badge && !badge->isHidden())
                text += " [" + badge->text().toStdString() + "]";
            for (auto* cap : row->findChildren<QLabel*>("keyCap"))
                if (!cap->isHidden()) text += " <" + cap->text().toStdString() + ">";
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(PaletteWindowRows, ARowInSightShowsTheEntryNowAtItsPlace) {
    testing_support::TestDesktop desk;
    palette::Notice notice{desk.scheduler, desk.sim.screens, nullptr};
    palette::Controller controller({.scheduler = desk.scheduler, .screens = desk.desktop.screens}, notice, [] {
        return std::vector<palette::Entry>{
            {.id = "snap.left", .title = "Left half", .subtitle = "Arrange", .shortcut = "ctrl+opt+left"},
            {.id = "awake.0", .title = "Keep awake indefinitely", .subtitle = "Stay awake", .badge = "Active"},
            {.id = "snap.right", .title = "Right half", .subtitle = "Arrange"},
        };
    });
    auto view = palette::ui::makePanelView(controller);
    controller.setView(view.get());
    controller.open();
    QCoreApplication::processEvents();
    auto* list = palette::ui::panelWindow(*view)->findChild<QListWidget*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"Left half | Arrange <Ctrl> <Alt> <Left>",
                                                        "Keep awake indefinitely | Stay awake [Active]",
                                                        "Right half | Arrange"}));
    auto* firstRow = list->itemWidget(list->item(0));

    controller.setQuery("awake");
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts(list), std::vector<std::string>{"Keep awake indefinitely | Stay awake [Active]"});
    EXPECT_EQ(list->itemWidget(list->item(0)), firstRow);

    controller.setQuery("half");
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"Left half | Arrange <Ctrl> <Alt> <Left>", "Right half | Arrange"}));
    controller.panel().dismiss();
}

}  // namespace
