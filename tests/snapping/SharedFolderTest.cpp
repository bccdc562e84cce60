// Two settings stores, as on two computers, sharing one real folder on disk: the file and the
// folder's real change notifications carry edits from one to the other. The sync's own delays
// run on the manual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/QtTestApp.h"
#include "base/AtomicFile.h"
#include "base/ManualScheduler.h"
#include "platform/linux/InotifyFolderWatch.h"
#include "settings/SettingsRuntime.h"
#include "snapping/LayoutSync.h"

using namespace snapping;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Computer {
    Computer(const fs::path& settingsFile, base::ManualScheduler& scheduler, base::SerialQueue& io,
             platform::FolderWatch& watch, SyncDelays delays = {})
        : defaults(settingsFile),
          runtime({scheduler, defaults}),
          store(runtime.preferences),
          link(store, scheduler, io, watch, delays) {}

    SharedLayouts& sync() { return link.sync(); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& z : store.layouts().zones) out.push_back(z.name);
        return out;
    }
    void setZones(std::vector<Zone> zones) {
        auto next = store.layouts();
        next.zones = std::move(zones);
        store.setLayouts(std::move(next));
    }

    base::Defaults defaults;
    settings::SettingsRuntime runtime;
    LayoutStore store;
    LayoutSync link;
};

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "needs an X display for the Qt event loop (run under the test desktop)";
        testing_support::qtApp();
        std::string pattern = (fs::temp_directory_path() / "sharedfolder.XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        folder = root / "Shared";
        fs::create_directory(folder);
        first = std::make_unique<Computer>(root / "first.json", scheduler, io, watch);
        second = std::make_unique<Computer>(root / "second.json", scheduler, io, watch);
    }
    void TearDown() override {
        first.reset();
        second.reset();
        settle();
        if (!root.empty()) fs::remove_all(root);
    }
    // Lets the folder notifications in, and runs what they post.
    void settle() {
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            scheduler.runPending();
        }
    }
    // A local edit is written after 0.45 s; the other computer reloads 0.15 s after the event.
    void carry() {
        scheduler.advance(450ms);
        settle();
        scheduler.advance(150ms);
        settle();
    }
    std::vector<std::string> fileNames() {
        std::vector<std::string> out;
        if (auto bytes = base::readFile(folder / ZoneFile::fileName))
            if (auto decoded = ZoneFile::decode(*bytes))
                for (auto& z : decoded->zones) out.push_back(z.name);
        return out;
    }
    static Zone zone(std::string name) {
        Zone z = Zone::make();
        z.name = std::move(name);
        return z;
    }

    fs::path root, folder;
    base::ManualScheduler scheduler;
    base::SerialQueue io{SharedLayouts::queueName, base::SerialQueue::Mode::Inline};
    platform::linux_desktop::InotifyFolderWatch watch;
    std::unique_ptr<Computer> first, second;
};

using Names = std::vector<std::string>;

TEST_F(SharedFolder, AnEditOnOneReachesTheOtherThroughTheFile) {
    first->setZones({zone("Wide left")});
    first->sync().link(folder);
    settle();
    second->setZones({zone("Tall right")});
    second->sync().link(folder);
    settle();
    EXPECT_EQ(second->names(), (Names{"Wide left", "Tall right"}));
    carry();  // the second writes its merged list back; the first picks it up
    EXPECT_EQ(fileNames(), (Names{"Wide left", "Tall right"}));
    EXPECT_EQ(first->names(), (Names{"Wide left", "Tall right"}));

    auto zones = first->store.layouts().zones;
    zones[0].name = "Wide left, renamed";
    zones.erase(zones.begin() + 1);
    first->setZones(zones);
    carry();
    EXPECT_EQ(second->names(), (Names{"Wide left, renamed"}));
    EXPECT_EQ(first->sync().issue(), "");
    EXPECT_EQ(second->sync().issue(), "");
}

