// The Qt views show what their models say. They need a display.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cstdlib>

#include "Rig.h"
#include "switcher/ui/CellViews.h"
#include "switcher/ui/QuitGuardExclusionSettings.h"
#include "switcher/ui/SwitcherViews.h"
#include "settings/ui/AppExclusionPicker.h"
#include "support/QtTestApp.h"
#include <QGroupBox>

namespace switcher_tests {
namespace {

using switcher::ui::RowView;
using switcher::ui::ThumbnailCell;

void application() { testing_support::qtApp(); }

// GTEST_SKIP returns from SetUp, so without DISPLAY the Qt application is not created and the test
// body does not run.
struct SwitcherViews : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        application();
    }
};

// Leaves out labels that carry only a picture, such as a cell's icon. The order is that of
// findChildren, not of the screen, which is why the title is lines[0] in a ThumbnailCell but
// lines[1] in a RowView. The pointers belong to the widget passed in and end with it.
std::vector<QLabel*> texts(QWidget* w) {
    std::vector<QLabel*> out;
    for (auto* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out.push_back(l);
    return out;
}

TEST_F(SwitcherViews, ThumbnailCellLayout) {
    switcher::WindowLabel label{"A rather long window title that cannot fit on one line of the cell", "Mail", "", "Minimized"};
    ThumbnailCell cell(label, {208, 160}, nullptr);
    // The numbers follow from the 208 x 160 cell: a 9 point margin on both sides leaves 208 - 18 =
    // 190 for the preview. The icon ends at 9 + 25 = 34, the text starts 6 further at 40, and its
    // 158 points end at 198, inside the cell.
    EXPECT_EQ(cell.preview()->geometry(), QRect(9, 9, 190, 104));
    EXPECT_EQ(cell.icon()->geometry(), QRect(9, 124, 25, 25));
    auto lines = texts(&cell);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0]->text().endsWith(QChar(0x2026))) << "cut with an ellipsis";
    EXPECT_EQ(lines[0]->x(), 40);
    EXPECT_EQ(lines[0]->width(), 158);
    EXPECT_LT(lines[0]->y(), lines[1]->y()) << "the title above the detail";
    EXPECT_EQ(lines[1]->text(), "Mail (Minimized)");

    // At 440 pixels the picture is more than twice as wide as the preview, so the width check
    // below fails unless setPreview scales it down.
    QImage picture(440, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    cell.setPreview(picture);
    EXPECT_FALSE(cell.preview()->pixmap().isNull());
    EXPECT_LE(cell.preview()->pixmap().width(), 190);

    // The application's name differs from the title only in case, and that counts as the same
    // name: repeating it as a detail would tell the user nothing.
    ThumbnailCell plain({"Notes", "notes", "", std::nullopt}, {208, 160}, nullptr);
    ASSERT_EQ(texts(&plain).size(), 1u) << "no detail: one line";
    EXPECT_EQ(plain.accessibleName(), "Notes");
}

TEST_F(SwitcherViews, CellsDrawTheIconTheDesktopGave) {
    switcher::WindowLabel label{"Notes", "Notes", "no.such.icon", std::nullopt};
    // The icon name leads to no icon, so green in a cell can only come from this image. Its pixels
    // are 32-bit ARGB, the layout QImage::pixel answers in, so 0xFF00FF00 (opaque green) compares
    // directly.
    label.icon = std::make_shared<const platform::Image>(platform::Image{64, 64, std::vector<std::uint32_t>(64 * 64, 0xFF00FF00)});
    // Samples the middle pixel, which keeps its colour whatever size the icon was scaled to;
    // pixels at the edge may be blended by the scaling.
    auto centre = [](const QPixmap& p) { return p.toImage().pixel(p.width() / 2, p.height() / 2); };
    RowView row(label, {604, 36});
    ThumbnailCell cell(label, {208, 160}, nullptr);
    auto icons = row.findChildren<QLabel*>();
    // The row is searched for the first label with a picture, while the thumbnail cell is asked
    // through icon() and preview().
    auto drawn = std::ranges::find_if(icons, [](QLabel* l) { return !l->pixmap().isNull(); });
    ASSERT_NE(drawn, icons.end());
    EXPECT_EQ(centre((*drawn)->pixmap()), 0xFF00FF00u);
    EXPECT_EQ(centre(cell.icon()->pixmap()), 0xFF00FF00u);
    EXPECT_EQ(centre(cell.preview()->pixmap()), 0xFF00FF00u) << "a window without a picture shows its icon";
}

