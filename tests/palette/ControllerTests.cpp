// The palette's controller on the simulated desktop: what the result list holds, how the
// selection moves, and when the chosen entry runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "palette/Controller.h"
#include "palette/Notice.h"
#include "support/TestDesktop.h"

namespace {

struct ViewLog : palette::PanelView {
    int shown = 0, hidden = 0, raised = 0, refreshed = 0;
    base::Rect frame;
    void show(const base::Rect& f) override {
        ++shown;
        frame = f;
    }
    void refresh() override { ++refreshed; }
    void hide() override { ++hidden; }
    void raise() override { ++raised; }
};

struct PaletteController : ::testing::Test {
    static constexpr platform::Pid editor = 101;
    testing_support::TestDesktop desk;
    palette::Notice notice{desk.scheduler, desk.sim.screens, nullptr};
    std::vector<std::string> ran;
    std::unique_ptr<palette::Controller> controller;
    ViewLog view;

    void SetUp() override {
        auto& w = desk.world();
        w.addApp(editor, "org.gnome.TextEditor", "Text Editor");
        w.addWindow(1001, editor, "notes.txt", {100, 100, 800, 600});
        w.front = editor;
        controller = std::make_unique<palette::Controller>(
            palette::ControllerNeeds{.scheduler = desk.scheduler,
                                     .apps = desk.desktop.apps,
                                     .windows = desk.desktop.windows,
                                     .screens = desk.desktop.screens,
                                     .workspace = desk.desktop.workspaceEvents,
                                     .pasteboard = desk.desktop.pasteboard,
                                     .pointerMonitor = desk.desktop.pointerMonitor},
            notice, [this] {
                std::vector<palette::Entry> out;
                for (const char* id : {"snap.left", "snap.right", "awake.3600"})
                    out.push_back({.id = id,
                                   .title = std::string(id) == "snap.left"    ? "Left half"
                                            : std::string(id) == "snap.right" ? "Right half"
                                                                              : "Keep awake for 1 hour",
                                   .run = [this, id] { ran.push_back(id); }});
                return out;
            });
        controller->setView(&view);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (auto& e : controller->results()) out.push_back(e.id);
        return out;
    }
    std::string selected() {
        auto list = controller->results();
        auto row = controller->selectedRow(list);
        return row ? list[*row].id : "";
    }
};

TEST_F(PaletteController, OpensPlacedOnTheScreenAndTheShortcutClosesIt) {
    controller->toggle();
    ASSERT_TRUE(controller->isOpen());
    // On the simulated 1920 × 1080 screen: centred, 420 high, its placement tested with the panel.
    EXPECT_EQ(view.frame.x, 640);
    EXPECT_EQ(view.frame.height, 420);
    EXPECT_EQ(ids(), (std::vector<std::string>{"snap.left", "snap.right", "awake.3600"}));
    // Opening again keeps the query and the selection.
    controller->setQuery("half");
    controller->move(+1);
    controller->open();
    EXPECT_EQ(view.raised, 1);
    EXPECT_EQ(controller->query(), "half");
    EXPECT_EQ(selected(), "snap.right");
    controller->toggle();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(view.hidden, 1);
    // The next opening starts afresh.
    controller->open();
    EXPECT_EQ(controller->query(), "");
    EXPECT_EQ(selected(), "snap.left");
    EXPECT_TRUE(ran.empty());
}

TEST_F(PaletteController, TypedCalculationComesFirstAndEveryEditSelectsTheFirstRow) {
    controller->open();
    controller->move(-1);
    EXPECT_EQ(selected(), "awake.3600");
    controller->setQuery("2+2");
    EXPECT_EQ(selected(), "calc.4");
    controller->setQuery("-0.0000001*1");
    EXPECT_EQ(ids().front(), "calc.0");
    controller->setQuery("zzz");
    EXPECT_TRUE(ids().empty());
    controller->executeSelected();  // nothing to run
    EXPECT_TRUE(controller->isOpen());
}

TEST_F(PaletteController, TheChosenEntryRunsOnlyOnceTheApplicationInFrontHasItsWindowAgain) {
    controller->open();
    // The palette's window took the focus.
    desk.world().front = desk.world().selfPid;
    controller->setQuery("right");
    controller->executeSelected();
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(controller->target(), editor);
    desk.scheduler.runPending();
    EXPECT_TRUE(ran.empty());
    desk.advance(std::chrono::milliseconds(249));
    EXPECT_TRUE(ran.empty());
    // At 250 ms the editor is asked to take the focus back, and the entry runs.
    desk.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(desk.world().front, editor);
    EXPECT_EQ(ran, (std::vector<std::string>{"snap.right"}));
    desk.advance(std::chrono::seconds(2));
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(PaletteController, WithTheApplicationStillInFrontTheEntryRunsOnTheNextTurn) {
    controller->open();
    auto list = controller->results();
    controller->execute(list[2]);
    controller->execute(list[0]);  // a second choice before the first has run queues both
    EXPECT_TRUE(ran.empty());
    desk.scheduler.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"awake.3600", "snap.left"}));
}