TEST_F(SharedFolder, EditsMadeWhileTheFolderIsUnreachableSurviveARestart) {
    first->setZones({zone("Left")});
    first->sync().link(folder);
    settle();
    second->sync().link(folder);
    settle();
    ASSERT_EQ(second->names(), (Names{"Left"}));

    // The folder goes away (a file takes its place, which no one can open as a folder).
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    settle();
    EXPECT_EQ(first->sync().issue(), SharedLayouts::kRetrying);
    auto zones = first->store.layouts().zones;
    zones[0].name = "Left, edited offline";
    first->setZones(zones);
    scheduler.advance(450ms);
    settle();
    // The edit waits for the folder: the next attempt to reach it merges it in.
    EXPECT_EQ(first->sync().issue(), SharedLayouts::kRetrying);
    EXPECT_TRUE(first->sync().dirty());

    // A restart of the first computer.
    first.reset();
    settle();
    first = std::make_unique<Computer>(root / "first.json", scheduler, io, watch);
    EXPECT_EQ(first->names(), (Names{"Left, edited offline"}));
    first->sync().resume();
    settle();
    EXPECT_EQ(first->sync().folder(), folder.string());
    EXPECT_EQ(first->sync().issue(), SharedLayouts::kRetrying);
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(first->sync().issue(), SharedLayouts::kRetrying);
    scheduler.advance(5s);
    settle();
    EXPECT_EQ(first->sync().issue(), SharedLayouts::kUnreachable);
    EXPECT_EQ(second->sync().issue(), SharedLayouts::kUnreachable);

    // The folder comes back with a layout added elsewhere meanwhile.
    fs::remove(folder);
    fs::create_directory(folder);
    Zone added = zone("Added elsewhere");
    auto left = second->store.layouts().zones[0];
    ASSERT_FALSE(base::writeFileAtomically(folder / ZoneFile::fileName, *ZoneFile{{left, added}}.encode()));
    settle();
    scheduler.advance(150ms);
    settle();
    EXPECT_EQ(first->sync().issue(), "");
    EXPECT_EQ(first->names(), (Names{"Left, edited offline", "Added elsewhere"}));
    carry();
    EXPECT_EQ(fileNames(), (Names{"Left, edited offline", "Added elsewhere"}));
    EXPECT_EQ(second->names(), (Names{"Left, edited offline", "Added elsewhere"}));
    EXPECT_EQ(second->sync().issue(), "");
    EXPECT_FALSE(first->defaults.contains(SharedLayouts::pendingSetting));
}

struct AwayEdits {
    const char* what;
    bool restarted;      // both quit before the folder goes; each then runs alone while it is away
    int earlierEditor;   // 0 or 1: who edits first (the other edits a minute later)
    int layouts[2];      // the layout each computer renames: [first computer, second computer]
    int firstBack;       // with `restarted`: who starts first once the folder is back
    Names expected;
};

