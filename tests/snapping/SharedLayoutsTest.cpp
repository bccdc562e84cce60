// The folder sync against a real folder on disk, with folder events sent by hand and the
// manual clock for its delays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/AtomicFile.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimFolderWatch.h"
#include "snapping/SharedLayouts.h"

using namespace snapping;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Sets only the id and the name; the regions keep whatever a default Zone has, so a test that
// cares about them must assign them itself.
Zone zone(std::string id, std::string name) {
    Zone z;
    z.id = std::move(id);
    z.name = std::move(name);
    return z;
}
// The ids tie a layout here to its counterpart in the file, while the tests change names freely to
// show whose version won. The three must differ from one another.
const std::string A = "6F1B3C2A-0D4E-4F5A-9B8C-7D6E5F4A3B2C";
const std::string B = "11111111-2222-3333-4444-555555555555";
const std::string C = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// Keeps order and duplicates, so a comparison with the result also fails when the right layouts
// come in the wrong order. Ids and regions are not compared this way.
std::vector<std::string> names(const std::vector<Zone>& zones) {
    std::vector<std::string> out;
    for (auto& z : zones) out.push_back(z.name);
    return out;
}

// Reads the file afresh from disk. A missing file gives an empty list, but one that cannot be
// decoded gives a single layout named "unreadable", so that a test expecting no layouts does not
// pass on a broken file. Inside the fixture below, the member of the same name hides this one.
std::vector<Zone> fileZones(const fs::path& folder) {
    auto bytes = base::readFile(folder / ZoneFile::fileName);
    if (!bytes) return {};
    auto decoded = ZoneFile::decode(*bytes);
    return decoded ? decoded->zones : std::vector<Zone>{{zone("unreadable", "unreadable")}};
}

// Plays the part of the program around the sync: it holds the layouts, hands them out when asked
// and stores what a merge returns. The settings, the folder watch and the layouts outlive any one
// sync object, which is how a test can quit and launch again by calling sync.reset(), start() and
// resume().
class Sync : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string rather than a literal.
        std::string pattern = (fs::temp_directory_path() / "sharedlayouts.XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        folder = root / "Shared";
        fs::create_directory(folder);
        start();
    }
    void TearDown() override {
        // The sync goes before its folder does, so it is no longer there to react when the files
        // disappear.
        sync.reset();
        fs::remove_all(root);
    }
    // A launch: a new sync over the same stored settings.
    void start() {
        // The new object is built before the assignment destroys an old one. A test that launches
        // again therefore resets sync first; otherwise two of them would briefly share the same
        // watch and settings.
        sync = std::make_unique<SharedLayouts>(
            scheduler, io, watch, defaults, [this] { return layouts.zones; },
            [this](const std::vector<Zone>& merged, const std::vector<Zone>& previous) {
                // Counts calls, not differences, so a test can tell a merge that was never applied
                // from one that changed nothing. A relaunch does not reset it.
                ++merges;
                // This goes through the same store as a local edit, so the sync gets changed()
                // while it is still delivering its own merge. It must not take that for a user's
                // edit.
                store(withMergedZones(layouts, merged, previous));
            });
    }
    // What the settings store does on every assignment.
    void store(Layouts next) {
        // Compared before the move, since layouts holds the new value afterwards. A change to the
        // shortcuts alone does not reach the sync, and by the time changed() runs the sync can
        // already read the new zones through its callback.
        bool zonesChanged = next.zones != layouts.zones;
        layouts = std::move(next);
        if (zonesChanged) sync->changed();
    }
    // Acts as a local edit. It starts from a copy of the current layouts so that the shortcuts
    // survive.
    void setZones(std::vector<Zone> zones) {
        auto next = layouts;
        next.zones = std::move(zones);
        store(std::move(next));
    }
    fs::path file() const { return folder / ZoneFile::fileName; }
    std::vector<Zone> fileZones() {
        auto bytes = base::readFile(file());
        if (!bytes) return {};
        auto decoded = ZoneFile::decode(*bytes);
        return decoded ? decoded->zones : std::vector<Zone>{{zone("unreadable", "unreadable")}};
    }
    // Writes behind the sync's back and sends no event, so the sync learns of it only through a
    // later event or link. A failed ASSERT leaves just this helper, and the calling test runs on.
    void putFile(std::vector<Zone> zones) { ASSERT_FALSE(base::writeFileAtomically(file(), *ZoneFile{zones}.encode())); }
    // Runs what is due now without moving the clock, so the opening and first merge are finished
    // while a write delayed by 450 ms is still waiting.
    void linkAndSettle() {
        sync->link(folder);
        scheduler.runPending();
    }
    // Another computer changed the file: the folder reports it, the reload follows.
    void remoteWrite(std::vector<Zone> zones) {
        putFile(std::move(zones));
        watch.send(folder.string());
        // The reload follows its event after 150 ms. That is shorter than the 450 ms a local write
        // waits, so a remote change can be merged while a local edit is still pending.
        scheduler.advance(150ms);
    }

    fs::path root, folder;
    base::ManualScheduler scheduler;
    // Together with the manual clock this lets a test check the disk right after advancing the
    // time, without sleeping or waiting for a thread.
    base::SerialQueue io{SharedLayouts::queueName, base::SerialQueue::Mode::Inline};
    platform::sim::SimFolderWatch watch;
    base::Defaults defaults;
    Layouts layouts;
    int merges = 0;
    // Declared last so that it is destroyed first: it was given references to the scheduler,
    // queue, watch and settings above.
    std::unique_ptr<SharedLayouts> sync;
};

}  // namespace

