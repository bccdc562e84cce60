// Window snapping: one plan, and one edge-drag motion step from event to preview.
#include <benchmark/benchmark.h>

#include "app/DesktopNeeds.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsRuntime.h"
#include "snapping/PointerLayouts.h"
#include "snapping/SnappingRuntime.h"
#include "snapping/SnapPlanner.h"
#include "snapping/Snapper.h"

namespace {

using snapping::ScreenArea;
using snapping::SnapAction;

// The first screen's second rectangle leaves out the strip from y 0 to 25 (25 + 875 = 900). The
// second screen starts at x 1440, where the first ends, and its two rectangles are equal.
const std::vector<ScreenArea> twoScreens{{{0, 0, 1440, 900}, {0, 25, 1440, 875}},
                                         {{1440, 0, 1280, 800}, {1440, 0, 1280, 800}}};

void BM_SnapPlan(benchmark::State& state) {
    // This spans x 840 to 1440, so the window lies wholly on the first screen, against its right
    // side. The last snap below is that screen's left half, 1440 / 2 = 720 wide.
    const base::Rect current{840, 125, 600, 400};
    snapping::SnapRecord last{SnapAction::left, twoScreens[0].frame, {0, 25, 720, 875}, {0, 25, 720, 875}};
    for (auto _ : state) {
        auto plan = snapping::SnapPlanner::plan({.action = SnapAction::next,
                                             .current = current,
                                             .screens = twoScreens,
                                             .gap = 10,
                                             .cycleRepeated = true,
                                             .lastSnap = last});
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_SnapPlan);

// Draws nothing, so the drag benchmark measures the work up to the preview call and no window
// system cost.
class NullPreview final : public snapping::DropPreview {
public:
    void setStyle(const snapping::PreviewStyle&) override {}
    void appear(const base::Rect&, platform::WindowId) override {}
    void moveTo(const base::Rect& f) override { benchmark::DoNotOptimize(f); }
    void orderBelow(platform::WindowId) override {}
    void disappear() override {}
};

// One drag sample over the left edge: drop decision, hit test, frame read, plan and the
// preview update, with the snap queue inline and the main thread's turn run by hand.
void BM_EdgeDragMotionStep(benchmark::State& state) {
    platform::sim::SimWorld world;
    world.addScreen({0, 0, 1440, 900}, {0, 25, 1440, 875});
    world.addApp(42, "org.example.editor", "Editor");
    // These twenty start at x 900 or beyond, clear of both the press at x 300 and the drag at x 0.
    for (int i = 0; i < 20; ++i) world.addWindow(100 + i, 42, "other", {900.0 + i, 500, 400, 300});
    world.addWindow(7, 42, "doc", {100, 100, 600, 400});
    world.raise(7);
    world.front = 42;
    platform::sim::SimDesktop sim(world);
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings({scheduler, defaults});
    auto needs = app::snappingNeeds(scheduler, defaults, sim.desktop());
    // This has to be set before the runtime is built from needs.
    needs.queueMode = base::SerialQueue::Mode::Inline;
    snapping::SnappingRuntime runtime(needs, settings, std::make_unique<NullPreview>());
    // The layouts are read, changed and written back, which leaves the other settings as they
    // were.
    auto layouts = runtime.layouts().layouts();
    layouts.drag = true;
    runtime.layouts().setLayouts(layouts);
    runtime.configurePointerGestures();
    auto& pointer = runtime.pointerLayouts();

    // The point lies inside window 7, which covers x 100 to 700 and y 100 to 500, so the drag
    // starts on that window.
    platform::PointerEvent press{platform::PointerEventKind::LeftDown, {300, 110}, 0, 1, 0};
    sim.pointerMonitor.send(press);
    scheduler.runPending();
    auto& frame = sim.world.findWindow(7)->frame;
    // The window is moved by hand as a real drag would have moved it: the pointer goes from (300,
    // 110) to (0, 400), a shift of -300 and +290, which takes the origin from (100, 100) to (-200,
    // 390).
    frame = {-200, 390, 600, 400};
    double y = 400;
    for (auto _ : state) {
        y = y == 400 ? 401 : 400;  // alternate, so each step moves the preview
        platform::PointerEvent drag{platform::PointerEventKind::LeftDragged, {0, y}, 0, 1, 0};
        sim.pointerMonitor.send(drag);
        scheduler.runPending();
    }
    // Without a visible preview the loop would have timed a shorter path, so the figure is
    // rejected.
    if (!pointer.overlayVisible()) state.SkipWithError("no preview shown");
}
BENCHMARK(BM_EdgeDragMotionStep);

}  // namespace