// The window manager's word on what is in front closes it too, in case the toolkit misses
// the focus change: another application in front once the palette was, or another desktop.
// A report about the application it opened over, before the palette was seen in front, is late.
TEST_F(PaletteController, AnotherApplicationInFrontOrAnotherDesktopClosesIt) {
    using K = platform::WorkspaceEventKind;
    auto& events = desk.sim.workspaceEvents;
    desk.world().addApp(desk.world().selfPid, "com.corvantis.larkspin", "Brisklet");
    auto inFront = [&](platform::Pid pid) {
        desk.world().front = pid;
        events.announce({K::AppActivated, pid});
    };
    controller->open();
    inFront(editor);
    EXPECT_TRUE(controller->isOpen()) << "a late report of the editor";
    inFront(desk.world().selfPid);
    EXPECT_TRUE(controller->isOpen());
    inFront(editor);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(ran.empty());

    controller->open();
    events.announce({K::DesktopChanged});
    EXPECT_FALSE(controller->isOpen());
}

TEST_F(PaletteController, LosingTheFocusDismissesOnceAndEscapeAndKeysRouteThroughThePanel) {
    int dismissals = 0;
    controller->open();
    auto report = controller->panel().onDismiss;
    controller->panel().onDismiss = [&, report] {
        ++dismissals;
        report();
    };
    EXPECT_TRUE(controller->panel().handleKey({0xff54 /* Down */, 0}, false));
    EXPECT_EQ(selected(), "snap.right");
    EXPECT_FALSE(controller->panel().handleKey({0xff54, 0}, true));  // composing: the input method's
    controller->panel().focusLost();
    controller->panel().focusLost();
    controller->panel().dismiss();
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(ran.empty());
}

// A press outside the panel closes it at once, also one that comes before the palette was
// ever in front (the bare desktop takes no focus); a press on the panel is its own. Nothing
// watches the presses while it is closed.
TEST_F(PaletteController, APressOutsideThePanelClosesItAndNothingWatchesOnceItIsClosed) {
    using platform::PointerEventKind;
    auto& presses = desk.sim.pointerMonitor;
    int dismissals = 0;
    controller->open();
    auto report = controller->panel().onDismiss;
    controller->panel().onDismiss = [&, report] {
        ++dismissals;
        report();
    };
    const auto inside = base::Point{view.frame.x + 20, view.frame.y + 20};
    const auto outside = base::Point{view.frame.x - 5, view.frame.maxY() + 5};
    for (auto kind : {PointerEventKind::LeftDown, PointerEventKind::RightDown}) {
        SCOPED_TRACE(static_cast<int>(kind));
        if (!controller->isOpen()) controller->open();
        presses.send({.kind = kind, .location = inside});
        EXPECT_TRUE(controller->isOpen());
        EXPECT_EQ(presses.watcherCount(), 1u);
        presses.send({.kind = kind, .location = outside});
        EXPECT_FALSE(controller->isOpen());
        EXPECT_EQ(presses.watcherCount(), 0u);
    }
    EXPECT_EQ(dismissals, 1);  // the second opening reports to the controller alone
    EXPECT_TRUE(ran.empty());

    // Closed by its shortcut: the watch goes too.
    controller->open();
    controller->toggle();
    EXPECT_EQ(presses.watcherCount(), 0u);
}