TEST_F(Sync, LinkingCreatesTheFileOrMergesItFirst) {
    setZones({zone(A, "A"), zone(C, "C")});
    linkAndSettle();
    // The clock has not moved, so creating the file at the first link does not wait for the 450 ms
    // delay of ordinary edits.
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(sync->issue(), "");
    EXPECT_TRUE(sync->watching());
    EXPECT_EQ(defaults.get(SharedLayouts::folderSetting), folder.string());

    // Another computer links the same folder with its own layouts: [A′, B] there, [A, C] here.
    sync->disconnect();
    // Written while disconnected, so the next link finds a file that differs from the local list.
    putFile({zone(A, "A′"), zone(B, "B")});
    linkAndSettle();
    // The file's version wins for an id both sides have, and its order comes first; C, known only
    // here, is kept and appended. Linking must not delete layouts merely because the file lacks
    // them.
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A′", "B", "C"}));
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A′", "B"}));
    // The merge shows locally at once, but the file waits the full delay: at 449 ms it still has
    // two layouts, at 450 ms it has three.
    scheduler.advance(449ms);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A′", "B"}));
    scheduler.advance(1ms);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A′", "B", "C"}));
    EXPECT_FALSE(sync->dirty());
}

TEST_F(Sync, LocalEditsAreWrittenOnceAfterTheDelayAndTheirEchoMergesNothing) {
    linkAndSettle();
    setZones({zone(A, "one")});
    scheduler.advance(300ms);
    setZones({zone(A, "two")});
    scheduler.advance(300ms);
    setZones({zone(A, "three")});
    // The edits come at 0, 300 and 600 ms, and each restarts the delay. The write is therefore due
    // at 600 + 450 = 1050 ms, and at 1049 ms the file still shows none of them.
    scheduler.advance(449ms);
    EXPECT_TRUE(fileZones().empty());
    scheduler.advance(1ms);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"three"}));

    watch.send(folder.string());  // the event of that very write
    scheduler.advance(150ms);
    // The reload finds what was just written, so the apply callback is not called at all. Calling
    // it would risk overwriting a newer edit with the sync's own older one.
    EXPECT_EQ(merges, 0);
    EXPECT_EQ(sync->issue(), "");

    // A later edit elsewhere wins outright, removals included, and takes the shortcut along.
    layouts.shortcuts[A] = "ctrl+opt+1";
    // Nothing local is pending now, so the file replaces the whole list: A is dropped because the
    // file no longer has it. A first link would have kept it.
    remoteWrite({zone(B, "B")});
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(layouts.shortcuts.contains(A));
    EXPECT_EQ(merges, 1);
    EXPECT_FALSE(sync->dirty());  // the applied merge did not count as a local change
}

