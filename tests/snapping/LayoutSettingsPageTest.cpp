// The "Window layouts" page under a display: its steppers' ranges, what its controls store,
// its pickers, the shortcut list with its filter and restore button, and the sync section.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "support/QtTestApp.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFolderWatch.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/Details.h"
#include "settings/ui/ShortcutFieldView.h"
#include "snapping/LayoutSync.h"
#include "snapping/SnappingRuntime.h"
#include "snapping/ui/LayoutSettingsPage.h"
#include "snapping/ui/ZoneSyncSection.h"

using namespace snapping;
using snapping::ui::LayoutSettingsPage;
namespace fs = std::filesystem;

namespace {

// Puts the page on top of settings kept by the fixture and a simulated desktop. Tests operate the
// widgets by object name and then compare the stored layouts, or change the store and look at the
// widgets.
class Page : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY counts as missing too. Skipping here also skips the test's body, while
        // TearDown still runs and finds no page to release.
        if (!display || !*display) GTEST_SKIP() << "needs an X display (run under the test desktop)";
        testing_support::qtApp();
        page = std::make_unique<LayoutSettingsPage>(ui::LayoutSettingsContext{
            runtime.preferences, snapping.layouts(), runtime.recorder, &link.sync(), &sim.apps, &sim.installedApps, appInfo});
        page->resize(580, 590);
        page->show();
        settle();
    }
    // The page refers to the runtimes and the simulated desktop below, so it goes while all of
    // them still exist.
    void TearDown() override { page.reset(); }
    static void settle() {
        // Several rounds, because handling one event can post further ones, for example when a
        // layout change follows the building of new widgets.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    template <typename T = QWidget>
    T* find(const char* name, QWidget* in = nullptr) {
        // Looks below the page's form unless a parent is given. The parent matters where several
        // boxes hold controls of the same name.
        auto* found = (in ? in : page->form())->findChild<T*>(name);
        // A missing widget is reported but does not stop the test; the null pointer goes back to
        // the caller.
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Reads the store and not the widgets, so a check through it proves that a control's change
    // was really saved.
    const Layouts& layouts() { return snapping.layouts().layouts(); }
    void open(const char* disclosure) {
        find<QToolButton>(disclosure)->setChecked(true);
        settle();
    }

    // The order of the members matters: each is built from those above it, and they are destroyed
    // from the bottom up.
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime runtime{{scheduler, defaults}};
    // With an inline queue the folder work needs no thread, and the tests drive it through the
    // manual scheduler alone.
    base::SerialQueue io{SharedLayouts::queueName, base::SerialQueue::Mode::Inline};
    platform::sim::SimFolderWatch watch;
    platform::sim::SimDesktop sim;
    // Its snap actions are the Shortcuts tab's rows.
    SnappingRuntime snapping{{.scheduler = scheduler,
                              .windows = sim.windows,
                              .apps = sim.apps,
                              .screens = sim.screens,
                              .queueMode = base::SerialQueue::Mode::Inline},
                             runtime};
    LayoutSync link{snapping.layouts(), scheduler, io, watch};
    settings::AppInfoCache appInfo{&sim.installedApps};
    std::unique_ptr<LayoutSettingsPage> page;
};

// What a stepper should offer, together with the full text it shows at its present value, words
// and unit included.
struct Range {
    const char* name;
    int minimum, maximum, step;
    const char* shown;
};

void expectRange(QSpinBox* spin, const Range& r) {
    // A fatal check inside a helper leaves only the helper, so the calling test goes on to its
    // next stepper.
    ASSERT_TRUE(spin) << r.name;
    EXPECT_EQ(spin->minimum(), r.minimum) << r.name;
    EXPECT_EQ(spin->maximum(), r.maximum) << r.name;
    EXPECT_EQ(spin->singleStep(), r.step) << r.name;
    EXPECT_EQ(spin->text(), r.shown) << r.name;
}

TEST_F(Page, DraggingSteppersPickersAndWhatTheyStore) {
    // A fresh record shows only the two switches and the collapsed button group.
    EXPECT_FALSE(find("dragRows")->isVisibleTo(page.get()));
    // isVisibleTo() asks whether a widget would be seen once the page is shown, so the answer does
    // not depend on the window being on screen.
    EXPECT_FALSE(find("modifierRows")->isVisibleTo(page.get()));
    EXPECT_TRUE(find("gap")->isVisibleTo(page.get()));
    find<QCheckBox>("drag")->click();
    EXPECT_TRUE(layouts().drag);
    EXPECT_TRUE(find("dragRows")->isVisibleTo(page.get()));
    open("previewAppearance");

    for (const Range& r : std::initializer_list<Range>{
             {"gap", 0, 48, 1, "Inset each side by 0 pt"},
             {"edge", 2, 48, 1, "Trigger within 12 pt"},
             {"previewOpacity", 0, 90, 2, "Opacity 16%"},
             {"previewStroke", 0, 8, 1, "Outline 2 pt"},
             {"previewRadius", 0, 36, 1, "Corners 12 pt"},
         })
        expectRange(find<QSpinBox>(r.name), r);

    // The stepper shows 16 while nothing is stored: a default is displayed but not written down.
    EXPECT_FALSE(layouts().previewOpacity);
    find<QSpinBox>("previewOpacity")->stepUp();
    // One step is 2, counted from the default shown: 16 + 2.
    EXPECT_EQ(layouts().previewOpacity, 18);
    find<QSpinBox>("previewStroke")->stepDown();
    EXPECT_EQ(layouts().previewStroke, 1);
    find<QSpinBox>("edge")->setValue(1);
    // The spin box raises 1 to its minimum of 2, and that is the value stored.
    EXPECT_EQ(layouts().edge, 2);

    // Only the right-click rows offer the layout menu; no picker offers "restore".
    open("windowButtons");
    for (const char* title : {"Top", "Bottom", "Left", "Right", "Double-click the title bar", "Right-click maximize",
                              "Right-click minimize", "Right-click close"}) {
        auto* box = find<QComboBox>(title);
        ASSERT_TRUE(box);
        bool rightClick = QString(title).startsWith("Right-click");
        // 24 entries including "Off"; the layout menu is the one extra on the right-click rows.
        EXPECT_EQ(box->count(), rightClick ? 25 : 24) << title;
        EXPECT_EQ(box->findData("menu") >= 0, rightClick) << title;
        EXPECT_EQ(box->findData("restore"), -1) << title;
        EXPECT_EQ(box->itemText(0), "Off");
    }
    auto* top = find<QComboBox>("Top");
    EXPECT_EQ(top->currentData().toString(), "up");
    // The signal is sent by hand because Qt does not emit it when the index is changed from code,
    // and storing hangs on it.
    top->activated(top->findData("center"));
    EXPECT_EQ(layouts().top, "center");

    // The window manager's buttons cannot be watched here: their rows are shown disabled with
    // the reason, and what is stored on them stays; the title-bar double click still works.
    auto* hover = find<QCheckBox>("hoverGreen");
    EXPECT_FALSE(hover->isEnabled());
    // A click on a disabled button does nothing in Qt, so the setting stays unset instead of
    // becoming false.
    hover->click();
    EXPECT_FALSE(layouts().hoverGreen.has_value());
    for (const char* title : {"Right-click maximize", "Right-click minimize", "Right-click close"}) {
        auto* box = find<QComboBox>(title);
        EXPECT_FALSE(box->isEnabled()) << title;
        EXPECT_EQ(box->toolTip(), "The window manager draws the window buttons, which X11 cannot see.") << title;
    }
    EXPECT_EQ(find<QLabel>("windowButtonsUnseen")->text(),
              "The window manager draws the window buttons, which X11 cannot see.");
    auto* doubleClick = find<QComboBox>("Double-click the title bar");
    EXPECT_TRUE(doubleClick->isEnabled());
    doubleClick->activated(doubleClick->findData("center"));
    EXPECT_EQ(layouts().doubleClick, "center");
}

TEST_F(Page, CustomLayoutsRegionsDisplaysAndRemoval) {
    page->select(LayoutSettingsPage::custom);
    settle();
    find<QPushButton>("addLayout")->click();
    // The button is looked up anew for the second click, since adding a layout builds the form
    // again.
    find<QPushButton>("addLayout")->click();
    settle();
    ASSERT_EQ(layouts().zones.size(), 2u);
    // The identifier names the layout's box and is the key of its shortcut, so two layouts sharing
    // one would get mixed up.
    EXPECT_NE(layouts().zones[0].id, layouts().zones[1].id);
    const std::string id = layouts().zones[0].id;
    auto* box = find<QGroupBox>(id.c_str());
    ASSERT_TRUE(box);

    auto* display = find<QSpinBox>("display", box);
    // 0 is not shown as a number but as "Current display"; counting from the left starts at 1.
    expectRange(display, {"display", 0, 32, 1, "Current display"});
    display->stepUp();
    EXPECT_EQ(display->text(), "Display 1 from the left");
    EXPECT_EQ(layouts().zones[0].display, 1);

    auto* target = find("target", box);
    expectRange(find<QSpinBox>("left", target), {"left", 0, 99, 1, "Left 0%"});
    expectRange(find<QSpinBox>("top", target), {"top", 0, 99, 1, "Top 0%"});
    expectRange(find<QSpinBox>("width", target), {"width", 1, 100, 1, "Width 50%"});
    expectRange(find<QSpinBox>("height", target), {"height", 1, 100, 1, "Height 100%"});
    find<QSpinBox>("left", target)->setValue(99);
    find<QSpinBox>("width", target)->setValue(100);
    // 99 + 100 reaches far past 100 percent. The page stores both numbers as entered, and the sync
    // section is the one to object.
    EXPECT_EQ(layouts().zones[0].target, (Region{99, 0, 100, 100}));  // stored without correction

    // The drop area's editor and its note.
    EXPECT_FALSE(find("trigger", box)->isVisibleTo(box));
    find<QCheckBox>("onDrop", box)->click();
    EXPECT_TRUE(find("trigger", box)->isVisibleTo(box));
    // The note appears because dragging is off in this fresh record, so a drop area alone would
    // have no effect.
    EXPECT_TRUE(find("dragOff", box)->isVisibleTo(box));

    // Sent by hand: setText() emits textChanged but not textEdited, which stands for typing by the
    // user.
    find<QLineEdit>("name", box)->textEdited("Editor");
    EXPECT_EQ(layouts().zones[0].name, "Editor");

    // A shortcut is stored under the layout's identifier, so removing the layout has to remove
    // this entry too, or it would be left without an owner.
    runtime.preferences.setShortcut(id, "ctrl+opt+e");
    find<QPushButton>("removeLayout", box)->click();
    settle();
    ASSERT_EQ(layouts().zones.size(), 1u);
    EXPECT_FALSE(layouts().shortcuts.contains(id));
    // find() would report the missing box as a failure, so the search is made directly here.
    EXPECT_FALSE(page->form()->findChild<QGroupBox*>(id.c_str()));
}

TEST_F(Page, ShortcutRowsFilterAndRestore) {
    auto next = layouts();
    next.zones.push_back(Zone::make());
    const std::string zoneId = next.zones[0].id;
    // A mixture on purpose: a changed and a cleared snap shortcut, one for the layout menu, one
    // for a custom layout, and several that belong to other features.
    next.shortcuts = {{"left", "cmd+shift+left"}, {"right", ""},        {"dictate", "ctrl+opt+p"},
                      {"layouts", "cmd+opt+l"},   {"ocr", "cmd+opt+o"}, {"tool.shelf", "ctrl+opt+s"},
                      {"awake", ""},              {zoneId, "ctrl+opt+1"}};
    snapping.layouts().setLayouts(next);
    page->select(LayoutSettingsPage::shortcuts);
    settle();

    // Rows that the filter rejects remain children of the list and are only hidden, so they have
    // to be sorted out by visibility.
    auto visibleRows = [&] {
        QStringList ids;
        for (auto* row : find("rows")->findChildren<settings::ui::ShortcutFieldView*>())
            if (row->isVisibleTo(page.get())) ids << row->objectName();
        return ids;
    };
    // The layout menu, 24 built-in actions and the one custom layout, in that order.
    EXPECT_EQ(visibleRows().size(), 1 + 24 + 1);
    EXPECT_EQ(visibleRows().front(), "layouts");
    EXPECT_EQ(visibleRows().back(), QString::fromStdString(zoneId));
    find<QLineEdit>("filter")->setText("LAYOUT MENU");
    // Capitals match, so the filter ignores case.
    EXPECT_EQ(visibleRows(), QStringList{"layouts"});
    find<QLineEdit>("filter")->setText("topLeft");
    // The spelling used in code finds nothing: the filter searches the text shown to the user.
    EXPECT_TRUE(visibleRows().isEmpty());

    find<QPushButton>("restoreShortcuts")->click();
    std::map<std::string, std::string> expected{{"left", "cmd+opt+left"}, {"right", "cmd+opt+right"},
                                                {"up", "cmd+opt+up"},     {"down", "cmd+opt+down"},
                                                {"dictate", "ctrl+opt+p"}, {"tool.shelf", "ctrl+opt+s"},
                                                {"ocr", "cmd+opt+o"},
                                                {"awake", ""}};
    // The four arrow actions get their defaults back, even the cleared "right". The entries of the
    // layout menu and the custom layout are gone, and those of other features stay untouched,
    // including the empty "awake".
    EXPECT_EQ(layouts().shortcuts, expected);
}

// With Quick Actions in the build, its shortcut leads the Shortcuts tab and the filter finds it
// typed in capitals.
TEST_F(Page, TheQuickActionsPaletteLeadsTheShortcutRows) {
    // Only the address is used: it marks who added the catalogue entry, and the same address
    // removes it at the end.
    int owner = 0;
    ASSERT_TRUE(runtime.catalogue.add({.id = "palette", .title = "Quick Actions", .defaultShortcut = "cmd+opt+space"},
                                      &owner));
    // The page from SetUp was built before the entry existed, so a new one is made to take it in.
    page = std::make_unique<LayoutSettingsPage>(ui::LayoutSettingsContext{
        runtime.preferences, snapping.layouts(), runtime.recorder, &link.sync(), &sim.apps, &sim.installedApps, appInfo});
    page->show();
    page->select(LayoutSettingsPage::shortcuts);
    settle();
    QStringList ids, titles;
    auto visible = [&] {
        ids.clear();
        titles.clear();
        for (auto* row : find("rows")->findChildren<settings::ui::ShortcutFieldView*>())
            if (row->isVisibleTo(page.get())) ids << row->objectName();
    };
    visible();
    ASSERT_GE(ids.size(), 2);
    EXPECT_EQ(ids.mid(0, 2), (QStringList{"palette", "layouts"}));
    // The same order without widgets, as the function that lists the commands gives it. The row's
    // text is the catalogue title with "palette" added.
    EXPECT_EQ(snapping::commandRows(layouts(), runtime.catalogue).front(),
              (std::pair<std::string, std::string>{"palette", "Quick Actions palette"}));
    find<QLineEdit>("filter")->setText("PALETTE");
    visible();
    EXPECT_EQ(ids, QStringList{"palette"});
    // The page goes before the entry it shows is taken out of the catalogue.
    page.reset();
    runtime.catalogue.removeOwnedBy(&owner);
}

TEST_F(Page, SyncSectionShowsTheLinkAndItsProblems) {
    page->select(LayoutSettingsPage::custom);
    settle();
    auto* section = page->form()->findChild<ui::ZoneSyncSection*>();
    ASSERT_TRUE(section);
    section->disclosure()->setChecked(true);
    settle();
    auto shown = [&](QWidget* w) { return w->isVisibleTo(section); };
    // With no folder linked there is only the explanation and the button to choose one.
    EXPECT_TRUE(shown(section->help()));
    EXPECT_TRUE(shown(section->chooseButton()));
    EXPECT_FALSE(shown(section->path()));
    EXPECT_FALSE(shown(section->disconnectButton()));
    EXPECT_FALSE(shown(section->problem()));

    std::string pattern = (fs::temp_directory_path() / "page.XXXXXX").string();
    // mkdtemp() writes the final name into the string it is given, so the pattern has to be a
    // buffer that can be changed.
    fs::path folder = ::mkdtemp(pattern.data());
    // The parent folder exists and this child does not, so opening it fails.
    link.sync().link(folder / "missing");
    EXPECT_TRUE(shown(section->path()));  // at once, before the folder is opened
    EXPECT_TRUE(shown(section->disconnectButton()));
    scheduler.runPending();
    // After the failure a different folder can be chosen at once, without disconnecting first.
    EXPECT_TRUE(shown(section->chooseButton()));
    EXPECT_EQ(section->problem()->text(), SharedLayouts::kChosenUnreadable);

    link.sync().link(folder);
    scheduler.runPending();
    EXPECT_EQ(section->path()->toolTip().toStdString(), folder.string());
    // A link that works clears the earlier problem.
    EXPECT_FALSE(shown(section->problem()));

    // A region past the edge: the stored values stay, and the section says why nothing is shared.
    auto next = layouts();
    next.zones.push_back(Zone::make());
    next.zones[0].target = {99, 0, 100, 100};
    snapping.layouts().setLayouts(next);
    // A local change is not examined at once but after a delay, which 450 ms covers.
    scheduler.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(section->problem()->text(), SharedLayouts::kLocalInvalid);

    section->disconnectButton()->click();
    EXPECT_TRUE(shown(section->chooseButton()));
    EXPECT_FALSE(shown(section->problem()));
    // Disconnecting ends the sharing only; the layout on this machine stays, even though it could
    // not be shared.
    EXPECT_EQ(layouts().zones.size(), 1u);
    fs::remove_all(folder);
}

// Adding a layout makes the page again: the open section stays open, and a problem shows
// while the section is closed too.
TEST_F(Page, SyncSectionKeepsItsStateAndWarningAcrossRebuilds) {
    page->select(LayoutSettingsPage::custom);
    settle();
    // Looked up on each use, because a rebuild replaces the section and a pointer kept from before
    // would no longer be valid.
    auto section = [&] { return page->form()->findChild<ui::ZoneSyncSection*>(); };
    ASSERT_TRUE(section());
    section()->disclosure()->setChecked(true);
    // The rebuild happens while the section is open, and the new section has to take over that
    // state.
    find<QPushButton>("addLayout")->click();
    settle();
    ASSERT_EQ(layouts().zones.size(), 1u);
    ASSERT_TRUE(section());
    EXPECT_TRUE(section()->disclosure()->isChecked());
    EXPECT_TRUE(section()->help()->isVisibleTo(section()));

    section()->disclosure()->setChecked(false);
    link.sync().link(fs::path("/nonexistent-brisklet-folder"));
    scheduler.runPending();
    // A second rebuild, now with the section closed and a problem present: both have to carry
    // over.
    find<QPushButton>("addLayout")->click();
    settle();
    EXPECT_FALSE(section()->disclosure()->isChecked());
    EXPECT_EQ(section()->problem()->text(), SharedLayouts::kChosenUnreadable);
    EXPECT_TRUE(section()->problem()->isVisibleTo(section()));
}

TEST_F(Page, OpensInItsOwnDetailWindow) {
    settings::ui::Details details;
    // This makes a page of its own in a separate window, apart from the one the fixture built.
    auto* window = ui::showWindowLayouts(details, {runtime.preferences, snapping.layouts(), runtime.recorder, &link.sync(), &sim.apps,
                                                   &sim.installedApps, appInfo});
    EXPECT_EQ(window->windowTitle(), "Window layouts");
    auto* shown = window->findChild<LayoutSettingsPage*>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tabs()->currentIndex(), LayoutSettingsPage::dragging);
    // Closes the window while the settings and the simulated desktop that its page refers to still
    // exist.
    details.closeAll();
}

}  // namespace