TEST_F(SwitcherViews, RowViewLayout) {
    // The row is 604 wide. The detail column ends 14 points before the right edge, so it starts at
    // 604 - 180 - 14 = 410; the title starts at 42.
    RowView row({"Inbox", "Mail", "", "Hidden"}, {604, 36});
    auto lines = texts(&row);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text(), "Mail (Hidden)");
    EXPECT_EQ(lines[0]->width(), 180) << "the detail column is at most 180 points";
    EXPECT_EQ(lines[0]->x(), 604 - 180 - 14);
    EXPECT_EQ(lines[1]->x(), 42);
    EXPECT_EQ(row.accessibleName(), "Inbox, Mail (Hidden)");
}

TEST_F(SwitcherViews, PanelFollowsItsModel) {
    Rig r;
    // The rig's screens are replaced by one of known size, because the panel's expected geometry
    // is worked out from it.
    r.world().screens.clear();
    r.world().addScreen({0, 0, 1440, 900}, {0, 0, 1440, 900});
    // Declared after the rig, so the view is destroyed before the panel it follows.
    auto view = switcher::ui::makePanelView(r.panel);
    std::vector<switcher::WindowItem> items;
    for (int i = 0; i < 3; ++i)
        items.push_back({{10, static_cast<WindowId>(100 + i)}, {10, "a", "Alpha"}, "W" + std::to_string(i), false, false,
                         static_cast<WindowId>(100 + i), false, false});
    r.panel.show(items, 1);
    // The panel's window is found by its object name among the top-level widgets. The cast in the
    // last return is needed: a bare nullptr would give the lambda two different return types, and
    // it would not compile.
    auto* window = [] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "switcherPanel") return w;
        return static_cast<QWidget*>(nullptr);
    }();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // List view with its footer: 20 + 3 x 36 + 16 high, centred.
    EXPECT_EQ(window->geometry(), QRect(400, 378, 640, 144));
    auto cells = window->findChildren<switcher::ui::CellView*>();
    ASSERT_EQ(cells.size(), 3);
    int selected = 0;
    // Adds up booleans, so 1 means exactly one cell is selected; which one is not checked here.
    for (auto* c : cells) selected += c->isSelected();
    EXPECT_EQ(selected, 1);

    int clicked = -1;
    r.panel.onClick = [&](int i) { clicked = i; };
    // Calls the cell's own click handler and expects the index of that cell at the model's
    // onClick. The start value -1 is no valid index, so a call that does not arrive is noticed.
    cells[2]->onClick();
    EXPECT_EQ(clicked, 2);

    r.panel.hide();
    EXPECT_FALSE(window->isVisible());
    // Hiding must remove the cells at once, not only make them invisible: no event loop runs
    // between hide() and this check.
    EXPECT_TRUE(window->findChildren<switcher::ui::CellView*>().isEmpty());
}

// With many windows the panel makes the cells in sight, and the others as the selection
// scrolls to them.
TEST_F(SwitcherViews, PanelMakesTheCellsInSight) {
    Rig r;
    r.world().screens.clear();
    r.world().addScreen({0, 0, 1440, 900}, {0, 0, 1440, 900});
    auto view = switcher::ui::makePanelView(r.panel);
    std::vector<switcher::WindowItem> items;
    for (int i = 0; i < 150; ++i)
        items.push_back({{10, static_cast<WindowId>(100 + i)}, {10, "a", "Alpha"}, "W" + std::to_string(i), false, false,
                         static_cast<WindowId>(100 + i), false, false});
    r.panel.show(items, 1);
    auto* window = [] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == "switcherPanel") return w;
        return static_cast<QWidget*>(nullptr);
    }();
    ASSERT_NE(window, nullptr);
    auto made = window->findChildren<switcher::ui::CellView*>().size();
    // Counts the 36 point rows needed to fill the visible height, a partly visible one included. A
    // height of 400 would give 400 / 36 = 11.1, so 12 rows, and 12 or 13 cells would pass.
    auto rows = static_cast<long long>(std::ceil(r.panel.content().geometry.scrollHeight / 36.0));
    EXPECT_GE(made, rows);
    EXPECT_LE(made, rows + 1);

    r.panel.select(149, true);
    auto cells = window->findChildren<switcher::ui::CellView*>();
    // The cell is looked up by name, since its place among the children says nothing about its
    // row. The prefix is unique because the titles run from W0 to W149.
    auto last = std::ranges::find_if(cells, [](auto* c) { return c->accessibleName().startsWith("W149"); });
    ASSERT_NE(last, cells.end());
    EXPECT_TRUE((*last)->isSelected());
    // Scrolling to the end must not have made a cell for every window.
    EXPECT_LT(cells.size(), 150);
    r.panel.hide();
}

