// The clipboard tool on the simulated desktop: recording with sources and privacy rules, the
// copy recheck, pins and files, clearing, pausing, and choosing an entry to paste back.
#include "HistoryFixture.h"

#include "base/AtomicFile.h"
#include "clipboard/ClipboardFiles.h"
#include "settings/ToolOptions.h"

using namespace clipboard;
using namespace clipboard_test;
using platform::sim::itemOf;

TEST(ClipboardHistory, RecordsCopiesWithTheirSource) {
    HistoryRig rig;
    auto h = rig.start();
    rig.pasteboard.copyText("first");
    rig.tick();
    ASSERT_EQ(h->store().items.size(), 1u);
    const auto& e = h->store().items.front();
    EXPECT_EQ(e.clip.text, "first");
    EXPECT_EQ(e.sourceBundleID, "org.gnome.TextEditor");
    EXPECT_EQ(e.sourceName, "Text Editor");

    // The same text copied again moves to the front and keeps one entry.
    rig.pasteboard.copyText("second");
    rig.tick();
    rig.pasteboard.copyText("first");
    rig.tick();
    EXPECT_EQ(HistoryRig::texts(*h), (std::vector<std::string>{"first", "second"}));
    // History persists on its queue.
    EXPECT_EQ(ClipFile(rig.folder / "clipboard-history.json").load(false).size(), 2u);
}

TEST(ClipboardHistory, EachAnnouncedCopyIsReadAtOnceAndIdleRunsNothing) {
    HistoryRig rig;
    auto h = rig.start();
    // Nothing waits on the clock while nothing is copied.
    EXPECT_EQ(rig.desk.scheduler.pendingCount(), 0u);
    for (const char* text : {"one", "two", "three"}) {
        rig.pasteboard.copyText(text);
        rig.desk.scheduler.runPending();  // the clock stays where it is
    }
    EXPECT_EQ(HistoryRig::texts(*h), (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(rig.desk.scheduler.pendingCount(), 0u);

    // A burst heard at once is read once, at its newest copy.
    rig.pasteboard.copyText("four");
    rig.pasteboard.copyText("five");
    rig.desk.scheduler.runPending();
    EXPECT_EQ(HistoryRig::texts(*h), (std::vector<std::string>{"five", "three", "two", "one"}));

    // Paused, asleep or stopped, the history does not listen.
    h->togglePause();
    rig.pasteboard.copyText("while paused");
    h->togglePause();
    rig.desk.sim.workspaceEvents.announce({.kind = platform::WorkspaceEventKind::WillSleep});
    rig.pasteboard.copyText("while asleep");
    rig.desk.scheduler.runPending();
    rig.desk.sim.workspaceEvents.announce({.kind = platform::WorkspaceEventKind::DidWake});
    rig.desk.scheduler.runPending();
    EXPECT_EQ(h->store().items.size(), 4u);
    rig.pasteboard.copyText("awake again");
    rig.desk.scheduler.runPending();
    EXPECT_EQ(h->store().items.front().clip.text, "awake again");
    h->stop();
    rig.pasteboard.copyText("after stop");
    rig.desk.scheduler.runPending();
    EXPECT_EQ(rig.desk.scheduler.pendingCount(), 0u);
}

TEST(ClipboardHistory, PrivacyRulesKeepCopiesOut) {
    struct Case {
        const char* name;
        platform::Pid front;
        std::vector<platform::PasteboardItem> items;
        std::string ignored;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"password manager in front", HistoryRig::kVault, {itemOf({{"UTF8_STRING", "pw"}})}, ""},
             {"concealed marker", HistoryRig::kEditor,
              {itemOf({{"UTF8_STRING", "pw"}, {"x-kde-passwordManagerHint", "secret"}})}, ""},
             {"user's exclusion list", HistoryRig::kEditor, {itemOf({{"UTF8_STRING", "pw"}})}, "x.y, org.gnome.texteditor"},
             {"no front application", 0, {itemOf({{"UTF8_STRING", "pw"}})}, ""},
         }) {
        SCOPED_TRACE(c.name);
        HistoryRig rig;
        rig.desk.defaults.setString("clipboard.ignored", c.ignored);
        if (c.front) rig.desk.world().front = c.front;
        else rig.desk.world().front.reset();
        auto h = rig.start();
        rig.pasteboard.copy(c.items);
        rig.tick();
        h->willCopy();
        rig.desk.advance(std::chrono::seconds(1));
        EXPECT_TRUE(h->store().items.empty());
        EXPECT_EQ(h->notice(), "");  // automatic skips are silent
    }
}