TEST_F(Sync, ChangesWithoutALinkAndLateResultsDoNothing) {
    setZones({zone(A, "A")});
    // Well past the 450 ms delay, so a write wrongly scheduled without a link would have happened
    // by now.
    scheduler.advance(1s);
    EXPECT_FALSE(sync->dirty());
    EXPECT_FALSE(fs::exists(file()));

    linkAndSettle();
    setZones({zone(A, "edited")});
    // Two things now wait: the write of the edit, due after 450 ms, and the reload for this event,
    // due after 150 ms. Disconnecting has to stop both.
    watch.send(folder.string());
    sync->disconnect();
    scheduler.advance(10s);
    // The file keeps the value from linking, while the edit stays in the local layouts. Both the
    // folder and the pending mark leave the settings, so a later launch has nothing to resume.
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(sync->folder(), "");
    EXPECT_FALSE(defaults.contains(SharedLayouts::folderSetting));
    EXPECT_FALSE(defaults.contains(SharedLayouts::pendingSetting));
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"edited"}));
}

TEST_F(Sync, AnUnreadableOrInvalidFilePausesWithoutTouchingLocalLayouts) {
    setZones({zone(A, "A")});
    linkAndSettle();
    Zone bad = zone(B, "bad");
    // Starts at 90 and is 20 wide, so it ends at 110, past the edge at 100.
    bad.trigger = {90, 0, 20, 5};
    remoteWrite({zone(A, "A′"), bad});
    EXPECT_EQ(sync->issue(), SharedLayouts::kPaused);
    // One invalid layout rejects the whole file: the valid rename to A′ beside it is not taken
    // either.
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A"}));

    // A readable file is enough to end the pause, without linking again.
    remoteWrite({zone(A, "A′")});
    EXPECT_EQ(sync->issue(), "");
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A′"}));
}

TEST_F(Sync, AChosenFolderThatCannotBeOpenedIsNotKept) {
    // The parent exists but this folder is not created, so opening it fails.
    sync->link(root / "missing");
    EXPECT_EQ(sync->folder(), (root / "missing").string());  // shown at once, before it is opened
    scheduler.runPending();
    EXPECT_EQ(sync->folder(), "");
    EXPECT_EQ(sync->issue(), SharedLayouts::kChosenUnreadable);
    // A newly chosen folder is forgotten after one failure, unlike one restored at launch, which
    // stays in the settings and is retried.
    EXPECT_FALSE(defaults.contains(SharedLayouts::folderSetting));
}

// A region reaching past the edge cannot be written; the section says so, the stored values
// stay, and changes made elsewhere are still merged.
TEST_F(Sync, AnOversizedLocalRegionShowsWhyAndKeepsMergingTheFile) {
    setZones({zone(A, "A"), zone(B, "B")});
    linkAndSettle();
    auto zones = layouts.zones;
    // 99 + 100 = 199, far past the edge at 100.
    zones[1].target = {99, 0, 100, 100};
    setZones(zones);
    scheduler.advance(450ms);
    EXPECT_EQ(sync->issue(), SharedLayouts::kLocalInvalid);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A", "B"}));

    // The local change to B could not be written and is still pending, so this is merged layout by
    // layout: A takes the new name, C is added, and B keeps its local region although the file has
    // another.
    remoteWrite({zone(A, "A from elsewhere"), zone(B, "B"), zone(C, "C")});
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A from elsewhere", "B", "C"}));
    EXPECT_EQ(layouts.zones[1].target, (Region{99, 0, 100, 100}));
    // Long enough for the write after the merge to come due. It is refused again for the same
    // region, and the file keeps what the other computer wrote.
    scheduler.advance(1s);
    EXPECT_EQ(sync->issue(), SharedLayouts::kLocalInvalid);
    EXPECT_EQ(fileZones()[0].name, "A from elsewhere");

    zones = layouts.zones;
    // 50 + 50 = 100 ends exactly on the edge, which is allowed, so the held-back write goes
    // through and clears the message.
    zones[1].target = {50, 0, 50, 100};
    setZones(zones);
    scheduler.advance(450ms);
    EXPECT_EQ(sync->issue(), "");
    EXPECT_EQ(fileZones()[1].target, (Region{50, 0, 50, 100}));
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A from elsewhere", "B", "C"}));
}

