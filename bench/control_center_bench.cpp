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