// The tiles show while the query is blank (blanks count as blank); a clicked tile closes the
// palette and runs as a chosen entry does, after the application in front has its window.
TEST_F(PaletteController, TilesShowWhileNothingIsTypedAndRunAfterThePanelCloses) {
    controller->tiles = [this] {
        return std::vector<palette::Tile>{{.title = "Awake 1h", .run = [this] { ran.push_back("tile.awake"); }},
                                          {.title = "Clipboard", .run = [this] { ran.push_back("tile.clipboard"); }}};
    };
    controller->open();
    EXPECT_EQ(controller->shownTiles().size(), 2u);
    controller->setQuery("   ");
    EXPECT_EQ(controller->shownTiles().size(), 2u);
    controller->setQuery("left");
    EXPECT_TRUE(controller->shownTiles().empty());
    controller->setQuery("");
    auto tiles = controller->shownTiles();
    ASSERT_EQ(tiles.size(), 2u);
    controller->runTile(tiles[0]);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(view.hidden, 1);
    EXPECT_TRUE(ran.empty());
    desk.scheduler.runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"tile.awake"}));
}

// What the query finds outside the catalogue follows every ranked entry; it is asked only
// with the query trimmed and at least two characters long, as a reader counts them.
TEST_F(PaletteController, FoundEntriesFollowTheRankedCatalogueForQueriesOfTwoCharacters) {
    std::vector<std::string> asked;
    controller->foundEntries = [&](std::string_view query) {
        asked.emplace_back(query);
        return std::vector<palette::Entry>{{.id = "clip.inline.A", .title = "left over"},
                                           {.id = "clip.inline.B", .title = "elsewhere"}};
    };
    controller->open();
    struct Case {
        const char* query;
        const char* asked;  // nullptr: not asked
    };
    const Case cases[] = {
        {"", nullptr},
        {"l", nullptr},
        {"  l \n", nullptr},
        {"e\u0301", nullptr},  // one character written with a combining accent
        {"\u3000le\u3000", "le"},
        {" left\t", "left"},
        {"ab", "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        asked.clear();
        controller->setQuery(c.query);
        auto list = ids();
        if (!c.asked) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(std::ranges::count_if(list, [](auto& id) { return id.starts_with("clip.inline."); }), 0);
            continue;
        }
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.asked);
        ASSERT_GE(list.size(), 2u);
        EXPECT_EQ(list[list.size() - 2], "clip.inline.A");
        EXPECT_EQ(list.back(), "clip.inline.B");
    }
    // After the ranked match, and chosen like any entry.
    controller->setQuery("left");
    EXPECT_EQ(ids(), (std::vector<std::string>{"snap.left", "clip.inline.A", "clip.inline.B"}));
    controller->move(+1);
    EXPECT_EQ(selected(), "clip.inline.A");
    controller->move(-1);
    controller->move(-1);
    EXPECT_EQ(selected(), "clip.inline.B");
}

// The open palette keeps the rankings of its last queries; a new opening ranks its own
// catalogue, which may have changed in between.
TEST_F(PaletteController, RankingsKeptForErasedQueriesLastOneOpening) {
    std::vector<std::string> titles{"Left half", "Right half"};
    palette::Controller own({.scheduler = desk.scheduler, .screens = desk.desktop.screens}, notice, [&titles] {
        std::vector<palette::Entry> out;
        for (std::size_t i = 0; i < titles.size(); ++i) out.push_back({.id = "e" + std::to_string(i), .title = titles[i]});
        return out;
    });
    auto idsOf = [&own](const std::string& query) {
        own.setQuery(query);
        std::vector<std::string> out;
        for (auto& e : own.results()) out.push_back(e.id);
        return out;
    };
    own.open();
    EXPECT_EQ(idsOf("right"), std::vector<std::string>{"e1"});
    for (int i = 0; i < 9; ++i) idsOf("r" + std::string(static_cast<std::size_t>(i), 'x'));  // past the kept ones
    EXPECT_EQ(idsOf("half"), (std::vector<std::string>{"e0", "e1"}));
    EXPECT_EQ(idsOf("right"), std::vector<std::string>{"e1"});
    own.panel().dismiss();

    titles = {"Right half", "Left half"};
    own.open();
    EXPECT_EQ(idsOf("right"), std::vector<std::string>{"e0"}) << "a new opening ranks its new catalogue";
    EXPECT_EQ(idsOf("half"), (std::vector<std::string>{"e0", "e1"}));
    own.panel().dismiss();
}

}  // namespace
