// The panel's view over the history: empty states, rows and badges, footer and bottom bar,
// and the keys of the panel; the thumbnail cache and the age texts.
#include <QApplication>
#include <QBuffer>
#include <QTest>

#include "HistoryFixture.h"
#include "support/QtTestApp.h"
#include "clipboard/RelativeTime.h"
#include "clipboard/ui/ClipboardIconCache.h"
#include "clipboard/ui/ClipboardPanel.h"
#include "clipboard/ui/ClipboardView.h"

using namespace clipboard;
using namespace clipboard_test;

namespace {

QApplication& app() { return testing_support::qtApp(); }

// Member order matters: the history is built from the HistoryRig base and the view holds on to the
// history, so they are built in that order and destroyed in reverse, the view going first.
struct ViewRig : HistoryRig {
    std::unique_ptr<ClipboardHistory> history = start({.startWatcher = false, .seedCurrent = false});
    ui::ClipboardView view{*history};

    // The rig's watcher is off, so a copy is captured by hand. Work left on the scheduler is then
    // run, so a test can read the view straight after the call.
    void copy(const std::string& text) {
        pasteboard.copyText(text);
        history->capture(true);
        desk.scheduler.runPending();
    }
};

}  // namespace

TEST(ClipboardView, EmptyStatesFooterAndBottomBar) {
    app();
    ViewRig rig;
    auto& v = rig.view;
    EXPECT_TRUE(v.showsEmptyState());
    EXPECT_EQ(v.emptyTitle()->text(), "No copies yet");
    EXPECT_EQ(v.emptyDescription()->text(), "Copy anything or add the current clipboard below.");
    EXPECT_TRUE(v.footerLabel()->text().isEmpty());
    EXPECT_FALSE(v.clearButton()->isEnabled());
    EXPECT_FALSE(v.pasteButton()->isEnabled());
    EXPECT_EQ(v.countLabel()->text(), "0 items");

    // Pausing an empty history changes the empty state, the count and the buttons together. The
    // second toggle undoes it, so that the search checks below start from a running history.
    rig.history->togglePause();
    EXPECT_EQ(v.emptyTitle()->text(), "History paused");
    EXPECT_FALSE(v.addButton()->isEnabled());
    EXPECT_EQ(v.countLabel()->text(), "Paused");
    EXPECT_EQ(v.pauseButton()->text(), "Resume");
    rig.history->togglePause();

    rig.history->setSearch(" ");  // blanks count as a search
    EXPECT_EQ(v.emptyTitle()->text(), "No matches");
    EXPECT_EQ(v.emptyDescription()->text(), "Try another search or press Esc to clear.");
    rig.history->setSearch("");

    rig.copy("one");
    EXPECT_FALSE(v.showsEmptyState());
    EXPECT_EQ(v.countLabel()->text(), "1 items");
    EXPECT_EQ(v.footerLabel()->text(), "Return to paste, Alt+Return to copy.");
    EXPECT_EQ(v.pasteButton()->text(), "Paste");
    EXPECT_EQ(v.clearButton()->text(), "Clear all");

    rig.copy("two");
    // The newest copy comes first, so items[1] is "one". With it pinned and "two" not, the button
    // says that only unpinned entries go.
    rig.history->togglePin(rig.history->store().items[1].id);
    EXPECT_EQ(v.clearButton()->text(), "Clear unpinned");

    // Trust is a plain field of the simulated world, and setting it calls neither the history nor
    // the view. The search is therefore set again, to the value it already has, before the labels
    // are read.
    rig.desk.world().trusted = false;
    rig.history->setSearch("");
    EXPECT_EQ(v.pasteButton()->text(), "Copy");
    EXPECT_EQ(v.footerLabel()->text(), "Return to copy. Pasting directly needs an EWMH window manager.");
}