TEST_F(Sync, ARestoredFolderGetsThreeAttemptsAndRelinksWhenItComesBack) {
    setZones({zone(A, "A")});
    linkAndSettle();
    sync.reset();
    // Only the simulated watch refuses the folder; it stays on disk, so putFile below still works.
    watch.setUnreachable(folder.string());

    start();
    sync->resume();
    scheduler.runPending();
    EXPECT_EQ(sync->issue(), SharedLayouts::kRetrying);
    // The attempts fall at 0, 5 and 10 seconds after resume(). The message changes from retrying
    // to unreachable only once the third has failed.
    scheduler.advance(5s);
    EXPECT_EQ(sync->issue(), SharedLayouts::kRetrying);
    scheduler.advance(5s);
    EXPECT_EQ(sync->issue(), SharedLayouts::kUnreachable);
    // A further minute brings no more attempts, so the count of opens below stays as it is.
    scheduler.advance(60s);
    EXPECT_EQ(watch.opens(folder.string()), 4);  // the link, then three at launch
    EXPECT_EQ(defaults.get(SharedLayouts::folderSetting), folder.string());
    EXPECT_FALSE(sync->watching());

    // The folder above is watched meanwhile; when the folder comes back, the link is made
    // again and picks up what changed there.
    EXPECT_EQ(watch.watching(root.string()), 1u);
    watch.setUnreachable(folder.string(), false);
    putFile({zone(A, "A"), zone(B, "B")});
    // The event comes from the parent, since the folder itself has no watch to report its return.
    watch.send(root.string());
    scheduler.advance(150ms);
    EXPECT_TRUE(sync->watching());
    EXPECT_EQ(sync->issue(), "");
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A", "B"}));
    // Shows that the new link really listens to the folder: an ordinary remote change arrives and
    // removes A.
    remoteWrite({zone(B, "B")});
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"B"}));
}

TEST_F(Sync, AWriteThatSucceedsAfterGivingUpLinksAgain) {
    linkAndSettle();
    sync.reset();
    watch.setUnreachable(folder.string());
    start();
    sync->resume();
    scheduler.advance(10s);
    // An ASSERT, because the rest means something only once the attempts have been given up.
    ASSERT_EQ(sync->issue(), SharedLayouts::kUnreachable);

    // Writing works again, but nothing watches the folder yet: the link is made again before
    // the section looks healthy, and the edit is merged with the file before it is written.
    watch.setUnreachable(folder.string(), false);
    setZones({zone(A, "A")});
    // No event from the parent is sent here, so the write coming due is what discovers that the
    // folder is back.
    scheduler.advance(450ms);
    EXPECT_TRUE(sync->watching());
    // The merge after relinking starts a second delay, so the edit reaches the file 900 ms after
    // it was made rather than 450.
    scheduler.advance(450ms);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(sync->watching());
    EXPECT_EQ(sync->issue(), "");
    remoteWrite({zone(A, "A"), zone(B, "B")});
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Sync, AFolderThatGoesAwayIsRetriedInsteadOfLookingLinked) {
    linkAndSettle();
    fs::remove_all(folder);
    watch.send(folder.string(), platform::FolderEvent::gone);
    // The loss shows at once, before the clock moves; otherwise the section would look linked
    // until the first retry.
    EXPECT_FALSE(sync->watching());
    EXPECT_EQ(sync->issue(), SharedLayouts::kRetrying);

    fs::create_directory(folder);
    putFile({zone(B, "B")});
    // One retry interval is enough, and no event from the parent is needed while attempts remain.
    scheduler.advance(5s);
    EXPECT_TRUE(sync->watching());
    EXPECT_EQ(sync->issue(), "");
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"B"}));
}

