// From the Cmd-Tab key event to the switcher panel's content being ready, with a warm
// window cache of 40 applications and 150 windows on the simulated desktop; and the grid's
// pictures of 16 of those windows.
#include <benchmark/benchmark.h>

#include "app/DesktopNeeds.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "keyboard/KeyboardRuntime.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "switcher/SwitcherRuntime.h"

namespace {

namespace key = platform::key;
namespace mod = platform::modifier;

// The members build on one another in declaration order: the scheduler, defaults and simulated
// desktop come first because the runtimes are constructed from them, and `keyboard` precedes the
// two runtimes that take its hub. Destruction runs in reverse, so the runtimes go before what they
// were built from.
struct SwitcherBench {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    keyboard::KeyboardRuntime keyboard{app::keyboardNeeds(scheduler, defaults, sim.desktop())};
    settings::SettingsRuntime settings{{scheduler, defaults, &keyboard.hub}};
    switcher::SwitcherRuntime runtime{
        app::switcherNeeds(scheduler, defaults, sim.desktop()), keyboard.hub,
        nullptr};
    // These are aliases into `runtime`, so they must stay declared after it.
    base::SerialQueue& refreshQueue = runtime.refreshQueue;
    base::SerialQueue& axQueue = runtime.axQueue;
    base::SerialQueue& captureQueue = runtime.captureQueue;
    switcher::WindowInventory& inventory = runtime.inventory;
    switcher::WindowTracker& tracker = runtime.tracker;
    switcher::SwitcherPanel& panel = runtime.panel;
    switcher::SwitcherSession& session = runtime.session;

    explicit SwitcherBench(bool grid) {
        // With no delay the panel can be up when the key press returns; the rounds check it at
        // once, without running the scheduler in between.
        defaults.set(settings::kPanelDelayMS, 0);
        defaults.set(settings::kShowThumbnails, grid);
        sim.windowCapture.fastPath = false;
        sim.windowCapture.granted = grid;
        auto& w = sim.world;
        // Ids run without gaps from 1000 to 1149, which the recency loop below relies on when it
        // computes them.
        platform::WindowId next = 1000;
        for (int a = 0; a < 40; ++a) {
            platform::Pid pid = 100 + a;
            w.addApp(pid, "org.example.app" + std::to_string(a), "Application " + std::to_string(a));
            int windows = a < 30 ? 4 : 3;  // 30 x 4 + 10 x 3 = 150
            for (int i = 0; i < windows; ++i) {
                auto& win = w.addWindow(next++, pid, "Document " + std::to_string(i) + " of app " + std::to_string(a),
                                        {double(20 * i), double(10 * a), 900, 700});
                // Only the fourth window of applications 0, 5, 10, 15, 20 and 25 is minimized: 6
                // of 150, leaving 144 for the thumbnail run to pick from.
                win.minimized = (i == 3 && a % 5 == 0);
            }
        }
        w.front = 100;
        // Work handed to this hook is dropped, so none of it runs during a measurement.
        session.runInBackground = [](std::function<void()>) {};
        keyboard.hub.start();
        // The queues are emptied before the scheduler runs, so that anything they post to it is
        // handled before the cache is warmed.
        axQueue.drain();
        refreshQueue.drain();
        scheduler.runPending();
        // Warm: the first listing reads every application; afterwards the cache serves.
        inventory.listWindows(tracker.unifiedMRU.entries, 0.03f, true);
        // The index goes 0, 7, 14 up to 147, giving 22 recency entries.
        for (int i = 0; i < 150; i += 7) tracker.unifiedMRU.touch(switcher::MRUEntry::window(100 + i % 40, 1000 + i));
        sim.keyboardTap.flags = mod::command;
    }
};

void runSwitcherRounds(benchmark::State& state, bool grid) {
    SwitcherBench b(grid);
    for (auto _ : state) {
        bool swallowed = b.sim.keyboardTap.press(key::tab, mod::command);
        benchmark::DoNotOptimize(swallowed);
        benchmark::DoNotOptimize(b.panel.content().labels.data());
        // Nothing is drained after the press, so the content must be complete by the time `press`
        // returns. Minimized windows count towards the 150 labels too.
        if (!b.panel.isVisible() || b.panel.content().labels.size() != 150) state.SkipWithError("panel not ready");
        state.PauseTiming();
        b.sim.keyboardTap.press(key::escape, mod::command);
        b.sim.keyboardTap.release(key::escape);
        // Finishes the work this round left behind while the clock is stopped; otherwise it would
        // spill into the next round's time.
        b.refreshQueue.drain();
        b.captureQueue.drain();
        b.scheduler.runPending();
        state.ResumeTiming();
    }
}

void BM_CmdTabToPanelContentList(benchmark::State& state) { runSwitcherRounds(state, false); }
void BM_CmdTabToPanelContentGrid(benchmark::State& state) { runSwitcherRounds(state, true); }

// The grid's pictures of 16 of the 150 windows (900 by 700 points each, reduced to 440
// pixels wide): from asking to the last picture on the main thread.
void BM_CaptureSixteenThumbnails(benchmark::State& state) {
    SwitcherBench b(true);
    b.sim.windowCapture.fastPath = true;
    std::vector<switcher::WindowItem> items;
    for (auto& item : b.inventory.listWindows({}, 2.0f, false))
        if (!item.minimized && !item.isWindowless && items.size() < 16) items.push_back(item);
    for (auto _ : state) {
        int delivered = 0;
        // The callback holds a reference to this iteration's `delivered`, so the drain and the
        // scheduler run must both happen before the iteration ends. It counts deliveries and does
        // not look at the pictures.
        b.runtime.thumbnails.capture(items, [&](int, auto) { ++delivered; });
        b.captureQueue.drain();
        b.scheduler.runPending();
        if (delivered != 16) state.SkipWithError("not every picture arrived");
    }
}

}  // namespace

// The library chooses the iteration count and may call the function several times; each call
// builds a new desktop before its timed loop starts.
BENCHMARK(BM_CmdTabToPanelContentList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CmdTabToPanelContentGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureSixteenThumbnails)->Unit(benchmark::kMillisecond);
