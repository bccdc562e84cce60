// The palette's search: preparing a catalogue of 2,000 entries once per opening, and ranking
// it as a query is typed one character at a time (what each keystroke costs), together with
// the typed-command parsers and the calculator that every keystroke also runs.
#include <benchmark/benchmark.h>

#include "palette/Calculator.h"
#include "palette/Commands.h"
#include "palette/Controller.h"
#include "palette/Notice.h"
#include "palette/Search.h"
#include "support/TestDesktop.h"

namespace {

std::vector<palette::Entry> catalogue(std::size_t size) {
    static const char* words[] = {"Open", "clipboard", "history", "Keep", "awake", "window", "left", "half",
                                  "Switch", "Super+Tab", "display", "dim", "caf\u00e9", "settings", "shelf", "quit"};
    static const char* categories[] = {"Tools", "Keep Awake", "Window Snapping", "Settings", "Switcher"};
    std::vector<palette::Entry> out;
    for (std::size_t i = 0; i < size; ++i) {
        palette::Entry e;
        e.id = "bench." + std::to_string(i);
        for (std::size_t w = 0; w < 4; ++w) e.title += std::string(w ? " " : "") + words[(i * 7 + w * 3) % 16];
        e.title += " " + std::to_string(i);
        e.subtitle = "Arrange the frontmost window immediately, entry " + std::to_string(i);
        e.category = categories[i % 5];
        e.keywords = {"window", "snap", "tile", words[i % 16], "layout"};
        out.push_back(std::move(e));
    }
    return out;
}

void BM_PrepareCatalogue(benchmark::State& state) {
    auto entries = catalogue(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(palette::SearchIndex(entries));
}
BENCHMARK(BM_PrepareCatalogue)->Arg(60)->Arg(2000)->Unit(benchmark::kMillisecond);

// One iteration types "pause clip" a character at a time: ten rankings.
void BM_RankPerKeystroke(benchmark::State& state) {
    auto entries = catalogue(static_cast<std::size_t>(state.range(0)));
    palette::SearchIndex index(entries);
    const std::string typed = "pause clip";
    for (auto _ : state)
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            auto query = std::string_view(typed).substr(0, n);
            benchmark::DoNotOptimize(index.rank(query));
            benchmark::DoNotOptimize(palette::evaluateMath(query));
            benchmark::DoNotOptimize(palette::parseAwakeMinutes(query));
            benchmark::DoNotOptimize(palette::parseDimPercent(query));
        }
    state.counters["keystrokes"] = benchmark::Counter(static_cast<double>(typed.size()) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RankPerKeystroke)->Arg(60)->Arg(2000)->Unit(benchmark::kMillisecond);

// The whole result list the open palette computes per keystroke with 2,000 entries: the
// ranking, the parsers and the calculator, the copies of the shown entries, and a source of
// found entries (as clipboard history answers) from the second character on.
void BM_ResultListPerKeystroke(benchmark::State& state) {
    testing_support::TestDesktop desk;
    palette::Notice notice{desk.scheduler, desk.sim.screens, nullptr};
    auto entries = catalogue(static_cast<std::size_t>(state.range(0)));
    palette::Controller controller({.scheduler = desk.scheduler, .screens = desk.desktop.screens}, notice,
                                   [&entries] { return entries; });
    controller.foundEntries = [](std::string_view query) {
        std::vector<palette::Entry> out;
        for (int i = 0; i < 3; ++i)
            out.push_back({.id = "clip.inline." + std::to_string(i), .title = std::string(query), .category = "Clipboard"});
        return out;
    };
    const std::string typed = "pause clip";
    for (auto _ : state) {
        // A new opening each time: the open palette keeps the rankings of its last queries.
        state.PauseTiming();
        controller.panel().dismiss();
        controller.open();
        state.ResumeTiming();
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            controller.setQuery(typed.substr(0, n));
            benchmark::DoNotOptimize(controller.results());
        }
    }
    state.counters["keystrokes"] = benchmark::Counter(static_cast<double>(typed.size()) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResultListPerKeystroke)->Arg(60)->Arg(2000)->Unit(benchmark::kMillisecond);

// A 10,000-character paste into the search field.
void BM_RankLongPaste(benchmark::State& state) {
    auto entries = catalogue(2000);
    palette::SearchIndex index(entries);
    std::string pasted;
    for (int i = 0; i < 10000; ++i) pasted += (i % 9 == 8) ? ' ' : static_cast<char>('a' + i % 26);
    for (auto _ : state) benchmark::DoNotOptimize(index.rank(pasted));
}
BENCHMARK(BM_RankLongPaste)->Unit(benchmark::kMillisecond);

}  // namespace