TEST_F(Sync, DisconnectingCancelsWhatWaits) {
    setZones({zone(A, "A")});
    linkAndSettle();
    setZones({zone(A, "edited")});                 // a write waits
    watch.setUnreachable(folder.string());
    watch.send(folder.string(), platform::FolderEvent::gone);  // a retry waits
    sync->disconnect();
    // Reachable again, so a retry left behind would succeed and show up as a second open. The 30
    // seconds outlast both the write delay and the retry interval.
    watch.setUnreachable(folder.string(), false);
    scheduler.advance(30s);
    EXPECT_EQ(names(fileZones()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(sync->issue(), "");
    EXPECT_EQ(watch.opens(folder.string()), 1);
    EXPECT_EQ(names(layouts.zones), (std::vector<std::string>{"edited"}));
}

namespace {

// Two computers on one folder, each with its own folder watch, so that the folder can come
// back to one of them before the other.
struct Side {
    // The clock and queue are shared, while the watch, settings and layouts belong to one side.
    // The callbacks hold this, so a Side must stay where it was built.
    Side(base::ManualScheduler& scheduler, base::SerialQueue& io) {
        sync = std::make_unique<SharedLayouts>(
            scheduler, io, watch, defaults, [this] { return layouts.zones; },
            [this](const std::vector<Zone>& merged, const std::vector<Zone>& previous) {
                store(withMergedZones(layouts, merged, previous));
            });
    }
    void store(Layouts next) {
        bool zonesChanged = next.zones != layouts.zones;
        layouts = std::move(next);
        if (zonesChanged) sync->changed();
    }
    // An index past the end adds a layout instead, with the fixed id C. A second addition on
    // either side would therefore repeat that id.
    void rename(std::size_t index, std::string name) {
        auto next = layouts;
        if (index < next.zones.size())
            next.zones[index].name = std::move(name);
        else
            next.zones.push_back(zone(C, std::move(name)));
        store(std::move(next));
    }
    // The index must name an existing layout.
    void remove(std::size_t index) {
        auto next = layouts;
        next.zones.erase(next.zones.begin() + static_cast<long>(index));
        store(std::move(next));
    }

    platform::sim::SimFolderWatch watch;
    base::Defaults defaults;
    Layouts layouts;
    std::unique_ptr<SharedLayouts> sync;
};

// Both edits run while the folder is away. The expected names, order included, must hold for A,
// for B and for the file alike.
struct OfflineEdit {
    const char* what;
    std::function<void(Side&)> onA, onB;
    // 'A' lets A return first; any other value means B.
    char returnsFirst;
    std::vector<std::string> expected;
    bool restartA = false;  // A quits while the folder is away and starts again
};

}  // namespace

// Both computers edit while the folder is away; whichever comes back first, neither loses
// the edit the other made to a different layout, and its pending mark goes only once written.
TEST(SharedLayoutsOffline, EditsOnBothSidesAreMergedWhenTheFolderReturns) {
    // The name is captured by copy because the edit runs long after this call has returned.
    auto renameFirst = [](std::string n) { return [n](Side& s) { s.rename(0, n); }; };
    auto renameSecond = [](std::string n) { return [n](Side& s) { s.rename(1, n); }; };
    auto none = [](Side&) {};
    // Take the addition and removal: B returns first and the file shrinks to "one". A then returns
    // with only its addition pending, so the untouched "two" goes and "added on A" stays. When
    // both rename the same layout with A first, the file gets "A edit", then B's pending "B edit"
    // replaces it and A follows.
    const OfflineEdit cases[] = {
        {"different layouts, A back first", renameFirst("A edit"), renameSecond("B edit"), 'A', {"A edit", "B edit"}},
        {"different layouts, B back first", renameFirst("A edit"), renameSecond("B edit"), 'B', {"A edit", "B edit"}},
        {"only B edits, A back first", none, renameSecond("B edit"), 'A', {"one", "B edit"}},
        {"only A edits, B back first", renameFirst("A edit"), none, 'B', {"A edit", "two"}},
        {"same layout: the later return wins it", renameFirst("A edit"), renameFirst("B edit"), 'A', {"B edit", "two"}},
        {"an addition and a removal", [](Side& s) { s.rename(2, "added on A"); }, [](Side& s) { s.remove(1); }, 'B',
         {"one", "added on A"}},
        {"A restarted while away, B back first", renameFirst("A edit"), renameSecond("B edit"), 'B',
         {"A edit", "B edit"}, true},
        {"A restarted while away, A back first", renameFirst("A edit"), renameSecond("B edit"), 'A',
         {"A edit", "B edit"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pattern = (fs::temp_directory_path() / "sharedoffline.XXXXXX").string();
        fs::path root = ::mkdtemp(pattern.data());
        fs::path folder = root / "Shared", away = root / "Shared.away";
        fs::create_directory(folder);
        base::ManualScheduler scheduler;
        base::SerialQueue io{SharedLayouts::queueName, base::SerialQueue::Mode::Inline};
        Side a(scheduler, io), b(scheduler, io);
        // Set directly rather than through store, as there is no link yet. A creates the file from
        // these, and B, starting empty, receives them by linking second.
        a.layouts.zones = {zone(A, "one"), zone(B, "two")};
        a.sync->link(folder);
        scheduler.runPending();
        b.sync->link(folder);
        scheduler.runPending();
        ASSERT_EQ(names(b.layouts.zones), (std::vector<std::string>{"one", "two"}));

        // The folder goes away for both.
        fs::rename(folder, away);
        // The rename makes reads and writes fail for real, but the simulated watches know nothing
        // of the disk and must be told separately.
        for (Side* s : {&a, &b}) {
            s->watch.setUnreachable(folder.string());
            s->watch.send(folder.string(), platform::FolderEvent::gone);
        }
        scheduler.advance(10s);
        ASSERT_EQ(a.sync->issue(), SharedLayouts::kUnreachable);
        c.onA(a);
        c.onB(b);
        // Lets the delayed writes come due while the folder is still away, so both edits have to
        // survive as pending changes.
        scheduler.advance(1s);
        if (c.restartA) {
            // A quits with its edit unwritten. Only its layouts and settings carry over, so the
            // new sync has to learn from them that the edit is still pending.
            a.sync.reset();
            a.sync = std::make_unique<SharedLayouts>(
                scheduler, io, a.watch, a.defaults, [&a] { return a.layouts.zones; },
                [&a](const std::vector<Zone>& merged, const std::vector<Zone>& previous) {
                    a.store(withMergedZones(a.layouts, merged, previous));
                });
            a.sync->resume();
            // Outlasts the three attempts, so the restarted A has given up as well and depends on
            // the parent's event like B.
            scheduler.advance(30s);
        }

        fs::rename(away, folder);
        auto comeBack = [&](Side& s) {
            s.watch.setUnreachable(folder.string(), false);
            s.watch.send(root.string());
            // Covers the 150 ms reload and the 450 ms write after it, so the first side has
            // finished before the second starts.
            scheduler.advance(2s);
        };
        auto fileChanged = [&](Side& s) {
            s.watch.send(folder.string());
            scheduler.advance(2s);
        };
        Side& firstBack = c.returnsFirst == 'A' ? a : b;
        Side& secondBack = c.returnsFirst == 'A' ? b : a;
        comeBack(firstBack);
        comeBack(secondBack);
        // The first side has not yet seen what the second wrote on its return. Without this event
        // it would keep the older list.
        fileChanged(firstBack);
        fileChanged(secondBack);

        EXPECT_EQ(names(a.layouts.zones), c.expected);
        EXPECT_EQ(names(b.layouts.zones), c.expected);
        EXPECT_EQ(names(fileZones(folder)), c.expected);
        for (Side* s : {&a, &b}) {
            EXPECT_EQ(s->sync->issue(), "");
            EXPECT_FALSE(s->sync->dirty());
            EXPECT_FALSE(s->defaults.contains(SharedLayouts::pendingSetting));
        }
        // Both go before the folder is removed, as in TearDown, so neither sees its files vanish.
        a.sync.reset();
        b.sync.reset();
        fs::remove_all(root);
    }
}
