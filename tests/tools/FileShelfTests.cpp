// The file shelf on the simulated desktop: what it holds and how files are told apart, the
// drags that summon it and the panel closing by itself, and the private folder for promised files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/sim/SimDragWatch.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimWorld.h"
#include "settings/ToolSettings.h"
#include "tools/FileShelf.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::PointerEventKind;

// A temporary directory that lives as long as the test object. The destructor passes an error code
// to remove_all, so a failed removal does not throw out of it.
struct Folder {
    fs::path root = base::makePrivateTempDirectory("shelf-test");
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Creates the file with its own name as content and returns the full path, so the file exists
    // on disk by the time a test hands it over.
    std::string file(const std::string& name) {
        auto p = root / name;
        std::ofstream(p) << name;
        return p.string();
    }
};

// The host must be empty or "localhost" in any letter case, and the query and fragment are cut
// off. A malformed escape, or one that decodes to a zero byte or a line feed, refuses the whole
// URI instead of giving a shortened path.
TEST(ShelfUris, LocalPathsOnly) {
    struct Case {
        std::string_view uri;
        std::optional<std::string> path;
    };
    for (auto& [uri, path] : std::initializer_list<Case>{
             {"file:///home/a/b.txt", "/home/a/b.txt"},
             {"file://localhost/home/a", "/home/a"},
             {"FILE://LocalHost/x", "/x"},
             {"file:/home/a", "/home/a"},
             {"file:///a%20b/c%25d", "/a b/c%d"},
             {"file:///caf%E9", std::string("/caf\xE9")},  // not UTF-8: kept as bytes
             {"file:///a?q=1#frag", "/a"},
             {"file://remote/home/a", std::nullopt},
             {"http://example.org/a", std::nullopt},
             {"file:///bad%zzescape", std::nullopt},
             {"file:///cut%4", std::nullopt},
             {"file:///nul%00name", std::nullopt},
             {"file:///line%0Abreak", std::nullopt},
             {"file://localhost", std::nullopt},
             {"file:relative", std::nullopt},
         }) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(localPathOfUri(uri), path);
    }
    // The space and the byte 0xE9 are escaped while the slashes stay. The round trip below adds a
    // bare percent sign, which has to become %25, or decoding would meet an incomplete escape and
    // give no path.
    EXPECT_EQ(uriOfPath("/a b/caf\xE9"), "file:///a%20b/caf%E9");
    EXPECT_EQ(localPathOfUri(uriOfPath("/a b/caf\xE9%")), "/a b/caf\xE9%");
    // Comment lines and blank lines are dropped, and a line may end in CR LF or in LF alone.
    EXPECT_EQ(parseUriList("# comment\r\nfile:///a\r\n\r\nfile:///b\nfile:///c"),
              (std::vector<std::string>{"file:///a", "file:///b", "file:///c"}));
}

TEST(ShelfContent, OneEntryPerFileHoweverItIsSpelled) {
    Folder f;
    auto a = f.file("a.txt"), b = f.file("b.txt");
    fs::create_symlink(a, f.root / "link");
    fs::create_directory(f.root / "sub");
    // The two links point at each other, so neither can be resolved to a file. The first of the
    // pair dangles until the second is made.
    fs::create_symlink(f.root / "loop1", f.root / "loop2");
    fs::create_symlink(f.root / "loop2", f.root / "loop1");
    ShelfFiles files;
    auto root = f.root.string();
    // Nine URIs leave three entries. The web address and the foreign host are refused, the link
    // and the path through sub/.. both lead to a.txt, and b.txt and loop1 are each given twice.
    // The unresolvable loop1 still counts as an entry under its own path.
    EXPECT_EQ(files.add({uriOfPath(b), "http://x/a", uriOfPath(a), uriOfPath(root + "/link"),
                         uriOfPath(root + "/sub/../a.txt"), "file://other/" + a, uriOfPath(b),
                         uriOfPath(root + "/loop1"), uriOfPath(root + "/loop1")}),
              3u);
    // Entries keep the order of first arrival, and a.txt keeps the spelling it was first added
    // with.
    EXPECT_EQ(files.paths(), (std::vector<std::string>{b, a, root + "/loop1"}));
    // Removing through the link removes the file it names.
    files.remove(root + "/link");
    EXPECT_EQ(files.paths(), (std::vector<std::string>{b, root + "/loop1"}));
    // Removal compares files as adding does, so the "/./" in the path makes no difference.
    files.removeAll({root + "/./b.txt"});
    EXPECT_EQ(files.paths(), (std::vector<std::string>{root + "/loop1"}));
}