TEST(ClipboardHistory, AddCurrentExplainsWhyNothingWasRecorded) {
    HistoryRig rig;
    rig.desk.world().front = HistoryRig::kVault;
    auto h = rig.start({.startWatcher = false, .seedCurrent = false});
    rig.pasteboard.copyText("pw");
    h->capture(true);
    EXPECT_EQ(h->notice(), texts::kSkippedExcluded);

    rig.desk.world().front = HistoryRig::kEditor;
    rig.pasteboard.copy({itemOf({{"UTF8_STRING", "pw"}, {"org.nspasteboard.ConcealedType", ""}})});
    h->capture(true);
    rig.desk.scheduler.runPending();
    EXPECT_EQ(h->notice(), texts::kSkippedPrivate);

    // A copy that changes again while it is read is not recorded.
    rig.pasteboard.copyText("racing");
    rig.pasteboard.duringRead = [&] { rig.pasteboard.duringRead = nullptr, rig.pasteboard.copyText("later"); };
    h->capture(true);
    rig.desk.scheduler.runPending();
    EXPECT_EQ(h->notice(), texts::kSkippedPrivate);
    EXPECT_TRUE(h->store().items.empty());

    // A front application without an identifier: recorded by hand under its name only.
    rig.desk.world().addApp(200, "", "Nameless");
    rig.desk.world().front = 200;
    rig.pasteboard.copyText("by hand");
    h->capture(true);
    rig.desk.scheduler.runPending();
    ASSERT_EQ(h->store().items.size(), 1u);
    EXPECT_EQ(h->store().items[0].sourceName, "Nameless");
    EXPECT_EQ(h->store().items[0].sourceBundleID, std::nullopt);
    EXPECT_EQ(h->notice(), "");
}

TEST(ClipboardHistory, CopyRecheckLooksTwiceAndNeverRecordsTwice) {
    HistoryRig rig;
    auto h = rig.start();
    h->willCopy();
    rig.desk.advance(std::chrono::milliseconds(100));  // the first look sees nothing yet
    rig.pasteboard.copyText("late");
    rig.desk.world().front = HistoryRig::kTerminal;  // another application came forward meanwhile
    rig.desk.advance(std::chrono::milliseconds(180));
    ASSERT_EQ(h->store().items.size(), 1u);
    EXPECT_EQ(h->store().items[0].sourceBundleID, "org.gnome.TextEditor");  // the application of the key
    rig.desk.advance(std::chrono::seconds(2));
    EXPECT_EQ(h->store().items.size(), 1u);
}

TEST(ClipboardHistory, OwnWritesAreNotRecordedAgain) {
    HistoryRig rig;
    auto h = rig.start();
    rig.desk.world().front = rig.desk.world().selfPid;
    rig.pasteboard.copyText("own window copy");  // copied in one of our windows: recorded, without a source
    rig.tick();
    ASSERT_EQ(h->store().items.size(), 1u);
    EXPECT_EQ(h->store().items[0].sourceBundleID, std::nullopt);

    Clip::makeText("generated").write(rig.pasteboard);
    h->recordGeneratedText("generated");
    rig.tick();
    ASSERT_EQ(h->store().items.size(), 2u);
    EXPECT_EQ(h->store().items[0].sourceName, "Brisklet");
    EXPECT_EQ(h->store().items[0].sourceBundleID, base::kBundleIdentifier);

    // Paused: nothing is recorded, not even after resuming.
    h->togglePause();
    EXPECT_TRUE(rig.desk.defaults.boolean("clipboard.paused").value());
    rig.pasteboard.copyText("while paused");
    h->recordGeneratedText("while paused");
    rig.tick();
    h->togglePause();
    rig.tick();
    EXPECT_EQ(h->store().items.size(), 2u);
}

