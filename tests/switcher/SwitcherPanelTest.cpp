// The panel's model: geometry from the layout rules, texts, selection, hover and thumbnails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Rig.h"

namespace switcher_tests {
namespace {

using switcher::panelGeometry;
using switcher::SwitcherPanel;
using switcher::WindowItem;
using switcher::WindowLabel;

// The application's second field is "b." plus the pid, so pid 10 gives "b.10", the key the icon
// test looks applications up by. All flags start false; a test sets those it needs.
WindowItem item(Pid pid, WindowId id, std::string title, std::string app = "App") {
    return {{pid, id}, {pid, "b." + std::to_string(pid), std::move(app)}, std::move(title), false, false, id, false, false};
}

TEST(PanelGeometry, FromTheLayoutRules) {
    base::Rect wide{0, 0, 1440, 900};
    // A grid cell is 208 by 160 and the panel adds 16 each way, so one entry gives 224 by 176. It
    // is centred: (1440 - 224) / 2 = 608 and (900 - 176) / 2 = 362.
    auto one = panelGeometry(1, wide, true, false);
    EXPECT_EQ(one.columns, 1);
    EXPECT_FALSE(one.footerShown);
    EXPECT_EQ(one.frame.width, 224);
    EXPECT_EQ(one.frame.height, 176);
    EXPECT_EQ(one.frame.x, 608);
    EXPECT_EQ(one.frame.y, 362);

    // Two cells make 2 * 208 + 16 = 432, and the footer adds 20 to the height. Inside the footer
    // 14 stay free at each end; the hints take 245 and the badge the remaining 159.
    auto two = panelGeometry(2, wide, true, false);
    EXPECT_EQ(two.columns, 2);
    EXPECT_EQ(two.frame.width, 432);
    EXPECT_TRUE(two.footerShown);
    EXPECT_TRUE(two.hintsVisible);
    EXPECT_EQ(two.hintsFrame.width, 245);
    EXPECT_EQ(two.badgeFrame.x, 14 + 245);
    EXPECT_EQ(two.badgeFrame.width, 432 - 28 - 245);
    EXPECT_EQ(two.frame.height, 20 + 160 + 16);

    EXPECT_EQ(panelGeometry(3, {0, 0, 1600, 900}, true, false).columns, 3) << "never more columns than entries";
    // Six cells make a panel of 1264. A seventh would need 1472, which is less than 1600 and still
    // refused, so the panel keeps clear of the screen's edges.
    EXPECT_EQ(panelGeometry(20, {0, 0, 1600, 900}, true, false).columns, 6);
    // Not even one cell fits into 200, but the count stops at one column instead of reaching zero.
    EXPECT_EQ(panelGeometry(5, {0, 0, 200, 900}, true, false).columns, 1);

    // A list row is narrower here than usual for a panel: 204 + 16 = 220. With so little width the
    // footer is left out even though there are three entries.
    auto narrowList = panelGeometry(3, {0, 0, 300, 900}, false, false);
    EXPECT_EQ(narrowList.cellWidth, 204);
    EXPECT_EQ(narrowList.frame.width, 220);
    EXPECT_FALSE(narrowList.footerShown);
    EXPECT_EQ(narrowList.cellHeight, 36);

    // 40 rows of 36 need 1440, but only 640 of the screen's 800 are used and the rest scrolls. Row
    // 30 starts at 1080, beyond those 640: cell frames are positions in the scrolled content, not
    // on the panel.
    auto tall = panelGeometry(40, {0, 0, 1440, 800}, false, false);
    EXPECT_EQ(tall.contentHeight, 1440);
    EXPECT_EQ(tall.scrollHeight, 640);
    EXPECT_TRUE(tall.footerShown);
    EXPECT_EQ(tall.cellFrame(30).y, 30 * 36);

    // The permission note forces a footer at the same 220 width that had none above. The hints
    // give way, and the badge gets the whole 220 - 28 = 192.
    auto permission = panelGeometry(2, {0, 0, 300, 900}, false, true);
    EXPECT_TRUE(permission.footerShown);
    EXPECT_FALSE(permission.hintsVisible);
    EXPECT_EQ(permission.badgeFrame.x, 14);
    EXPECT_EQ(permission.badgeFrame.width, 220 - 28);
}

TEST(PanelGeometry, CellFramesAreLaidOutRowByRow) {
    // Four columns would need 4 * 208 + 16 = 848, more than the screen's 800, so there are three.
    // Entry 4 is then row 1, column 1, and seven entries need a third row for the last one.
    auto g = panelGeometry(7, {0, 0, 800, 900}, true, false);
    ASSERT_EQ(g.columns, 3);
    EXPECT_EQ(g.cellFrame(4).x, 8 + 208);
    EXPECT_EQ(g.cellFrame(4).y, 160);
    EXPECT_EQ(g.rows, 3);
}

TEST(PanelScreen, ScreenUnderThePointer) {
    std::vector<base::Rect> screens{{0, 0, 1000, 800}, {1000, 0, 1000, 600}};
    EXPECT_EQ(SwitcherPanel::screenIndex({1000, 100}, screens), 0u) << "edges count as inside; the first wins";
    EXPECT_EQ(SwitcherPanel::screenIndex({1500, 100}, screens), 1u);
    // This point is on neither screen: it lies 100 below the second and 500 to the right of the
    // first.
    EXPECT_EQ(SwitcherPanel::screenIndex({1500, 700}, screens), 1u) << "the nearest";
    EXPECT_EQ(SwitcherPanel::screenIndex({1000, 900}, screens), 0u) << "a tie goes to the first";
    EXPECT_EQ(SwitcherPanel::screenIndex({-50, -50}, {{0, 0, 10, 10}}), 0u);
    // Without screens there is no index to give, and callers must handle the empty result; 0 would
    // point past the end of the list.
    EXPECT_EQ(SwitcherPanel::screenIndex({0, 0}, {}), std::nullopt);
}

TEST(WindowLabels, TitleDetailAndState) {
    struct Case { std::string title, name; std::optional<std::string> state; std::string displayTitle, detail; };
    // A blank title falls back to the application's name, and a blank name to "Untitled". The
    // detail repeats the name only if the title differs from it, ignoring case. A state follows
    // the name in parentheses, or stands alone when the name is left out.
    for (auto c : std::initializer_list<Case>{
             {"Notes", "notes", std::nullopt, "Notes", ""},
             {"Notes", "NOTES", "Hidden", "Notes", "Hidden"},
             {"", "Mail", "Minimized", "Mail", "Minimized"},
             {"Inbox", "Mail", "Other desktop", "Inbox", "Mail (Other desktop)"},
             {"Inbox", "Mail", std::nullopt, "Inbox", "Mail"},
             {"  ", " ", std::nullopt, "Untitled", ""},
             {"", "", "No windows", "Untitled", "No windows"}}) {
        WindowLabel l{c.title, c.name, "", c.state};
        EXPECT_EQ(l.displayTitle(), c.displayTitle) << c.title << "/" << c.name;
        EXPECT_EQ(l.detail(), c.detail) << c.title << "/" << c.name;
    }
    // Both flags are set on purpose, so that only the order of the checks can decide the state.
    auto windowless = item(1, 0, "A");
    windowless.isWindowless = true;
    windowless.minimized = true;
    EXPECT_EQ(WindowLabel::of(windowless).state, "No windows") << "the first match wins";
}

// A rig with exactly one screen of known size, because the expected geometry depends on it. Item i
// has pid 10 + i and window id 100 + i. The items exist only as list entries: a test that wants
// pictures adds windows with the same ids to the simulated world.
struct Shown : Rig {
    std::vector<WindowItem> items;
    Shown(int count = 4) {
        world().screens.clear();
        world().addScreen({0, 0, 1440, 900}, {0, 0, 1440, 900});
        for (int i = 0; i < count; ++i) items.push_back(item(10 + i, 100 + i, "W" + std::to_string(i)));
    }
};

TEST(SwitcherPanelModel, ShowClampsTheSelectionAndCountsFromOne) {
    Shown s;
    // show() pulls a wrong index to the nearest end, 99 to 3 and -5 to 0, whereas select() leaves
    // the selection as it was.
    s.panel.show(s.items, 99);
    EXPECT_EQ(s.panel.selected(), 3);
    s.panel.show(s.items, -5);
    EXPECT_EQ(s.panel.selected(), 0);
    s.panel.select(7, true);
    EXPECT_EQ(s.panel.selected(), 0) << "out of range is ignored";

    Shown many(40);
    many.world().screens.clear();
    many.world().addScreen({0, 0, 1440, 800}, {0, 0, 1440, 800});
    many.panel.show(many.items, 0);
    many.panel.select(30, true);
    EXPECT_EQ(many.panel.counterText(), "31 / 40");
}

TEST(SwitcherPanelModel, PermissionNoteWhenThumbnailsLackAccess) {
    Shown s(2);
    s.defaults.setBoolean("showThumbnails", true);
    s.sim.windowCapture.granted = false;
    s.world().screens.clear();
    s.world().addScreen({0, 0, 300, 900}, {0, 0, 300, 900});
    // Without access there can be no pictures, so the panel falls back to the list although the
    // setting asks for thumbnails. On a 300-wide screen the panel is 220 wide and the note stands
    // without the counter.
    s.panel.show(s.items, 0);
    EXPECT_FALSE(s.panel.content().geometry.grid);
    EXPECT_EQ(s.panel.counterText(), switcher::kThumbnailPermissionNote);

    Shown o(40);
    o.defaults.setBoolean("showThumbnails", true);
    o.sim.windowCapture.granted = false;
    // On the 1440-wide screen, with 40 entries, the counter and the note share the badge.
    o.panel.show(o.items, 0);
    EXPECT_EQ(o.panel.counterText(), std::string("1 / 40  |  ") + switcher::kThumbnailPermissionNote);
}

TEST(SwitcherPanelModel, HoverNeedsRealPointerMovement) {
    Shown s;
    std::vector<int> hovers;
    s.panel.onHover = [&](int i) { hovers.push_back(i); };
    s.sim.pointer.pointer = {700, 450};
    s.panel.show(s.items, 0);
    s.panel.pointerMovedInCell(1);
    // Movement is measured from where the pointer was when the panel opened. (702, 452) is about
    // 2.8 away and ignored; (703, 450) is 3 away and counts, although it is only about 2.2 from
    // the previous position.
    s.sim.pointer.pointer = {702, 452};
    s.panel.pointerMovedInCell(1);
    EXPECT_TRUE(hovers.empty()) << "a pointer resting under the new panel steals nothing";
    s.sim.pointer.pointer = {703, 450};
    s.panel.pointerMovedInCell(1);
    EXPECT_EQ(hovers, std::vector<int>{1});
    EXPECT_EQ(s.panel.hovered(), 1);
    // Index 9 is beyond the four entries and reports nothing.
    s.panel.pointerMovedInCell(9);
    EXPECT_EQ(hovers.size(), 1u);

    // A keyboard move resets the filter and clears the hover.
    s.panel.select(2, true);
    EXPECT_EQ(s.panel.hovered(), std::nullopt);
    // The pointer has not moved since the keyboard selection, so this event must not take the
    // selection back.
    s.panel.pointerMovedInCell(3);
    EXPECT_EQ(hovers.size(), 1u);
}

TEST(SwitcherPanelModel, GridShowsCachedPicturesAtOnceAndAppliesOnlyCurrentDeliveries) {
    Shown s(3);
    s.defaults.setBoolean("showThumbnails", true);
    for (int i = 0; i < 3; ++i) s.world().addWindow(100 + i, 10 + i, "W", {0, 0, 800, 600});
    s.panel.show(s.items, 0);
    EXPECT_TRUE(s.panel.content().geometry.grid);
    EXPECT_EQ(s.panel.content().thumbnails[0], nullptr);
    EXPECT_TRUE(s.panel.delivered().empty()) << "deliveries wait for the main thread";
    s.scheduler.runPending();
    ASSERT_EQ(s.panel.delivered().size(), 3u);
    // The windows are 800 wide and their pictures are reduced to the limit of 440.
    EXPECT_EQ(s.panel.delivered().at(0)->width, 440);

    // The next show starts from the cache; a hide drops whatever is still on its way.
    s.panel.show(s.items, 0);
    EXPECT_NE(s.panel.content().thumbnails[2], nullptr);
    // The second show has asked for fresh pictures. Hiding before the scheduler runs means they
    // arrive for a panel that no longer wants them.
    s.panel.hide();
    s.scheduler.runPending();
    EXPECT_TRUE(s.panel.delivered().empty());
    EXPECT_FALSE(s.panel.isVisible());
}

// With many windows only the cells on screen are pictured; the rest as the selection reaches
// them, so a Super-Tab does not read 150 windows' pixels.
TEST(SwitcherPanelModel, OnlyTheCellsOnScreenArePictured) {
    Shown s(150);
    s.defaults.setBoolean("showThumbnails", true);
    for (int i = 0; i < 150; ++i) s.world().addWindow(100 + i, 10 + i, "W", {0, 0, 800, 600});
    s.panel.show(s.items, 1);
    ASSERT_TRUE(s.panel.content().geometry.grid);
    int columns = s.panel.columns();
    // Rounded up, so a row that is only partly in sight counts as shown.
    int rows = static_cast<int>(std::ceil(s.panel.content().geometry.scrollHeight / s.panel.content().geometry.cellHeight));
    // If all 150 cells fitted, the checks below would prove nothing.
    ASSERT_LT(columns * rows, 150);
    EXPECT_EQ(s.panel.picturesAsked(), static_cast<std::size_t>(columns * rows));
    // The pixels are read before the scheduler runs, once for each cell asked for; only the
    // handing over waits.
    EXPECT_EQ(s.sim.windowCapture.fastCalls.load(), columns * rows);
    s.scheduler.runPending();
    EXPECT_EQ(s.panel.delivered().size(), static_cast<std::size_t>(columns * rows));

    // Moving within what is shown asks for nothing; a step to the next row asks for that row.
    s.panel.select(columns * rows - 1, true);
    EXPECT_EQ(s.panel.picturesAsked(), static_cast<std::size_t>(columns * rows));
    // Index columns * rows is the first cell of the row just below, so the total grows by exactly
    // one row.
    s.panel.select(columns * rows, true);
    EXPECT_EQ(s.panel.picturesAsked(), static_cast<std::size_t>(columns * (rows + 1)));
    // Back to the first and around to the last: the last screenful.
    s.panel.select(149, true);
    s.scheduler.runPending();
    EXPECT_NE(s.panel.delivered().count(149), 0u);
    EXPECT_LT(s.panel.picturesAsked(), 150u);
    s.panel.hide();
    EXPECT_EQ(s.panel.picturesAsked(), 0u);
}

// A grid with more cells on screen than the cache's 32 pictures opens the next time with a
// picture in every cell it shows, not with the ones the cache had to let go empty.
TEST(SwitcherPanelModel, EveryCellOnScreenOpensWithItsPictureTheNextTime) {
    Shown s(150);
    s.world().screens.clear();
    s.world().addScreen({0, 0, 1920, 1080}, {0, 0, 1920, 1080});  // 8 columns, 6 rows in sight
    s.defaults.setBoolean("showThumbnails", true);
    for (int i = 0; i < 150; ++i) s.world().addWindow(100 + i, 10 + i, "W", {0, 0, 800, 600});
    s.panel.show(s.items, 1);
    auto inSight = s.panel.picturesAsked();
    // 8 * 6 = 48 cells against 32 cached pictures; with fewer cells than that the test would pass
    // without showing anything.
    ASSERT_GT(inSight, static_cast<std::size_t>(switcher::Thumbnails::kCachedPictures));
    s.scheduler.runPending();
    s.panel.hide();

    // The scheduler does not run again before the count, so a picture found now can only come from
    // the cache.
    s.panel.show(s.items, 1);
    const auto& pictures = s.panel.content().thumbnails;
    // Selection 1 is in the first row and leaves the grid unscrolled, so the cells in sight are
    // the first inSight entries.
    auto cached = std::count_if(pictures.begin(), pictures.begin() + static_cast<std::ptrdiff_t>(inSight),
                                [](const auto& p) { return p != nullptr; });
    EXPECT_EQ(static_cast<std::size_t>(cached), inSight);
    s.panel.hide();
}

TEST(SwitcherPanelModel, LabelsCarryTheWindowsIconElseTheApplications) {
    Shown s(3);
    auto windowless = item(13, 0, "No window");
    windowless.isWindowless = true;
    s.items.push_back(windowless);
    auto icon = [](std::uint32_t colour) { return std::make_shared<const platform::Image>(platform::Image{1, 1, {colour}}); };
    auto own = icon(1), app10 = icon(2), app11 = icon(3), app13 = icon(4);
    // Window 100 belongs to "b.10", which has an icon too, so entry 0 shows which of them wins.
    // "b.12" is left out on purpose to get an entry with neither.
    s.sim.appIcons.byWindow[100] = own;
    s.sim.appIcons.byApp = {{"b.10", app10}, {"b.11", app11}, {"b.13", app13}};
    s.panel.show(s.items, 0);
    auto& labels = s.panel.content().labels;
    EXPECT_EQ(labels[0].icon, own) << "the window's own icon comes first";
    EXPECT_EQ(labels[1].icon, app11);
    EXPECT_EQ(labels[2].icon, nullptr) << "the view asks the icon theme";
    EXPECT_EQ(labels[3].icon, app13) << "an application without windows";
}

TEST(SwitcherPanelModel, EmptyListHides) {
    Shown s;
    s.panel.show(s.items, 0);
    // An empty list closes a panel that is already open instead of leaving the old entries on it.
    s.panel.show({}, 0);
    EXPECT_FALSE(s.panel.isVisible());
}

}  // namespace
}  // namespace switcher_tests
