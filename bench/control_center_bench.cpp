// The tray dashboard's refresh: what every opening and every switch in it costs (goal: under
// 0.1 ms), read from Keep Awake, the quit guard, the tool registry and the trust, as the
// program wires them.
#include <benchmark/benchmark.h>

#include "app/DesktopNeeds.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "support/TestDesktop.h"
#include "windows/ControlCenter.h"

namespace {

void BM_ControlCenterRefreshLiveState(benchmark::State& state) {
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    auto& keepAwake = awake.keepAwake;
    keepAwake.start(3600, awake::kManualSource);
    auto* trust = desk.desktop.trust;
    windows::ControlCenterOwners owners{.defaults = desk.defaults, .toolbox = settings.toolbox};
    owners.preferences = &settings.preferences;
    owners.awakeActive = [&keepAwake] { return keepAwake.active(); };
    owners.awakeSession = [&keepAwake] { return static_cast<windows::AwakeSession>(static_cast<int>(keepAwake.session())); };
    owners.awakeUntil = [&keepAwake] { return keepAwake.until(); };
    owners.awakeIsCustom = [&keepAwake] { return keepAwake.isCustom(); };
    owners.guardEnabled = [&desk] { return desk.defaults.boolean("blockCmdQ").value_or(false); };
    owners.trusted = [trust] { return trust && trust->isTrusted(); };
    windows::ControlCenterController controller(desk.scheduler, std::move(owners));
    controller.opened([] {});
    for (auto _ : state) {
        controller.refreshLiveState();
        benchmark::DoNotOptimize(controller.state());
    }
}
BENCHMARK(BM_ControlCenterRefreshLiveState)->Unit(benchmark::kMicrosecond);

}  // namespace

// What one opening of the dashboard costs inside the program, part by part, beside the plain
// tray menu it stands against: the fresh state drawn into the kept widgets, showing the
// window (polish, layout), and painting all of it (rendered off screen, as the backing store
// would). Goal: the dashboard's parts together near the menu's.
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <chrono>
#include <vector>

#include "BenchProgram.h"
#include "support/QtTestApp.h"
#include "windows/ui/ControlCenterView.h"

namespace control_center_bench {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_X11ControlCenterOpeningPartsAgainstMenu(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    testing_support::qtApp();
    testing_support::TestDesktop desk;
    desk.defaults.setBoolean("onboardingCompleted", true);
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    windows::ControlCenterOwners owners{.defaults = desk.defaults, .toolbox = settings.toolbox};
    owners.preferences = &settings.preferences;
    windows::ControlCenterController controller(desk.scheduler, std::move(owners));
    auto* view = new windows::ui::ControlCenterView(controller);
    QMenu menu;
    for (int i = 0; i < 14; ++i) {
        if (i % 4 == 3) menu.addSeparator();
        menu.addAction(QStringLiteral("Tray menu row %1…").arg(i));
    }
    auto settle = [] {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // One of each first: fonts, icons and styles load once.
    view->show();
    menu.popup(QPoint(10, 10));
    settle();
    view->hide();
    menu.hide();
    settle();
    std::vector<double> reopen, show, paint, menuShow, menuPaint;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        view->reopen();
        view->adjustSize();
        reopen.push_back(msSince(t0));
        t0 = std::chrono::steady_clock::now();
        view->show();
        show.push_back(msSince(t0));
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        t0 = std::chrono::steady_clock::now();
        view->render(&image);
        paint.push_back(msSince(t0));
        view->hide();
        t0 = std::chrono::steady_clock::now();
        menu.popup(QPoint(10, 10));
        menuShow.push_back(msSince(t0));
        QImage menuImage(menu.size(), QImage::Format_ARGB32_Premultiplied);
        t0 = std::chrono::steady_clock::now();
        menu.render(&menuImage);
        menuPaint.push_back(msSince(t0));
        menu.hide();
        settle();
    }
    delete view;
    state.counters["state_ms"] = bench_support::median(reopen);
    state.counters["show_ms"] = bench_support::median(show);
    state.counters["paint_ms"] = bench_support::median(paint);
    state.counters["menu_show_ms"] = bench_support::median(menuShow);
    state.counters["menu_paint_ms"] = bench_support::median(menuPaint);
}
BENCHMARK(BM_X11ControlCenterOpeningPartsAgainstMenu)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace control_center_bench