TEST(ClipboardView, RowsCarryBadgesSubtitlesAndTheHighlight) {
    app();
    ViewRig rig;
    // Eleven copies are two more than there are number keys: rows[8] is "clip 3" with Ctrl+9, and
    // rows[9] is "clip 2" with no badge.
    for (int i = 1; i <= 11; ++i) rig.copy("clip " + std::to_string(i));
    auto rows = rig.view.rows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0].title, "clip 11");
    EXPECT_EQ(rows[0].badge, "Ctrl+1");
    EXPECT_EQ(rows[8].badge, "Ctrl+9");
    EXPECT_EQ(rows[9].badge, "");
    EXPECT_TRUE(rows[0].selected);
    EXPECT_EQ(rows[0].subtitle, "Text Editor just now");

    // A selection outside the results highlights the first result.
    rig.history->setSelected(rig.history->store().items[5].id);
    // items[5] is "clip 6", which this search filters out. What stays is "clip 11", "clip 10" and
    // "clip 1", in that order.
    rig.history->setSearch("clip 1");
    rows = rig.view.rows();
    EXPECT_EQ(rows[0].title, "clip 11");
    EXPECT_TRUE(rows[0].selected);

    // Ctrl+3 in the search field picks the third visible row.
    rig.history->open();
    // The search still applies here, so the third row is "clip 1"; without it the third row would
    // be "clip 9". The picked entry moves to the front of the store.
    QTest::keyClick(rig.view.searchField(), Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(rig.history->store().items.front().clip.text, "clip 1");
}

TEST(ClipboardView, TextAndFileRowsShowDifferentIconsWithoutAnIconTheme) {
    app();
    // The icon theme belongs to the whole process, not to this test, so its settings are kept here
    // to be put back later.
    auto searchPaths = QIcon::themeSearchPaths();
    auto theme = QIcon::themeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName("no-such-theme");
    ViewRig rig;
    rig.copy("some text");
    rig.pasteboard.copy({platform::sim::itemOf({{"text/uri-list", "file:///tmp/report.txt"}})});
    rig.history->capture(true);
    rig.desk.scheduler.runPending();
    auto rows = rig.view.rows();
    ASSERT_EQ(rows.size(), 2u);
    // Finds a row's icon by its label size, 34 by 26, as the row offers no accessor for it here. A
    // change of the icon size must be made here too, or the result is a null image.
    auto picture = [](QWidget* row) {
        for (auto* label : row->findChildren<QLabel*>())
            if (label->size() == QSize(34, 26) && !label->pixmap().isNull()) return label->pixmap().toImage();
        return QImage();
    };
    EXPECT_EQ(rig.history->store().items[0].clip.kind, Clip::Kind::files);
    // Taken as QImage because that type compares by pixels, which the last check relies on.
    auto files = picture(rows[0].widget), text = picture(rows[1].widget);
    // Put back before the two null checks, because a failing ASSERT leaves the function at once.
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(searchPaths);
    // A null image also differs from a real one, so without these two checks a row with no icon
    // would pass the comparison.
    ASSERT_FALSE(files.isNull());
    ASSERT_FALSE(text.isNull());
    EXPECT_NE(files, text);
}

