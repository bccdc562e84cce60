// Clipboard history: search and insertion at 10,000 entries, saving 10,000 entries off the
// main thread, and how long the main thread is held while a 20 MB image copy is read, on the
// simulated pasteboard and (with a display) between two X11 clients.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "clipboard/ClipboardRuntime.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"

using namespace clipboard;

namespace {

base::WallTime at(int i) { return base::WallTime(std::chrono::seconds(1'800'000'000 + i)); }

// 10,000 texts of a sentence or two, as people copy them.
ClipStore bigStore() {
    ClipStore store;
    store.limit = 10'000;
    store.bytes = 1'000'000'000;
    for (int i = 0; i < 10'000; ++i) {
        std::string text = "Entry " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, copied from a page about " +
                           (i % 3 ? "gardening" : "astronomy") + " on the " + std::to_string(i % 28 + 1) + "th.";
        store.items.push_back({newEntryId(), Clip::makeText(std::move(text)), i % 500 == 0, "Web Browser",
                               "org.example.browser", at(i)});
    }
    return store;
}

void BM_SearchTenThousand(benchmark::State& state) {
    auto store = bigStore();
    const char* queries[] = {"astronomy on the 12th", "ZEBRA", "entry 9999"};
    int q = 0;
    for (auto _ : state) {
        auto results = store.results(queries[q++ % 3]);
        benchmark::DoNotOptimize(results);
    }
    state.counters["hits of the first query"] = static_cast<double>(store.results(queries[0]).size());
}
BENCHMARK(BM_SearchTenThousand)->Unit(benchmark::kMillisecond);

void BM_InsertWithEvictionAtTenThousand(benchmark::State& state) {
    auto store = bigStore();
    int i = 0;
    for (auto _ : state) {
        // Copy n is made at time n: one index for both, read before it moves on.
        const int n = i++;
        bool stored = store.insert(Clip::makeText("fresh copy " + std::to_string(n)), "Editor", {}, at(n));
        benchmark::DoNotOptimize(stored);
    }
    state.counters["entries"] = static_cast<double>(store.items.size());
}
BENCHMARK(BM_InsertWithEvictionAtTenThousand)->Unit(benchmark::kMillisecond);

// The main thread's share of a save (the records it copies); the write runs on the queue.
void BM_SaveTenThousandMainThreadPart(benchmark::State& state) {
    auto folder = base::makePrivateTempDirectory("clipbench");
    auto store = bigStore();
    for (auto& e : store.items) e.pinned = false;
    base::SerialQueue queue(kHistoryQueueName);
    ClipboardFiles files(std::nullopt, folder / "clipboard-history.json", queue);
    for (auto _ : state) {
        files.saveHistoryAsync(store.items);
        state.PauseTiming();
        queue.drain();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveTenThousandMainThreadPart)->Unit(benchmark::kMillisecond);

// The whole write on the history queue (encode, write, flush, swap).
void BM_SaveTenThousandOnTheQueue(benchmark::State& state) {
    auto folder = base::makePrivateTempDirectory("clipbench");
    auto store = bigStore();
    std::vector<PersistedPin> records;
    for (const auto& e : store.items) records.push_back(PersistedPin::fromEntry(e));
    for (auto _ : state) benchmark::DoNotOptimize(writeAtomic(records, folder / "clipboard-history.json"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveTenThousandOnTheQueue)->Unit(benchmark::kMillisecond);

constexpr int kStartPins = 10'000;

// 10,000 pinned records, as the pins file holds them after years of keeping things at hand.
std::vector<ClipStore::Entry> tenThousandPins() {
    std::vector<ClipStore::Entry> pins;
    for (int i = 0; i < kStartPins; ++i)
        pins.push_back({newEntryId(),
                        Clip::makeText("pinned entry " + std::to_string(i) + ": a sentence or two someone keeps at hand"),
                        true, "Editor", "org.example.Editor", at(i)});
    return pins;
}

// The merge of the pins read at a start into the store, alone.
void BM_RestoreTenThousandPins(benchmark::State& state) {
    auto pins = tenThousandPins();
    for (auto _ : state) {
        ClipStore store;
        store.restorePinned(pins);
        benchmark::DoNotOptimize(store.items.data());
    }
    state.counters["pins"] = kStartPins;
}
BENCHMARK(BM_RestoreTenThousandPins)->Unit(benchmark::kMillisecond);

// The same merge done as it once was, for the figure before: each pin checked against every
// entry so far and put in at the front.
void BM_RestoreTenThousandPinsOneByOne(benchmark::State& state) {
    auto pins = tenThousandPins();
    for (auto _ : state) {
        ClipStore store;
        for (auto it = pins.rbegin(); it != pins.rend(); ++it) {
            bool held = std::any_of(store.items.begin(), store.items.end(),
                                    [&](const ClipStore::Entry& e) { return e.clip == it->clip; });
            if (!held) store.items.insert(store.items.begin(), *it);
        }
        benchmark::DoNotOptimize(store.items.data());
    }
}
BENCHMARK(BM_RestoreTenThousandPinsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(3);

// The history's start with 10,000 pins (the simulated desktop): the pins file read and
// decoded, the pins restored, the watcher started.
void BM_HistoryStartWithTenThousandPins(benchmark::State& state) {
    auto folder = base::makePrivateTempDirectory("clipbench");
    std::vector<PersistedPin> records;
    for (const auto& e : tenThousandPins()) records.push_back(PersistedPin::fromEntry(e));
    writeAtomic(records, folder / "clipboard-pins.json");
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    platform::sim::SimPasteboard pasteboard;
    std::size_t restored = 0;
    for (auto _ : state) {
        ClipboardRuntime runtime(ClipboardNeeds{.scheduler = scheduler,
                                                .defaults = defaults,
                                                .pasteboard = &pasteboard,
                                                .apps = &sim.apps,
                                                .pinsPath = folder / "clipboard-pins.json",
                                                .historyPath = folder / "clipboard-history.json"});
        auto history = runtime.makeHistory({.startWatcher = true, .seedCurrent = false});
        restored = history->store().pinnedCount();
        state.PauseTiming();
        history.reset();
        runtime.drain();
        scheduler.runPending();
        state.ResumeTiming();
    }
    state.counters["pins restored"] = static_cast<double>(restored);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_HistoryStartWithTenThousandPins)->Unit(benchmark::kMillisecond);

// Captures a 20 MB PNG copy (which the 8 MiB budget then refuses); reports the longest stretch the main thread was held (the
// capture call, then the insert when the read's result comes back) beside the whole read.
void captureLargeImage(benchmark::State& state, platform::Pasteboard& pasteboard,
                       const std::function<void()>& copyAgain) {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    sim.world.addApp(101, "org.gimp.GIMP", "GNU Image Manipulation Program");
    sim.world.front = 101;
    ClipboardRuntime runtime(ClipboardNeeds{.scheduler = scheduler,
                                            .defaults = defaults,
                                            .pasteboard = &pasteboard,
                                            .apps = &sim.apps,
                                            .pinsPath = std::nullopt,
                                            .historyPath = std::nullopt});
    auto history = runtime.makeHistory({.startWatcher = false, .seedCurrent = false});
    double longest = 0, whole = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history->clear();
        copyAgain();
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        history->capture(true);
        auto t1 = std::chrono::steady_clock::now();
        runtime.readerQueue().drain();
        auto t2 = std::chrono::steady_clock::now();
        scheduler.runPending();
        auto t3 = std::chrono::steady_clock::now();
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        longest = std::max({longest, ms(t1 - t0), ms(t3 - t2)});
        whole = ms(t3 - t0);
    }
    state.counters["main thread held, longest ms"] = longest;
    state.counters["whole capture ms"] = whole;
}

platform::Bytes pngOf(std::size_t size) {
    platform::Bytes png(size, 0x5A);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::copy(std::begin(signature), std::end(signature), png.begin());
    return png;
}

void BM_ReadTwentyMegabyteImageSimulated(benchmark::State& state) {
    platform::sim::SimPasteboard pasteboard;
    auto png = pngOf(20'000'000);
    int n = 0;
    captureLargeImage(state, pasteboard, [&] {
        png[100] = static_cast<std::uint8_t>(++n);
        pasteboard.copy({{{{"image/png", png}}}});
    });
}
BENCHMARK(BM_ReadTwentyMegabyteImageSimulated)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadTwentyMegabyteImageX11(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X11 display (run under scripts/with-test-desktop)");
        return;
    }
    std::string problem;
    auto ours = platform::linux_desktop::X11Pasteboard::open(&problem);
    auto other = platform::linux_desktop::X11Pasteboard::open(&problem);
    if (!ours || !other) {
        state.SkipWithError(problem.c_str());
        return;
    }
    auto png = pngOf(20'000'000);
    int n = 0;
    captureLargeImage(state, *ours, [&] {
        png[100] = static_cast<std::uint8_t>(++n);
        auto before = ours->changeCount();
        other->write({{{{"image/png", png}}}});
        // The other client's copy reaches us as a selection event.
        for (int i = 0; i < 500 && ours->changeCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}
BENCHMARK(BM_ReadTwentyMegabyteImageX11)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