// None of these paths has to exist to be added. The last URI repeats f0, so 10001 URIs give 10000
// entries; the number is large enough for a search through all entries on every add to be felt.
TEST(ShelfContent, TenThousandFilesAtOnce) {
    std::vector<std::string> uris;
    for (int i = 0; i < 10000; ++i) uris.push_back("file:///nowhere/f" + std::to_string(i));
    uris.push_back("file:///nowhere/f0");
    ShelfFiles files;
    EXPECT_EQ(files.add(uris), 10000u);
}

// Stands in for the real panel. It writes to counters and a chooser slot owned by the fixture, so
// tests can still read them after the shelf has destroyed the panel.
struct FakePanel final : ShelfPanel {
    std::function<void()> dismissed;
    int* raises;
    int* activations;
    std::function<void(std::vector<std::string>)>* chooser;
    FakePanel(std::function<void()> d, int* r, int* a, std::function<void(std::vector<std::string>)>* c)
        : dismissed(std::move(d)), raises(r), activations(a), chooser(c) {}
    void raise(bool activate) override {
        ++*raises;
        if (activate) ++*activations;
    }
    void close() override {
        // The callback is copied to a local first: if it makes the owner destroy this panel, the
        // member goes away during the call, but the copy lives until the call returns.
        auto d = dismissed;
        d();
    }
    // Keeps the callback in the fixture, where a test calls it to play the user's choice.
    void choose(std::function<void(std::vector<std::string>)> chosen) override { *chooser = std::move(chosen); }
    void cancelChooser() override { *chooser = nullptr; }
};

// The shelf holds references and pointers to the other members, so it is declared last: members
// are destroyed in reverse order, which takes the shelf away before anything it uses. New
// dependencies belong above it. Time moves only when a test advances the scheduler.
struct Shelf : ::testing::Test {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimWorld world;
    platform::sim::SimScreens screens{world};
    platform::sim::SimPointerMonitor monitor;
    platform::sim::SimDragWatch drags;
    platform::sim::SimPasteboard pasteboard;
    base::SerialQueue queue{kShelfQueueName, base::SerialQueue::Mode::Inline};
    Folder folder;
    int raises = 0, activations = 0;
    std::optional<base::Rect> lastFrame;
    std::function<void(std::vector<std::string>)> chooser;
    std::unique_ptr<FileShelf> shelf;

    void SetUp() override {
        // The frame comes first, then the work area, which leaves out the top 30 units and ends at
        // the same bottom, 1080.
        world.addScreen({0, 0, 1920, 1080}, {0, 30, 1920, 1050});
        make();
    }
    // Replaces the shelf with a fresh one. The new shelf is complete before the assignment
    // destroys the old one. Defaults, counters, chooser and lastFrame belong to the fixture and
    // carry over.
    void make() {
        shelf = std::make_unique<FileShelf>(
            FileShelfNeeds{.scheduler = scheduler,
                           .defaults = defaults,
                           .screens = &screens,
                           .pointerMonitor = &monitor,
                           .dragWatch = &drags,
                           .pasteboard = &pasteboard,
                           .queue = &queue,
                           .promiseFolder = folder.root / "BriskletShelf",
                           .makePanel =
                               [this](FileShelf&, std::optional<base::Rect> frame, std::function<void()> dismissed) {
                                   // Kept so that tests can check the place the shelf asked for;
                                   // the value stays after the panel closes.
                                   lastFrame = frame;
                                   return std::make_unique<FakePanel>(std::move(dismissed), &raises, &activations,
                                                                      &chooser);
                               }},
            true);
    }
    // The default height of 500 is well away from the top and bottom, so tests that pass just x
    // vary the horizontal position alone.
    void drag(double x, double y = 500) { monitor.send({.kind = PointerEventKind::LeftDragged, .location = {x, y}}); }
    void release() { monitor.send({.kind = PointerEventKind::LeftUp, .location = {}}); }
    void settle() { scheduler.runPending(); }
};

