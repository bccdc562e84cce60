// Shortcut tables: parsing and binding a full table (what every settings change costs) and
// one dispatch lookup (what every key down costs).
#include <benchmark/benchmark.h>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "settings/Preferences.h"
#include "settings/SettingsRuntime.h"
#include "settings/ShortcutDispatcher.h"
#include "settings/Toolbox.h"
#include "settings/WindowSettings.h"
#include "snapping/SnapAction.h"

namespace {

// Every action identifier with a distinct shortcut: the 24 snap actions, the core actions,
// the four tools and a few custom layouts.
settings::ShortcutTable fullTable() {
    static const char* keys[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p",
                                 "r", "s", "t", "u", "v", "w", "x", "y", "z", "1", "2", "3", "4", "5", "6", "7",
                                 "8", "9", "0", "left", "right", "up", "down", "f5"};
    settings::ShortcutTable table;
    std::size_t i = 0;
    for (auto action : snapping::allSnapActions())
        table[std::string(snapping::identifier(action))] = std::string("ctrl+opt+") + keys[i++];
    for (const char* id : {"palette", "dictate", "awake", "display", "layouts", "ocr", "colorPicker", "plainPaste",
                           "mediaStudio", "tool.clipboard", "tool.shelf", "tool.divider", "tool.displays"})
        table[id] = std::string("shift+cmd+opt+") + keys[i++ % 40];
    table["C0FFEE00-0000-4000-8000-000000000001"] = "ctrl+cmd+left";
    table["C0FFEE00-0000-4000-8000-000000000002"] = "ctrl+cmd+right";
    table["awake"] = "ctrl+ctrl";
    return table;
}

void BM_ParseAndBindFullTable(benchmark::State& state) {
    auto table = fullTable();
    std::set<settings::DesktopTool> enabled{settings::kAllDesktopTools.begin(), settings::kAllDesktopTools.end()};
    for (auto _ : state) benchmark::DoNotOptimize(settings::Toolbox::bindings(table, enabled));
    state.counters["entries"] = static_cast<double>(table.size());
}
BENCHMARK(BM_ParseAndBindFullTable);

void BM_ParseOneText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(settings::Shortcut::parse("Ctrl + Shift + Cmd + PageDown"));
}
BENCHMARK(BM_ParseOneText);

struct DispatchFixture {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime runtime{{scheduler, defaults}, nullptr};
    settings::Preferences& prefs = runtime.preferences;
    settings::ShortcutDispatcher& dispatcher = runtime.dispatcher;
    DispatchFixture() {
        // What a snap action looks like in the catalogue.
        runtime.catalogue.add({.id = "left", .takesKey = [this] { return defaults.get(settings::kSnapShortcuts); },
                               .run = [](const settings::ActionArgs&) {}});
        prefs.setShortcuts(fullTable());
    }
};

void BM_DispatchUnboundKey(benchmark::State& state) {
    DispatchFixture f;
    settings::Shortcut unbound{0, 0x100000};
    for (auto _ : state) benchmark::DoNotOptimize(f.dispatcher.dispatch(unbound, false));
}
BENCHMARK(BM_DispatchUnboundKey);

void BM_DispatchBoundRepeat(benchmark::State& state) {
    DispatchFixture f;
    // ctrl+opt+a is "left": an autorepeat is looked up and swallowed without acting.
    settings::Shortcut bound{0, 0x40000 | 0x80000};
    for (auto _ : state) benchmark::DoNotOptimize(f.dispatcher.dispatch(bound, true));
}
BENCHMARK(BM_DispatchBoundRepeat);

}  // namespace