TEST(ClipboardPanel, KeysMoveChooseAndDismiss) {
    app();
    HistoryRig rig;
    rig.desk.defaults.setBoolean("clipboard.persistUnpinned", false);
    auto history = rig.runtime.makeHistory({.startWatcher = false, .seedCurrent = false});
    history->setPanelHost(ui::ClipboardPanel::make(*history, nullptr));
    for (auto t : {"a", "b", "c"}) {
        rig.pasteboard.copyText(t);
        history->capture(true);
        rig.desk.scheduler.runPending();
    }
    history->open();
    // The cast holds because the host set above came from ClipboardPanel::make.
    auto* host = static_cast<ui::ClipboardPanel*>(history->panelHost());
    ASSERT_TRUE(host->isOpen());
    auto* window = host->window();
    EXPECT_EQ(window->windowTitle(), "Clipboard history");

    // The rows run "c", "b", "a", so one step down from the first gives "b".
    window->chooseRow(+1);
    EXPECT_EQ(history->current()->clip.text, "b");
    history->setSearch("zz");
    // The first cancel only clears the search "zz" and keeps the panel open. The second finds no
    // search left and returns false.
    window->onCancel();
    EXPECT_EQ(history->search(), "");
    EXPECT_TRUE(host->isOpen());
    EXPECT_FALSE(window->onCancel());  // an empty search lets the panel close

    // The search that matched nothing has moved the highlight off "b", so submitting takes "c",
    // the first row again.
    window->onSubmit();
    EXPECT_FALSE(host->isOpen());
    EXPECT_EQ(history->store().items.front().clip.text, "c");
    EXPECT_EQ(history->previousApp(), std::nullopt);
    QApplication::processEvents();
}

TEST(ClipboardIconCache, ThumbnailsAreSmallBoundedAndDroppedAfterAFlush) {
    app();
    QImage big(400, 200, QImage::Format_ARGB32);
    big.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    big.save(&buffer, "PNG");
    platform::Bytes bytes(png.begin(), png.end());
    // The longer side is brought to 96 and the other follows: 400 by 200 becomes 96 by 48. Bytes
    // that are no image give a null image, not an error.
    auto small = ui::ClipboardIconCache::downsample(bytes, 96);
    EXPECT_EQ(small.size(), QSize(96, 48));
    EXPECT_TRUE(ui::ClipboardIconCache::downsample({1, 2, 3}, 96).isNull());

    ThumbnailCache<int> cache;
    for (int i = 0; i < 48; ++i) cache.store("id" + std::to_string(i), i, cache.generation());
    cache.store("id48", 48, cache.generation());
    EXPECT_EQ(cache.size(), 1u);  // the 49th empties the cache first
    // The generation is read before the flush, as a slow decode would do it. The flush moves the
    // cache on to a new one, so a store with the old number is turned down and returns false.
    auto started = cache.generation();
    cache.flushThumbnails();
    EXPECT_FALSE(cache.store("late", 1, started));
    EXPECT_EQ(cache.size(), 0u);
    cache.store("x", 1, cache.generation());
    cache.removeThumbnail("x");
    EXPECT_FALSE(cache.cached("x"));

    // A clear while a decode is under way leaves the cache empty.
    auto& shared = ui::ClipboardIconCache::shared();
    QObject context;
    bool delivered = false;
    shared.loadThumbnail("pending", bytes, &context, [&](QImage) { delivered = true; });
    shared.thumbnails().flushThumbnails();
    // Waiting for the decode and then running the event loop gives a late result its chance to
    // arrive. Without both steps the checks could pass merely because the decode had not finished.
    ui::ClipboardIconCache::finishDecodes();
    QApplication::processEvents();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(shared.cachedThumbnail("pending"));
}

TEST(RelativeTime, Ages) {
    // A fixed time keeps the test off the real clock. The variable may share the namespace's name,
    // since a name before :: is looked up among namespaces and types only.
    auto base = base::WallTime(std::chrono::seconds(1'800'000'000));
    struct Case {
        long long seconds;
        const char* text;
    };
    // The cases sit on both sides of the limits. Units round down: 45 seconds is 0 minutes, and
    // 3599 seconds is 59 minutes. A copy dated five seconds ahead of now, as after a clock change,
    // reads "just now".
    for (auto [s, text] : std::initializer_list<Case>{{44, "just now"},
                                                      {45, "0m ago"},
                                                      {59, "0m ago"},
                                                      {60, "1m ago"},
                                                      {3599, "59m ago"},
                                                      {3600, "1h ago"},
                                                      {86399, "23h ago"},
                                                      {86400, "1d ago"},
                                                      {-5, "just now"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(relativeTime(base, base + std::chrono::seconds(s)), text);
    }
}