TEST(ClipboardHistory, StripFormattingRewritesRichTextOnce) {
    HistoryRig rig;
    rig.desk.defaults.setBoolean("clipboard.stripFormatting", true);
    auto h = rig.start();
    rig.pasteboard.copy({itemOf({{"UTF8_STRING", "bold"}, {"text/html", "<b>bold</b>"}})});
    rig.tick();
    rig.tick();
    ASSERT_EQ(h->store().items.size(), 1u);
    auto items = rig.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    for (const auto& [type, bytes] : items[0].representations) EXPECT_NE(type, "text/html");
    EXPECT_EQ(h->lastObservedChangeCount(), rig.pasteboard.changeCount());
}

TEST(ClipboardHistory, LargeTiffBecomesPngOrIsDropped) {
    HistoryRig rig;
    auto h = rig.start({.startWatcher = false, .seedCurrent = false});
    Bytes tiff(2'097'153, 5);
    tiff[0] = 'I', tiff[1] = 'I', tiff[2] = 42, tiff[3] = 0;
    rig.pasteboard.copy({{{{"image/tiff", tiff}}}});
    h->capture(true);
    rig.desk.scheduler.runPending();
    ASSERT_EQ(h->store().items.size(), 1u);
    EXPECT_TRUE(h->store().items[0].clip.png);

    rig.pasteboard.copy({{{{"image/tiff", Bytes(2'097'153, 5)}}}});  // does not decode
    h->capture(true);
    rig.desk.scheduler.runPending();
    EXPECT_EQ(h->notice(), texts::kSkippedOversized);
    EXPECT_EQ(h->store().items.size(), 1u);
}

