/*
 * Tests window pictures from the size rules and the cache up to whole capture runs on the
 * simulated desktop. A run tries the quick capture first and takes a slower snapshot of visible
 * windows it missed. The pictures are cached by window id and handed over through the scheduler,
 * so the tests look at results only after runPending(). Cached pictures go when their application
 * is purged, when memory runs short, or when thumbnails are turned off.
 */
#include <gtest/gtest.h>

#include <future>

#include "Rig.h"

namespace switcher_tests {
namespace {

using switcher::CaptureSettings;
using switcher::Thumbnails;
using switcher::WindowItem;

platform::Screen screen(double width, double scale) { return {1, "s", {0, 0, width, 900}, {0, 0, width, 900}, scale}; }

TEST(Thumbnails, CaptureSettingsFollowTheScreens) {
    // Among these cases only the single 1280-wide screen at scale 2 gets the second pair. A wider
    // screen, scale 1, no screen at all, or a wider screen beside it all give the first.
    EXPECT_EQ(Thumbnails::captureSettings({screen(1440, 2)}), (CaptureSettings{0xA01, 4}));
    EXPECT_EQ(Thumbnails::captureSettings({screen(1280, 2)}), (CaptureSettings{0x801, 2}));
    EXPECT_EQ(Thumbnails::captureSettings({screen(1280, 1)}), (CaptureSettings{0xA01, 4}));
    EXPECT_EQ(Thumbnails::captureSettings({}), (CaptureSettings{0xA01, 4}));
    EXPECT_EQ(Thumbnails::captureSettings({screen(1280, 2), screen(2000, 2)}), (CaptureSettings{0xA01, 4}));

    // Pictures are asked at a cell's picture area, in pixels of the sharpest screen.
    auto fit = [](std::vector<platform::Screen> screens) {
        auto f = Thumbnails::pictureFit(screens);
        return std::pair{f.width, f.height};
    };
    // The area is 190 by 104 at scale 1, which also serves when there is no screen. Scale 2
    // doubles it, and at 1.25 the width of 237.5 becomes 238.
    EXPECT_EQ(fit({}), (std::pair{190, 104}));
    EXPECT_EQ(fit({screen(1280, 1), screen(1280, 2)}), (std::pair{380, 208}));
    EXPECT_EQ(fit({screen(1280, 1.25)}), (std::pair{238, 130}));
}

TEST(Thumbnails, SizesFromTheRules) {
    // One pixel over the limit of 440: the height follows as 300 * 440 / 441, about 299.3, and
    // becomes 299. A single colour has to survive the reduction unchanged.
    platform::Image wide{441, 300, std::vector<std::uint32_t>(441 * 300, 0xFF102030)};
    auto small = Thumbnails::downscale(wide);
    EXPECT_EQ(small.width, 440);
    EXPECT_EQ(small.height, 299);
    EXPECT_EQ(small.pixels[0], 0xFF102030u);
    platform::Image fits{440, 300, std::vector<std::uint32_t>(440 * 300, 1)};
    EXPECT_EQ(Thumbnails::downscale(fits).pixels.size(), fits.pixels.size());

    // A snapshot is asked at twice the window's size but at most 440 wide, with the proportions
    // kept: 1000 by 700 would double to 2000 and is cut to 440 by 308.
    EXPECT_EQ(Thumbnails::snapshotSize(100, 80), (std::pair{200, 160}));
    EXPECT_EQ(Thumbnails::snapshotSize(1000, 700), (std::pair{440, 308}));
    EXPECT_EQ(Thumbnails::snapshotSize(1, 1), (std::pair{2, 2}));
}

TEST(Thumbnails, CacheKeepsTheLatest32) {
    switcher::ThumbnailLRUCache<int> lru;
    for (int i = 1; i <= 32; ++i) lru.set(static_cast<WindowId>(i), i);
    EXPECT_EQ(lru.get(1), 1);  // now the most recent
    // Reading 1 has moved it to the recent end, so 2 is now the oldest and makes room for 33.
    lru.set(33, 33);
    EXPECT_EQ(lru.values.size(), 32u);
    EXPECT_FALSE(lru.values.contains(2)) << "the least recently used goes";
    EXPECT_TRUE(lru.values.contains(1));
    // Left are 1 and 3 to 33. The 17 odd ones go and the 15 even ones from 4 to 32 stay; values
    // and order have to shrink together.
    lru.removeAll([](int v) { return v % 2 == 1; });
    EXPECT_EQ(lru.values.size(), 15u);
    EXPECT_EQ(lru.order.size(), 15u);
}

// One entry of each kind: a large window, a minimized one, a small one, and an application without
// a window under id 0. Pictures are collected by index in items, so tests look them up through
// indexOf().
struct Capturing : Rig {
    std::map<int, std::shared_ptr<const platform::Image>> got;
    std::vector<WindowItem> items;
    Capturing() {
        addApp(10, "Alpha");
        addWindow(101, 10, "A", 1000, 700);
        addWindow(102, 10, "Min", 1000, 700).minimized = true;
        addWindow(103, 10, "Slow", 100, 80);
        items = inventory.listWindows({}, 2.0f, false);
        WindowItem windowless{{10, 0}, {10, "a", "Alpha"}, "Alpha", false, false, 0, true, false};
        items.push_back(windowless);
    }
    int indexOf(WindowId id) {
        for (int i = 0; i < static_cast<int>(items.size()); ++i)
            if (items[i].windowID == id) return i;
        return -1;
    }
    void capture() {
        thumbnails.capture(items, [this](int i, std::shared_ptr<const platform::Image> image) { got[i] = image; });
        scheduler.runPending();
    }
};

TEST(Thumbnails, QuickPathThenSlowPathForWhatItMissed) {
    Capturing c;
    // 102 is minimized and 103 visible, so only 103 gets the second try, as the single snapshot
    // counted below shows.
    c.sim.windowCapture.fastFails = {102, 103};
    c.capture();
    ASSERT_EQ(c.got.size(), 2u) << "the minimized window has no fallback, the windowless entry nothing";
    EXPECT_EQ(c.got.at(c.indexOf(101))->width, 440) << "reduced";
    EXPECT_GT(c.sim.windowCapture.lastFit.width, 0) << "the quick path is told the size the grid shows";
    EXPECT_EQ(c.got.at(c.indexOf(103))->width, 200) << "asked at twice its size";
    EXPECT_EQ(c.sim.windowCapture.snapshots, 1);
    EXPECT_EQ(c.thumbnails.cachedCount(), 2u);
    EXPECT_NE(c.thumbnails.cachedThumbnail(103), nullptr);
    EXPECT_EQ(c.thumbnails.cachedThumbnail(0), nullptr);
}

TEST(Thumbnails, ARunKeepsTheWindowsItPicturesReadableUntilItEnds) {
    Capturing c;
    c.capture();
    EXPECT_EQ(c.sim.windowCapture.lastRetained, (std::vector<WindowId>{101, 103}))
        << "asked at once; minimized windows and applications without windows have no pixels";
    EXPECT_TRUE(c.sim.windowCapture.retained.empty());
    EXPECT_EQ(c.sim.windowCapture.releases, 1);

    auto task = c.thumbnails.capture(c.items, [](int, auto) {});
    // The cancel comes after the run has asked for its windows, so ending early must release them
    // as well.
    task->cancel();
    c.scheduler.runPending();
    EXPECT_TRUE(c.sim.windowCapture.retained.empty()) << "a cancelled run lets them go too";
}

TEST(Thumbnails, WithoutTheQuickPathEveryVisibleWindowGoesSlow) {
    Capturing c;
    c.sim.windowCapture.fastPath = false;
    // 101 and 103 come as snapshots, 101 reduced from 1000 to 440; the minimized 102 gets nothing.
    c.capture();
    EXPECT_EQ(c.got.size(), 2u);
    EXPECT_EQ(c.got.at(c.indexOf(101))->width, 440);
}

TEST(Thumbnails, ACancelledCaptureStartsNoFurtherWindow) {
    Capturing c;
    // Pictures already on their way to the main thread still arrive (the panel drops them by
    // its own generation check).
    auto task = c.thumbnails.capture(c.items, [&](int i, auto image) { c.got[i] = image; });
    task->cancel();
    c.scheduler.runPending();
    EXPECT_FALSE(c.got.empty());

    // A capture cancelled before it runs takes no picture at all.
    base::SerialQueue queue("held", base::SerialQueue::Mode::Thread);
    Thumbnails t(c.scheduler, c.defaults, {.screens = c.sim.screens, .capture = &c.sim.windowCapture}, queue);
    std::promise<void> release;
    // Keeps the queue's thread busy, so the capture cannot begin before it is cancelled.
    queue.async([f = release.get_future().share()] { f.wait(); });
    std::atomic<int> delivered{0};
    auto later = t.capture(c.items, [&](int, auto) { ++delivered; });
    later->cancel();
    release.set_value();
    // The capture's turn on the queue has to be over before the scheduler runs, or a late picture
    // could go unnoticed.
    queue.drain();
    c.scheduler.runPending();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(t.cachedCount(), 0u);
}

TEST(Thumbnails, PurgeMemoryPressureAndToggle) {
    Capturing c;
    c.capture();
    c.addApp(20, "Bravo");
    c.addWindow(201, 20, "B");
    c.items = c.inventory.listWindows({}, 2.0f, false);
    c.capture();
    // The quick path fails for nothing here, so the minimized 102 is pictured too: three windows
    // of Alpha and one of Bravo. Purging pid 10 leaves only Bravo's.
    EXPECT_EQ(c.thumbnails.cachedCount(), 4u);
    c.thumbnails.purge(10);
    EXPECT_EQ(c.thumbnails.cachedCount(), 1u);
    c.sim.memoryPressure.signal();
    EXPECT_EQ(c.thumbnails.cachedCount(), 0u);
    EXPECT_EQ(c.sim.memoryPressure.installs, 1) << "installed once";

    c.defaults.setBoolean("showThumbnails", true);
    c.capture();
    c.thumbnails.toggle();
    EXPECT_EQ(c.defaults.boolean("showThumbnails"), false);
    EXPECT_EQ(c.thumbnails.cachedCount(), 0u);
    c.sim.windowCapture.granted = false;
    // Turning thumbnails on without access still saves the setting, and asks for access once.
    c.thumbnails.toggle();
    EXPECT_EQ(c.defaults.boolean("showThumbnails"), true);
    EXPECT_EQ(c.sim.windowCapture.accessRequests, 1);
}

TEST(Thumbnails, RelaunchQuitsThenStartsTheNewInstance) {
    Rig r;
    std::vector<std::string> steps;
    r.sim.selfLauncher.succeeds = true;
    // The callback notes whether a start had already happened. "quit" alone proves that the old
    // instance is told to go first.
    r.thumbnails.relaunchApp([&] { steps.push_back(r.sim.selfLauncher.starts ? "quit after start" : "quit"); });
    EXPECT_EQ(steps, std::vector<std::string>{"quit"});
    EXPECT_EQ(r.sim.selfLauncher.starts, 1);
}

}  // namespace
}  // namespace switcher_tests