TEST_F(SwitcherViews, CapsuleIsAtLeast180By36) {
    Rig r;
    auto view = switcher::ui::makeCapsuleView();
    auto size = view->fittingSize("Hold Super+Q to quit TextEdit", "hand.raised.fill");
    EXPECT_GT(size.width, 0);
    // The view is set before show(), so the frame can be measured from it. "x" needs far less than
    // the minimum, so the frame must be exactly 180 x 36.
    r.quitGuard.hud().setView(view.get());
    r.quitGuard.hud().show("x", "hand.raised.fill", std::nullopt);
    EXPECT_EQ(r.quitGuard.hud().frame().width, 180);
    EXPECT_EQ(r.quitGuard.hud().frame().height, 36);
    auto wide = view->fittingSize(std::string(80, 'W'), "hand.raised.fill");
    r.quitGuard.hud().show(std::string(80, 'W'), "hand.raised.fill", std::nullopt);
    // Beyond the minimum the frame takes the view's fitting width, rounded up to a whole point so
    // that the text is not cut.
    EXPECT_EQ(r.quitGuard.hud().frame().width, std::ceil(wide.width));
    r.quitGuard.hud().hide();
    // The HUD holds a plain pointer, and the view is destroyed before the rig because it is
    // declared later. Clearing the pointer keeps the HUD from being left with a dead view.
    r.quitGuard.hud().setView(nullptr);
}

// The capsule's hand is painted in the accent colour beside the message, as big as its text:
// no glyph a font may lack.
TEST_F(SwitcherViews, CapsuleHandIsPaintedInTheAccentColour) {
    Rig r;
    auto view = switcher::ui::makeCapsuleView();
    r.quitGuard.hud().setView(view.get());
    r.quitGuard.hud().show("Hold Super+Q to quit XTerm", "hand.raised.fill", std::nullopt);
    QWidget* symbol = nullptr;
    QLabel* message = nullptr;
    // The symbol identifies the capsule among the top-level widgets, and the message label is then
    // taken from the same window.
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* found = w->findChild<QWidget*>("quitGuardSymbol")) {
            symbol = found;
            message = w->findChild<QLabel*>();
        }
    ASSERT_NE(symbol, nullptr) << "no painted symbol in the capsule";
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Hold Super+Q to quit XTerm");
    EXPECT_TRUE(symbol->isVisible());
    EXPECT_GE(symbol->height(), QFontMetrics(message->font()).height() - 2);
    auto image = symbol->grab().toImage();
    auto accent = symbol->palette().color(QPalette::Highlight);
    // Counts nearly opaque pixels whose red, green and blue each lie within 12 of the accent
    // colour, so blended edges mostly drop out. The limit is a share of the grabbed image: 20 x 20
    // pixels would need 400 x 30 / 100 = 120.
    int filled = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - accent.red()) < 12 && std::abs(c.green() - accent.green()) < 12 &&
                std::abs(c.blue() - accent.blue()) < 12 && c.alpha() > 200)
                ++filled;
        }
    // A filled hand covers much of its square; an outlined box glyph would not.
    EXPECT_GE(filled, image.width() * image.height() * 30 / 100) << filled << " accent pixels";
    r.quitGuard.hud().hide();
    r.quitGuard.hud().setView(nullptr);
}

TEST_F(SwitcherViews, ExclusionsPageEditsTheGuardsList) {
    Rig r;
    settings::AppInfoCache info(nullptr);
    std::unique_ptr<QWidget> page(
        switcher::ui::makeQuitGuardExclusionSettings(r.quitGuard, r.sim.apps, &r.sim.installedApps, info));
    auto* section = page->findChild<QGroupBox*>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->title(), "Excluded apps");
    auto* picker = page->findChild<settings::ui::AppExclusionPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->model().texts().title, "Allow immediate Super+Q in apps");
    int changes = 0;
    // Hooked up just before the add, so changes made while the page was built are not counted.
    r.quitGuard.onChange = [&] { ++changes; };
    picker->model().add("org.example.Editor");
    // The identifier was added in mixed case and is asked for in capitals: the guard's comparison
    // ignores case.
    EXPECT_TRUE(r.quitGuard.isExcluded(std::string("ORG.EXAMPLE.EDITOR")));
    EXPECT_GE(changes, 1);
}

}  // namespace
}  // namespace switcher_tests