TEST(ClipboardHistory, PinsFilesAndClearing) {
    HistoryRig rig;
    auto pinsFile = rig.folder / "clipboard-pins.json";
    auto historyFile = rig.folder / "clipboard-history.json";
    {
        auto h = rig.start();
        for (auto t : {"a", "b", "c"}) {
            rig.pasteboard.copyText(t);
            rig.tick();
        }
        h->togglePin(h->store().items[1].id);  // b
        EXPECT_TRUE(std::filesystem::exists(pinsFile));
        // Copying the pinned content again rewrites the pins, not the history.
        std::filesystem::remove(historyFile);
        rig.pasteboard.copyText("b");
        rig.tick();
        EXPECT_FALSE(std::filesystem::exists(historyFile));
        EXPECT_TRUE(h->store().items[0].pinned);
        rig.pasteboard.copyText("a");
        rig.tick();
        h->stop();
        EXPECT_TRUE(h->store().items.empty());
    }
    rig.pasteboard.copyText("b");  // the same as a stored pin: seeding only moves it
    auto h = rig.start();
    EXPECT_EQ(HistoryRig::texts(*h), (std::vector<std::string>{"b", "a", "c"}));

    // A pin refused by the pinned budget writes nothing and says why.
    rig.desk.defaults.setBoolean("clipboard.persistUnpinned", false);
    auto& store = const_cast<ClipStore&>(h->store());
    store.pinnedBytes = 1;
    h->togglePin(h->store().items[1].id);
    EXPECT_EQ(h->notice(), texts::kPinLimit);

    h->clearUnpinned();
    EXPECT_EQ(HistoryRig::texts(*h), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(std::filesystem::exists(historyFile));
    EXPECT_EQ(h->notice(), "");
    h->clear();
    EXPECT_TRUE(h->store().items.empty());
    EXPECT_FALSE(std::filesystem::exists(pinsFile));
}

TEST(ClipboardHistory, WithoutPersistenceTheHistoryFileIsNeitherReadNorWritten) {
    HistoryRig rig;
    auto historyFile = rig.folder / "clipboard-history.json";
    ASSERT_TRUE(writeAtomic({PersistedPin::fromEntry({newEntryId(), Clip::makeText("old"), false, {}, {}, {}})},
                            historyFile));
    rig.desk.defaults.setBoolean("clipboard.persistUnpinned", false);
    auto h = rig.start();
    EXPECT_TRUE(h->store().items.empty());
    std::filesystem::remove(historyFile);
    rig.pasteboard.copyText("new");
    rig.tick();
    EXPECT_FALSE(std::filesystem::exists(historyFile));
}

// The "keep unpinned items" switch of the tool options form reaches the running history,
// which drops or rewrites its file; a tool that is off keeps the switch only.
TEST(ClipboardHistory, TheKeepSwitchRewritesOrDropsTheFileWhileTheToolRuns) {
    HistoryRig rig;
    auto historyFile = rig.folder / "clipboard-history.json";
    settings::Toolbox toolbox(rig.desk.defaults, [&](settings::DesktopTool tool) -> std::unique_ptr<settings::DesktopModule> {
        if (tool != settings::DesktopTool::clipboard) return nullptr;
        return rig.runtime.makeHistory({.startWatcher = true, .seedCurrent = false});
    });
    settings::ToolOptionsModel form(rig.desk.defaults, toolbox);
    toolbox.set(settings::DesktopTool::clipboard, true);
    rig.pasteboard.copyText("kept");
    rig.tick();
    ASSERT_TRUE(std::filesystem::exists(historyFile));

    form.setPersistUnpinned(false);
    rig.desk.scheduler.runPending();
    EXPECT_FALSE(std::filesystem::exists(historyFile));
    form.setPersistUnpinned(true);
    rig.desk.scheduler.runPending();
    ASSERT_TRUE(std::filesystem::exists(historyFile));
    EXPECT_NE(base::readFile(historyFile).value_or("").find("\"kept\""), std::string::npos);

    toolbox.set(settings::DesktopTool::clipboard, false);
    std::filesystem::remove(historyFile);
    form.setPersistUnpinned(false);
    form.setPersistUnpinned(true);
    rig.desk.scheduler.runPending();
    EXPECT_FALSE(std::filesystem::exists(historyFile));
    EXPECT_TRUE(rig.desk.defaults.get(settings::kClipboardPersistUnpinned));
}

TEST(ClipboardHistory, ChoosingPastesIntoThePreviousApplication) {
    HistoryRig rig;
    auto h = rig.start();
    for (auto t : {"one", "two", "three"}) {
        rig.pasteboard.copyText(t);
        rig.tick();
    }
    auto copiedAt = h->store().items[2].copiedAt;
    h->open();
    auto& panel = rig.panel(*h);
    EXPECT_TRUE(panel.open);
    EXPECT_EQ(h->previousApp()->pid, HistoryRig::kEditor);

    // Down from nothing highlights the second result; Up from the first wraps to the last.
    h->move(+1);
    EXPECT_EQ(h->current()->clip.text, "two");
    h->setSelected(std::nullopt);
    h->move(-1);
    EXPECT_EQ(h->current()->clip.text, "one");
    // Typing drops the highlight, so Return takes the first match.
    h->setSearch("t");
    EXPECT_EQ(h->selected(), std::nullopt);

    int writes = rig.pasteboard.writes();
    rig.desk.world().front = rig.desk.world().selfPid;  // the panel took focus for a moment
    h->quickSelect(1);  // "two" of ["three", "two"]
    EXPECT_EQ(rig.pasteboard.writes(), writes + 1);
    EXPECT_FALSE(panel.open);
    EXPECT_EQ(rig.desk.world().front, HistoryRig::kEditor);  // activated again
    EXPECT_EQ(rig.paste.keystrokes, (std::vector<platform::Pid>{HistoryRig::kEditor}));
    EXPECT_EQ(rig.sleeps, (std::vector<base::Duration>{ClipboardPaster::kStartDelay}));  // in front at once
    EXPECT_EQ(h->store().items[0].clip.text, "two");

    // Our own write is never recorded as a new copy.
    rig.tick();
    EXPECT_EQ(h->store().items.size(), 3u);

    // An old entry keeps its copy time when chosen; Alt copies without pasting.
    h->open();
    h->select(h->store().items[2], /*copyOnly=*/true);
    EXPECT_EQ(h->store().items[0].copiedAt, copiedAt);
    EXPECT_EQ(rig.paste.keystrokes.size(), 1u);
}

TEST(ClipboardHistory, PasteUsesTheMenuItemWaitsForTheTargetAndGivesUp) {
    HistoryRig rig;
    auto h = rig.start();
    rig.pasteboard.copyText("x");
    rig.tick();

    rig.paste.withPasteItem.insert(HistoryRig::kEditor);
    h->open();
    h->submitCurrent();
    EXPECT_EQ(rig.paste.pressed, (std::vector<platform::Pid>{HistoryRig::kEditor}));
    EXPECT_TRUE(rig.paste.keystrokes.empty());

    // A target that never comes to the front gets nothing after eight short waits.
    rig.sleeps.clear();
    rig.runtime.paster()->pasteInto(HistoryRig::kTerminal);
    EXPECT_EQ(rig.sleeps.size(), 9u);
    EXPECT_EQ(rig.paste.pressed.size(), 1u);
    EXPECT_TRUE(rig.paste.keystrokes.empty());
}

TEST(ClipboardHistory, UntrustedOrTargetlessChoicesOnlyCopy) {
    HistoryRig rig;
    auto h = rig.start();
    rig.pasteboard.copyText("x");
    rig.tick();

    rig.desk.world().trusted = false;
    h->open();
    h->submitCurrent();
    EXPECT_EQ(h->notice(), texts::kCopiedUntrusted);
    EXPECT_TRUE(rig.paste.keystrokes.empty());
    // The notice waits for the next opening within 15 s, and not longer.
    rig.desk.advance(std::chrono::seconds(15));
    h->open();
    EXPECT_EQ(h->notice(), texts::kCopiedUntrusted);
    h->cancel();
    rig.panel(*h).close();
    rig.desk.advance(std::chrono::milliseconds(100));
    h->open();
    EXPECT_EQ(h->notice(), "");
    rig.panel(*h).close();

    // Our own window in front and the last other application gone: copy only.
    rig.desk.world().trusted = true;
    rig.desk.world().front = rig.desk.world().selfPid;
    std::erase_if(rig.desk.world().apps, [](const auto& a) { return a.pid == HistoryRig::kEditor; });
    h->open();
    h->submitCurrent();
    EXPECT_TRUE(rig.paste.keystrokes.empty());
    EXPECT_FALSE(rig.panel(*h).open);

    // A write the pasteboard refuses keeps the panel open.
    rig.pasteboard.refuseWrites = true;
    h->open();
    h->submitCurrent();
    EXPECT_EQ(h->notice(), texts::kUnableToCopy);
    EXPECT_TRUE(rig.panel(*h).open);
}

TEST(ClipboardHistory, EscEmptiesTheSearchThenCloses) {
    HistoryRig rig;
    auto h = rig.start();
    h->open();
    h->setSearch("abc");
    EXPECT_TRUE(h->cancel());
    EXPECT_EQ(h->search(), "");
    EXPECT_FALSE(h->cancel());
}

TEST(ClipboardHistory, SleepAndWakeSkipWhatWasCopiedMeanwhile) {
    HistoryRig rig;
    auto h = rig.start();
    rig.desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::WillSleep});
    rig.pasteboard.copyText("asleep");
    rig.tick();
    rig.desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::DidWake});
    rig.tick();
    EXPECT_TRUE(h->store().items.empty());
}

TEST(ClipboardHistory, ClearDropsAReadStillUnderWay) {
    HistoryRig rig;
    auto h = rig.start({.startWatcher = false, .seedCurrent = false});
    rig.pasteboard.copyText("in flight");
    h->capture(false);  // the read's result waits for the main thread
    h->clear();
    rig.desk.scheduler.runPending();
    EXPECT_TRUE(h->store().items.empty());
}