// Two computers edit while the folder is moved away and back: whichever comes back first,
// each keeps the layout it edited and takes the other's; a layout both edited goes to the
// later edit.
TEST_F(SharedFolder, EditsOnBothComputersWhileTheFolderIsAwayAreAllKept) {
    const AwayEdits cases[] = {
        {"running, different layouts", false, 0, {0, 1}, 0, {"Left by 1", "Right by 2"}},
        {"running, different layouts, the other edits first", false, 1, {0, 1}, 0, {"Left by 1", "Right by 2"}},
        {"running, different layouts, roles swapped", false, 0, {1, 0}, 0, {"Left by 2", "Right by 1"}},
        {"restarted, different layouts, first back first", true, 0, {0, 1}, 0, {"Left by 1", "Right by 2"}},
        {"restarted, different layouts, second back first", true, 0, {0, 1}, 1, {"Left by 1", "Right by 2"}},
        {"running, one layout, the second edits later", false, 0, {0, 0}, 0, {"Left by 2", "Right"}},
        {"running, one layout, the first edits later", false, 1, {0, 0}, 0, {"Left by 1", "Right"}},
        {"restarted, one layout, the later edit back first", true, 0, {0, 0}, 1, {"Left by 2", "Right"}},
        {"restarted, one layout, the later edit back last", true, 0, {0, 0}, 0, {"Left by 2", "Right"}},
        {"restarted, one layout, the first edits later, back first", true, 1, {0, 0}, 0, {"Left by 1", "Right"}},
    };
    fs::path away = root / "Shared, moved away";
    // Each computer's settings live away from the folder above the shared one, which both watch
    // while the shared folder is away.
    const fs::path settings[2] = {root / "first" / "settings.json", root / "second" / "settings.json"};
    for (const auto& file : settings) fs::create_directory(file.parent_path());
    platform::linux_desktop::InotifyFolderWatch watches[2];
    first = std::make_unique<Computer>(settings[0], scheduler, io, watches[0]);
    second = std::make_unique<Computer>(settings[1], scheduler, io, watches[1]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Computer* sides[2] = {first.get(), second.get()};
        auto restart = [&](int i) {
            auto& slot = i == 0 ? first : second;
            slot.reset();
            settle();
            slot = std::make_unique<Computer>(settings[i], scheduler, io, watches[i]);
            sides[i] = slot.get();
            slot->sync().resume();
            settle();
        };
        auto quit = [&](int i) {
            (i == 0 ? first : second).reset();
            sides[i] = nullptr;
            settle();
        };
        auto rename = [&](int i) {
            auto zones = sides[i]->store.layouts().zones;
            int which = c.layouts[i];
            zones[static_cast<std::size_t>(which)].name = (which == 0 ? "Left by " : "Right by ") + std::to_string(i + 1);
            sides[i]->setZones(zones);
            scheduler.advance(450ms);
            settle();
        };
        // Until both are unreachable: two retries five seconds apart, then the folder above is watched.
        auto giveUp = [&] {
            for (int i = 0; i < 3; ++i) {
                scheduler.advance(5s);
                settle();
            }
        };

        first->setZones({zone("Left"), zone("Right")});
        first->sync().link(folder);
        settle();
        second->setZones({});
        second->sync().link(folder);
        settle();
        carry();
        ASSERT_EQ(second->names(), (Names{"Left", "Right"}));

        if (!c.restarted) {
            fs::rename(folder, away);
            settle();
            giveUp();
            ASSERT_EQ(first->sync().issue(), SharedLayouts::kUnreachable);
            ASSERT_EQ(second->sync().issue(), SharedLayouts::kUnreachable);
            rename(c.earlierEditor);
            scheduler.advance(60s);
            rename(1 - c.earlierEditor);
            fs::rename(away, folder);
            for (int i = 0; i < 4; ++i) carry();
        } else {
            quit(0);
            quit(1);
            fs::rename(folder, away);
            for (int i : {c.earlierEditor, 1 - c.earlierEditor}) {
                restart(i);
                giveUp();
                ASSERT_EQ(sides[i]->sync().issue(), SharedLayouts::kUnreachable);
                rename(i);
                quit(i);
                scheduler.advance(60s);
            }
            fs::rename(away, folder);
            for (int i : {c.firstBack, 1 - c.firstBack}) {
                restart(i);
                carry();
            }
            for (int i = 0; i < 3; ++i) carry();
        }

        EXPECT_EQ(fileNames(), c.expected);
        EXPECT_EQ(first->names(), c.expected);
        EXPECT_EQ(second->names(), c.expected);
        for (Computer* side : {first.get(), second.get()}) {
            EXPECT_EQ(side->sync().issue(), "");
            EXPECT_FALSE(side->sync().dirty());
            EXPECT_FALSE(side->defaults.contains(SharedLayouts::pendingSetting));
        }

        // The next case starts from two computers with no folder linked.
        first->sync().disconnect();
        second->sync().disconnect();
        fs::remove(folder / ZoneFile::fileName);
        settle();
    }
    first.reset();
    second.reset();
    settle();
}
struct OverlappingWrites {
    const char* what;
    int layouts[2];     // the layout each computer renames: [first computer, second computer]
    int earlierEditor;  // 0 or 1: who edits first (the other edits 3 s later)
    int firstWriter;    // 0 or 1: whose write starts first; the other's runs while it is under way
    Names expected;
};

