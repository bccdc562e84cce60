// The palette's rows on the display: the result list's rows follow each keystroke and show the
// entry now at their place, badge and key caps included, and the selection follows the keys.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "palette/Notice.h"
#include "palette/ui/PaletteWindow.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"

namespace {

// Both helpers read the QListView's own model and selection model, so the tests see what the view
// holds and not what the controller reports.
struct PaletteWindowRows : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        testing_support::qtApp();
    }
    // The title, subtitle, badge and key caps of each row of the result list.
    static std::vector<std::string> rowTexts(QListView* list) {
        std::vector<std::string> out;
        auto* model = list->model();
        for (int i = 0; i < model->rowCount(); ++i) {
            auto row = model->index(i, 0);
            // A row becomes one string, such as "Left half | Arrange <Ctrl> <Alt> <Left>", so a
            // single comparison covers its texts, badge, caps and order.
            std::string text = row.data().toString().toStdString() + " | " +
                               row.data(palette::ui::kSubtitleRole).toString().toStdString();
            // An entry without a badge must yield an invalid variant here; a valid but empty one
            // would add " []" to the text.
            if (auto badge = row.data(palette::ui::kBadgeRole); badge.isValid())
                text += " [" + badge.toString().toStdString() + "]";
            // A missing value converts to an empty list, so a row without a shortcut needs no
            // check of its own.
            for (auto& cap : row.data(palette::ui::kKeyCapsRole).toStringList()) text += " <" + cap.toStdString() + ">";
            out.push_back(text);
        }
        return out;
    }
    static int selectedRow(QListView* list) {
        auto rows = list->selectionModel()->selectedIndexes();
        // -1 stands for no selection and also for several selected rows, so a test expecting a row
        // number fails in both cases.
        return rows.size() == 1 ? rows.front().row() : -1;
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
    auto* list = palette::ui::panelWindow(*view)->findChild<QListView*>();
    ASSERT_TRUE(list);
    // The blank query lists the entries in the order the callback returned them. "ctrl+opt+left"
    // turns into three caps, with "opt" shown as Alt.
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"Left half | Arrange <Ctrl> <Alt> <Left>",
                                                        "Keep awake indefinitely | Stay awake [Active]",
                                                        "Right half | Arrange"}));
    EXPECT_EQ(selectedRow(list), 0);
    controller.move(1);
    EXPECT_EQ(selectedRow(list), 1);

    // The awake entry moves from row 1 to row 0, and its badge must move with it.
    controller.setQuery("awake");
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts(list), std::vector<std::string>{"Keep awake indefinitely | Stay awake [Active]"});
    EXPECT_EQ(selectedRow(list), 0) << "a new query selects its first row";

    // "half" is the second word of two titles, which score alike and keep their catalogue order.
    // Row 0 changes back from the awake entry to "Left half", whose caps must return and whose row
    // must not keep the badge.
    controller.setQuery("half");
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts(list), (std::vector<std::string>{"Left half | Arrange <Ctrl> <Alt> <Left>", "Right half | Arrange"}));
    // Drawn rows: the selected one on its highlight, with its texts.
    QImage shot = list->viewport()->grab().toImage();
    // The colour comes from the list's own palette, so the check holds under whichever style or
    // theme is running. rgb() and QImage::pixel() both give an opaque value here, so they can be
    // compared directly.
    auto highlight = list->palette().color(QPalette::Highlight).rgb();
    int lit = 0;
    // Walks down the middle column of the image and counts exact matches. Pixels covered by text
    // or blended at an edge do not count, so the test asks for more than 20 and not for a full row
    // height.
    for (int y = 0; y < shot.height(); ++y) lit += shot.pixel(shot.width() / 2, y) == highlight;
    EXPECT_GT(lit, 20) << "the first row is drawn selected";

    controller.setQuery("nothing like this");
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowTexts(list).empty());
    // With no rows left there is no index to select, so the helper answers -1.
    EXPECT_EQ(selectedRow(list), -1);
    // Closes the panel while the view and the controller both still exist; at the end of the scope
    // the view is destroyed first.
    controller.panel().dismiss();
}

// The tile row shows while nothing is typed and takes no room while a query is typed.
TEST_F(PaletteWindowRows, TilesShowOnlyWhileTheQueryIsBlank) {
    testing_support::TestDesktop desk;
    palette::Notice notice{desk.scheduler, desk.sim.screens, nullptr};
    palette::Controller controller({.scheduler = desk.scheduler, .screens = desk.desktop.screens}, notice, [] {
        return std::vector<palette::Entry>{{.id = "snap.left", .title = "Left half"}};
    });
    controller.tiles = [] { return std::vector<palette::Tile>{{.title = "Awake 1h"}, {.title = "Clipboard"}}; };
    auto view = palette::ui::makePanelView(controller);
    controller.setView(view.get());
    controller.open();
    QCoreApplication::processEvents();
    auto* window = palette::ui::panelWindow(*view);
    auto* list = window->findChild<QListView*>();
    // These pointers are used again after each query below, so the panel has to hide and show the
    // same tile widgets and not build new ones.
    auto tiles = window->findChildren<QWidget*>(QStringLiteral("tile"));
    ASSERT_EQ(tiles.size(), 2);
    auto shownTiles = [&] {
        int shown = 0;
        // The visible region is empty for a hidden widget and also for one clipped away entirely,
        // so a tile squeezed out of sight does not count as shown.
        for (auto* t : tiles) shown += !t->visibleRegion().isEmpty();
        return shown;
    };
    EXPECT_EQ(shownTiles(), 2);
    // The list and the tiles may have different parents, so both are mapped to the window before
    // their heights are compared. This first position is the reference for the loop below.
    int listTop = list->mapTo(window, QPoint()).y();
    EXPECT_GT(listTop, tiles.front()->mapTo(window, QPoint(0, tiles.front()->height())).y()) << "the list starts below the tiles";

    // The order matters: "left" hides the tiles, the single space must bring them back, and "l"
    // must hide them a second time. The space also shows that blank means no visible characters,
    // not merely an empty string.
    for (const char* query : {"left", " ", "l"}) {
        controller.setQuery(query);
        QCoreApplication::processEvents();
        bool blank = std::string(query) == " ";
        EXPECT_EQ(shownTiles(), blank ? 2 : 0) << "query \"" << query << "\"";
        // A blank query must restore the exact starting position, while a typed one only has to
        // move the list up, by no fixed amount.
        int top = list->mapTo(window, QPoint()).y();
        if (blank)
            EXPECT_EQ(top, listTop) << "the list goes back below the tiles";
        else
            EXPECT_LT(top, listTop) << "the list takes the tiles' room";
    }
    controller.panel().dismiss();
}

}  // namespace