// The edge zone is 24 units deep with its limit included. An edge that borders a neighbour does
// not summon: a gap of 2 still counts as bordering, a gap of 4 does not, and neither does a touch
// at a corner, where no stretch of the edge is shared. The dragged types must offer a file or a
// promised file.
TEST_F(Shelf, AFileDragAtAnOuterEdgeSummonsTheShelfThere) {
    struct Case {
        std::string name;
        std::vector<base::Rect> screens;  // frames; the work area is the frame
        double x;
        std::vector<std::string> types = {"text/uri-list"};
        // Three states in one field: false expects the panel at the left, true at the right, and
        // an empty value expects no panel.
        std::optional<bool> rightEdge;  // none: not summoned
    };
    const std::vector<Case> cases{
        {"24 inside the left edge", {{0, 0, 1920, 1080}}, 24, {"text/uri-list"}, false},
        {"24.5 inside the left edge", {{0, 0, 1920, 1080}}, 24.5, {"text/uri-list"}, std::nullopt},
        {"the right edge", {{0, 0, 1920, 1080}}, 1900, {"text/uri-list"}, true},
        {"a promised file", {{0, 0, 1920, 1080}}, 1900, {"XdndDirectSave0"}, true},
        {"plain text", {{0, 0, 1920, 1080}}, 1900, {"text/plain", "UTF8_STRING"}, std::nullopt},
        {"the edge shared with a neighbour", {{0, 0, 1920, 1080}, {1922, 100, 1280, 1024}}, 1910,
         {"text/uri-list"}, std::nullopt},
        {"a neighbour 4 apart", {{0, 0, 1920, 1080}, {1924, 100, 1280, 1024}}, 1910, {"text/uri-list"}, true},
        {"a neighbour touching at a corner", {{0, 0, 1920, 1080}, {1920, 1080, 1280, 1024}}, 1910,
         {"text/uri-list"}, true},
        {"the outer edge of the neighbour", {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 3190,
         {"text/uri-list"}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens are replaced before the new shelf is made, so no tracking or open panel from
        // the previous case remains.
        world.screens.clear();
        for (auto& s : c.screens) world.addScreen(s, s);
        make();
        drags.begin(c.types);
        drag(c.x);
        EXPECT_EQ(shelf->panelOpen(), c.rightEdge.has_value());
        // The frame is 12 in from the edge. At the right, x is the edge less 432, the width of 420
        // plus that margin: 1920 - 432 = 1488, or 3200 - 432 = 2768 on the second screen, whose
        // right edge is 1920 + 1280.
        if (c.rightEdge && lastFrame) {
            double left = *c.rightEdge ? (c.x > 1920 ? 3200 : 1920) - 432 : 12;
            EXPECT_EQ(lastFrame->x, left);
            EXPECT_TRUE(shelf->autoSummoned());
            EXPECT_EQ(activations, 0);  // the focus stays in the application dragged from
        }
    }
}

// Both cost the display a round trip: a drag of many events reads each once.
TEST_F(Shelf, TheTypesAndTheScreensAreReadOncePerDrag) {
    // The type is not one the shelf takes, so this also shows that a negative answer is remembered
    // for the rest of the drag and not asked for again.
    drags.begin({"text/plain"});
    for (int i = 0; i < 50; ++i) drag(500 + i);
    EXPECT_EQ(drags.typeReads, 1);
    EXPECT_FALSE(shelf->panelOpen());
    release();

    // Passes calls through to the real screens and counts them. The counter is mutable because
    // screens() is const. The object is local while the shelf is a fixture member, hence the
    // explicit reset at the end of the test.
    struct CountedScreens final : platform::Screens {
        const platform::Screens& real;
        mutable int reads = 0;
        explicit CountedScreens(const platform::Screens& r) : real(r) {}
        std::vector<platform::Screen> screens() const override {
            ++reads;
            return real.screens();
        }
    } counted(screens);
    shelf = std::make_unique<FileShelf>(FileShelfNeeds{.scheduler = scheduler,
                                                       .defaults = defaults,
                                                       .screens = &counted,
                                                       .pointerMonitor = &monitor,
                                                       .dragWatch = &drags},
                                        true);
    // One hundred events in two drags give two reads, so the remembered screens last for one drag
    // and are read anew for the next. x runs from 500 to 598 in one direction, which meets neither
    // the edge nor the reversal condition.
    for (int d = 0; d < 2; ++d) {
        drags.begin({"text/uri-list"});
        for (int i = 0; i < 50; ++i) drag(500 + 2 * i);
        release();
    }
    EXPECT_EQ(counted.reads, 2);
    EXPECT_FALSE(shelf->panelOpen());
    shelf.reset();  // before the screens it reads
}

// A reversal is a change of horizontal direction: 1000, 1020, 1000, 1020, 1000 turns three times.
// Strokes of 20 count and strokes of 13 do not, even with five turns. At 250 ms a step, the first
// and third turns are two steps, or 500 ms, apart, which is too slow.
TEST_F(Shelf, ThreeQuickReversalsSummonTheShelf) {
    struct Case {
        std::string name;
        std::vector<double> xs;
        base::Duration step;
        bool summoned;
    };
    const std::vector<Case> cases{
        {"three reversals", {1000, 1020, 1000, 1020, 1000}, 50ms, true},
        {"two reversals", {1000, 1020, 1000, 1020}, 50ms, false},
        {"steps of 13", {1000, 1013, 1000, 1013, 1000, 1013, 1000}, 50ms, false},
        {"first and third reversal 0.5 s apart", {1000, 1020, 1000, 1020, 1000}, 250ms, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shelf for each case, so turns counted in one case cannot add to those of the
        // next.
        make();
        drags.begin({"text/uri-list"});
        for (double x : c.xs) {
            drag(x);
            scheduler.advance(c.step);
        }
        EXPECT_EQ(shelf->panelOpen(), c.summoned);
        release();
    }
    // Summoned on the side of the screen's middle the pointer is on.
    ASSERT_TRUE(lastFrame);
    // The first case is the one that opened a panel. Its pointer was at 1000, right of the middle
    // at 960, so the frame is on the right.
    EXPECT_EQ(lastFrame->x, 1920 - 432);
}

TEST_F(Shelf, ASummonedEmptyShelfClosesAfterTheDragEnds) {
    drags.begin({"text/uri-list"});
    drag(5);
    ASSERT_TRUE(shelf->panelOpen());
    release();
    // Open at 440 ms and closed at 460 ms: the two steps bracket the closing delay, so a change to
    // it must move both.
    scheduler.advance(440ms);
    EXPECT_TRUE(shelf->panelOpen());
    scheduler.advance(20ms);
    EXPECT_FALSE(shelf->panelOpen());
    EXPECT_FALSE(shelf->autoSummoned());

    // A shelf that holds files stays.
    auto a = folder.file("a");
    shelf->didDropFiles({uriOfPath(a)});
    drags.begin({"text/uri-list"});
    drag(5);
    ASSERT_TRUE(shelf->panelOpen());
    release();
    scheduler.advance(1s);
    EXPECT_TRUE(shelf->panelOpen());
}

// Three ways for a panel to survive the release: the user opened it, the drag is over it, or the
// tracking was ended before the button came up. Each waits a full second, well past the closing
// delay seen in the test above.
TEST_F(Shelf, APanelTheUserOpenedOrADragIsOverStaysOpen) {
    shelf->open();
    EXPECT_EQ(activations, 1);
    drags.begin({"text/uri-list"});
    drag(5);
    release();
    scheduler.advance(1s);
    EXPECT_TRUE(shelf->panelOpen());

    make();
    drags.begin({"text/uri-list"});
    drag(5);
    // Marks the drag as being over the panel, which must not vanish while a drop on it is under
    // way.
    shelf->setTargeted(true);
    release();
    scheduler.advance(1s);
    EXPECT_TRUE(shelf->panelOpen());
    // A drag that entered and left the panel ended the tracking: the release hides nothing.
    make();
    drags.begin({"text/uri-list"});
    drag(5);
    shelf->setTargeted(false);
    shelf->resetDragTracking(true);
    release();
    scheduler.advance(1s);
    EXPECT_TRUE(shelf->panelOpen());
}

// While the flag for dragging out is set, even a file drag at the very edge is ignored. Completing
// the drag clears it, also when nothing was delivered, and the next drag summons again.
TEST_F(Shelf, DragsOutOfTheShelfNeverSummonIt) {
    shelf->setDraggingOut(true);
    drags.begin({"text/uri-list"});
    drag(5);
    EXPECT_FALSE(shelf->panelOpen());
    shelf->handleDragCompleted({}, false);
    drags.begin({"text/uri-list"});
    drag(5);
    EXPECT_TRUE(shelf->panelOpen());
}

// The panel is 420 by 310 and centred on the pointer's height: 500 - 155 = 345. Near the top it
// stops at 30 + 12 = 42, near the bottom at 1080 - 322 = 758, where 322 is the height plus the
// margin.
TEST(ShelfFrame, FollowsThePointerInsideTheWorkArea) {
    base::Rect visible{0, 30, 1920, 1050};
    EXPECT_EQ(FileShelf::summonedFrame(visible, false, 500), (base::Rect{12, 345, 420, 310}));
    EXPECT_EQ(FileShelf::summonedFrame(visible, true, 40), (base::Rect{1488, 42, 420, 310}));
    EXPECT_EQ(FileShelf::summonedFrame(visible, true, 1079), (base::Rect{1488, 1080 - 322, 420, 310}));
    // Too low for both margins: the bottom one wins.
    EXPECT_EQ(FileShelf::summonedFrame({0, 0, 800, 300}, false, 100).maxY(), 288);
}

TEST_F(Shelf, AvailabilityAndRemovingMissingFiles) {
    auto a = folder.file("a"), b = folder.file("b"), c = folder.file("c"), d = folder.file("d");
    shelf->didDropFiles({uriOfPath(a), uriOfPath(b), uriOfPath(c), uriOfPath(d)});
    // Results of the availability check are published through the scheduler, so they show only
    // after it has run.
    settle();
    EXPECT_TRUE(shelf->missingKeys().empty());
    fs::remove(a);
    shelf->open();
    settle();
    EXPECT_TRUE(shelf->isMissing(a));
    shelf->removeMissing();
    EXPECT_EQ(shelf->notice(), "Removed 1 missing file.");
    for (auto& p : {b, c, d}) fs::remove(p);
    // Nothing was settled since the three files were deleted, so this call has to find them
    // missing without waiting for a published result.
    shelf->removeMissing();
    EXPECT_EQ(shelf->notice(), "Removed 3 missing files.");
    EXPECT_TRUE(shelf->files().empty());
    // The notice is emptied first to show that a call that finds nothing missing writes no
    // message.
    shelf->setNotice("");
    shelf->removeMissing();
    EXPECT_EQ(shelf->notice(), "");
}

// Opening the shelf finds the file gone, but the shelf is cleared before that result is delivered.
// Publishing it anyway would leave a missing key for an entry that no longer exists.
TEST_F(Shelf, ALateAvailabilityResultIsDropped) {
    auto a = folder.file("a");
    shelf->didDropFiles({uriOfPath(a)});
    fs::remove(a);
    shelf->open();  // its check is posted, not yet published
    shelf->clear();
    settle();
    EXPECT_TRUE(shelf->missingKeys().empty());
}

// Entries leave the shelf only when the setting is on and the drop was accepted, and then just the
// dragged ones: a goes and b stays, which leaves 1.
TEST_F(Shelf, AutoClearAfterADragOut) {
    auto a = folder.file("a"), b = folder.file("b");
    struct Case {
        bool autoClear;
        bool dropped;
        std::size_t left;
    };
    for (auto [autoClear, dropped, left] : {Case{true, true, 1}, Case{true, false, 2}, Case{false, true, 2}}) {
        make();
        shelf->setAutoClear(autoClear);
        // The setter also writes the stored setting, which the next shelf made from the same
        // defaults will read.
        EXPECT_EQ(defaults.get(settings::kShelfAutoClear), autoClear);
        shelf->didDropFiles({uriOfPath(a), uriOfPath(b)});
        shelf->setDraggingOut(true);
        shelf->handleDragCompleted({a}, dropped);
        EXPECT_EQ(shelf->files().size(), left);
    }
    // Read when the shelf is made.
    make();
    // The last case stored false, and make() passes the same defaults on.
    EXPECT_FALSE(shelf->autoClear());
}

TEST_F(Shelf, PastingTakesTheFilesOnTheClipboard) {
    pasteboard.copyText("just words");
    EXPECT_FALSE(shelf->pasteFromClipboard());
    EXPECT_EQ(shelf->notice(), "Clipboard does not contain any files to add.");
    auto a = folder.file("a");
    // One usable file is enough for the paste to succeed; the web address beside it is skipped
    // without a message.
    std::string list = uriOfPath(a) + "\r\nhttp://example.org/x\r\n";
    pasteboard.copy({platform::PasteboardItem{{{"text/uri-list", platform::Bytes(list.begin(), list.end())}}}});
    EXPECT_TRUE(shelf->pasteFromClipboard());
    EXPECT_EQ(shelf->files().paths(), std::vector<std::string>{a});
    // A successful paste also clears the notice left by the failed one.
    EXPECT_EQ(shelf->notice(), "");
}

TEST_F(Shelf, TheChooserAddsWhatTheUserPicked) {
    shelf->choose();
    EXPECT_FALSE(chooser);  // only on an open panel
    shelf->open();
    shelf->choose();
    ASSERT_TRUE(chooser);
    auto a = folder.file("a b");
    // The chooser hands over plain paths, not URIs, so the space in the name arrives unescaped and
    // must stay as it is.
    chooser({a});
    EXPECT_EQ(shelf->files().paths(), std::vector<std::string>{a});
}

TEST_F(Shelf, PromisedFilesLiveInAPrivateFolderAndLeaveWithTheShelf) {
    auto dir = shelf->preparePromiseFolder();
    ASSERT_TRUE(dir);
    struct stat st {};
    // lstat does not follow links, so a link at this place would be reported as a link and fail
    // the directory check.
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700);

    auto mine = folder.file("mine");
    std::ofstream(*dir / "p1") << "1";
    std::ofstream(*dir / "p2") << "2";
    std::ofstream(*dir / "p3") << "3";
    // This file is in the folder but is never reported to the shelf, so the shelf must leave it
    // alone.
    std::ofstream(*dir / "earlier-run") << "0";
    shelf->didDropFiles({uriOfPath(mine)});
    for (auto name : {"p1", "p2", "p3"}) shelf->didReceivePromisedFile((*dir / name).string(), *dir);
    shelf->promisedFileFailed("disk full");
    EXPECT_EQ(shelf->notice(), "Could not receive promised file: disk full");
    // The user's own file and the three promised ones; the failed promise adds no entry.
    EXPECT_EQ(shelf->files().size(), 4u);
    // Removed from the shelf: deleted. Dragged out: kept until the shelf is cleared.
    shelf->remove((*dir / "p1").string());
    EXPECT_FALSE(fs::exists(*dir / "p1"));
    shelf->handleDragCompleted({(*dir / "p2").string()}, true);
    EXPECT_TRUE(fs::exists(*dir / "p2"));
    // Stopping deletes the promised files the shelf received, including the one dragged out, but
    // neither the unreported file beside them nor the user's own file outside the folder.
    shelf->stop();
    EXPECT_FALSE(fs::exists(*dir / "p2"));
    EXPECT_FALSE(fs::exists(*dir / "p3"));
    EXPECT_TRUE(fs::exists(*dir / "earlier-run"));
    EXPECT_TRUE(fs::exists(mine));
    // After the stop a file that still arrives is deleted, and nothing is added.
    std::ofstream(*dir / "late") << "4";
    shelf->didReceivePromisedFile((*dir / "late").string(), *dir);
    EXPECT_FALSE(fs::exists(*dir / "late"));
    EXPECT_TRUE(shelf->files().empty());
}

// Goes through two refusals and one success with the same shelf, which shows that a refusal is not
// remembered: the folder is examined again on each call.
TEST_F(Shelf, APromiseFolderSomeoneElseCouldReachIsRefused) {
    // A link planted at the name, and a folder that others may enter.
    fs::create_directory(folder.root / "elsewhere");
    fs::create_directory_symlink(folder.root / "elsewhere", folder.root / "BriskletShelf");
    EXPECT_FALSE(shelf->preparePromiseFolder());
    EXPECT_TRUE(shelf->notice().starts_with("Could not prepare folder for promised files: ")) << shelf->notice();
    // Removes the link itself, not the directory it points to, which frees the name for a real
    // folder.
    fs::remove(folder.root / "BriskletShelf");
    fs::create_directory(folder.root / "BriskletShelf");
    // Set explicitly because the mode of a newly created directory depends on the umask. The same
    // folder passes once its mode is 0700, so one that already exists is accepted if it is
    // private.
    fs::permissions(folder.root / "BriskletShelf", fs::perms(0755));
    EXPECT_FALSE(shelf->preparePromiseFolder());
    fs::permissions(folder.root / "BriskletShelf", fs::perms(0700));
    EXPECT_TRUE(shelf->preparePromiseFolder());
}

// Paths are compared after "." and ".." are resolved, and by whole components: x/../a is inside,
// ../a climbs out, and BriskletShelfX merely shares a prefix. The folder itself does not count as
// one of its files, and a trailing slash on it changes nothing.
TEST(ShelfTemp, ManagedPaths) {
    EXPECT_TRUE(FileShelf::isManagedTempPath("/run/u/BriskletShelf/a", "/run/u/BriskletShelf"));
    EXPECT_TRUE(FileShelf::isManagedTempPath("/run/u/BriskletShelf/x/../a", "/run/u/BriskletShelf/"));
    EXPECT_FALSE(FileShelf::isManagedTempPath("/run/u/BriskletShelf", "/run/u/BriskletShelf"));
    EXPECT_FALSE(FileShelf::isManagedTempPath("/run/u/BriskletShelfX/a", "/run/u/BriskletShelf"));
    EXPECT_FALSE(FileShelf::isManagedTempPath("/run/u/BriskletShelf/../a", "/run/u/BriskletShelf"));
}

// The panel is open when the stop comes, so the test sees it close and the pointer watcher being
// given up. Later drops leave the list empty.
TEST_F(Shelf, AfterTheStopEverythingIsIgnored) {
    auto a = folder.file("a");
    shelf->open();
    shelf->stop();
    EXPECT_FALSE(shelf->panelOpen());
    EXPECT_EQ(monitor.watcherCount(), 0u);
    shelf->didDropFiles({uriOfPath(a)});
    EXPECT_FALSE(shelf->pasteFromClipboard());
    EXPECT_TRUE(shelf->files().empty());
}

}  // namespace
}  // namespace tools