// Both computers see the folder go at the same moment, so their retries line up: both merge the
// file as it comes back, and both write at once, each having checked the file before the other
// wrote. Each keeps the layout it edited and takes the other's; a layout both edited goes to
// the later edit, whoever writes first.
TEST_F(SharedFolder, OverlappingWritesAfterTheFolderReturnsKeepBothEdits) {
    const OverlappingWrites cases[] = {
        {"different layouts, the first writes first", {0, 1}, 0, 0, {"Left by 1", "Right by 2"}},
        {"different layouts, the second writes first", {0, 1}, 0, 1, {"Left by 1", "Right by 2"}},
        {"different layouts, the second edits first and writes first", {0, 1}, 1, 1, {"Left by 1", "Right by 2"}},
        {"one layout, the earlier edit written first", {0, 0}, 0, 0, {"Left by 2", "Right"}},
        {"one layout, the later edit written first", {0, 0}, 0, 1, {"Left by 2", "Right"}},
        {"one layout, the first edits later and writes first", {0, 0}, 1, 0, {"Left by 1", "Right"}},
        {"one layout, the first edits later and writes last", {0, 0}, 1, 1, {"Left by 1", "Right"}},
    };
    platform::linux_desktop::InotifyFolderWatch watches[2];
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path dir = root / ("case " + std::to_string(++n));
        fs::path shared = dir / "Shared", away = dir / "Shared, moved away";
        fs::create_directories(shared);
        std::unique_ptr<Computer> sides[2];
        for (int i : {0, 1}) {
            // The second writer's delay is a little longer, so the order of the two writes is known.
            SyncDelays delays;
            delays.write = i == c.firstWriter ? 450ms : 460ms;
            sides[i] = std::make_unique<Computer>(dir / (std::to_string(i) + ".json"), scheduler, io, watches[i], delays);
        }
        auto namesInFile = [&] {
            Names out;
            if (auto bytes = base::readFile(shared / ZoneFile::fileName))
                if (auto decoded = ZoneFile::decode(*bytes))
                    for (auto& z : decoded->zones) out.push_back(z.name);
            return out;
        };
        auto rename = [&](int i) {
            auto zones = sides[i]->store.layouts().zones;
            int which = c.layouts[i];
            zones[static_cast<std::size_t>(which)].name = (which == 0 ? "Left by " : "Right by ") + std::to_string(i + 1);
            sides[i]->setZones(zones);
            scheduler.advance(500ms);
            settle();
        };

        sides[0]->setZones({zone("Left"), zone("Right")});
        sides[0]->sync().link(shared);
        settle();
        sides[1]->sync().link(shared);
        settle();
        carry();
        carry();
        ASSERT_EQ(sides[1]->names(), (Names{"Left", "Right"}));

        fs::rename(shared, away);
        settle();
        for (auto& side : sides) ASSERT_EQ(side->sync().issue(), SharedLayouts::kRetrying);
        rename(c.earlierEditor);
        scheduler.advance(3s);
        rename(1 - c.earlierEditor);
        fs::rename(away, shared);
        settle();
        // Both retries come 5 s after the folder went: both merge now and write 0.45 s later.
        scheduler.advance(1s);
        settle();
        bool overlapped = false;
        sides[c.firstWriter]->sync().setBeforeWriteForTests([&] {
            if (overlapped) return;
            overlapped = true;
            scheduler.advance(10ms);  // the other computer's write, while this one is under way
        });
        for (int i = 0; i < 4; ++i) carry();
        EXPECT_TRUE(overlapped);

        EXPECT_EQ(namesInFile(), c.expected);
        for (auto& side : sides) {
            EXPECT_EQ(side->names(), c.expected);
            EXPECT_EQ(side->sync().issue(), "");
            EXPECT_FALSE(side->sync().dirty());
        }
        for (auto& side : sides) side.reset();
        settle();
    }
}
}  // namespace
