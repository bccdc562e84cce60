// The setup window. What its permission refresh costs (every second on the permissions step
// and on every focus) against one libpulse server-info round trip, in the same run, on the
// X11 desktop with a private sound server: goal at most 0.05 times, read from kept state.
// And show() to the first paint of the setup window against the settings window's, in the
// same program and run under Xvfb: goal at most 1.2 times.
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "app/Assembly.h"
#include "app/Program.h"
#include "app/ui/StatusSurfaces.h"
#include "app/ui/TrayApp.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingPresenter.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/X11System.h"
#include "settings/SettingsRuntime.h"
#include "support/PrivatePulseAudio.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "windows/ui/SettingsWindow.h"

// A named namespace: the benchmarks share unity batches, and private names would collide.
namespace onboarding_bench {

using SteadyClock = std::chrono::steady_clock;

double microsecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

// The peer: a libpulse client of its own asking the server for its information, waiting
// for the answer each time.
class ServerInfoClient {
public:
    explicit ServerInfoClient(const std::string& server) {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "brisklet-bench");
        pa_context_set_state_callback(
            context_, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            loop_);
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        if (pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
            for (;;) {
                auto s = pa_context_get_state(context_);
                if (s == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(s)) break;
                pa_threaded_mainloop_wait(loop_);
            }
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~ServerInfoClient() {
        pa_threaded_mainloop_lock(loop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    void askOnce() {
        struct Asked {
            pa_threaded_mainloop* loop;
            bool done = false;
        } asked{loop_};
        pa_threaded_mainloop_lock(loop_);
        auto* op = pa_context_get_server_info(
            context_,
            [](pa_context*, const pa_server_info*, void* data) {
                auto* a = static_cast<Asked*>(data);
                a->done = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &asked);
        while (op && !asked.done) pa_threaded_mainloop_wait(loop_);
        if (op) pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
    }
    bool ready = false;

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

void BM_X11RefreshPermissionsAgainstPulseServerInfo(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    unsetenv("LARKSPIN_PLATFORM");
    testing_support::qtApp();
    testing_support::PrivatePulseAudio pulse;
    if (pulse.server.empty()) return state.SkipWithError("pulseaudio did not start");
    std::string error;
    auto host = platform::openDesktop(&error);
    if (!host) return state.SkipWithError(error.c_str());
    auto desktop = host->desktop();
    platform::linux_desktop::PulseAudioCapture microphone(pulse.server);
    ServerInfoClient peer(pulse.server);
    if (!peer.ready) return state.SkipWithError("no libpulse connection");

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings{{scheduler, defaults}};
    onboarding::SetupOwners owners;
    owners.dictationEnabled = [] { return true; };
    onboarding::OnboardingController controller(
        {.scheduler = scheduler,
         .defaults = defaults,
         .owners = owners,
         .permissions = {desktop.trust, desktop.windowCapture, &microphone, nullptr}},
        settings);
    controller.show(1);  // no window factory: the presenter alone
    auto* presenter = controller.presenter();
    if (!presenter) return state.SkipWithError("no presenter");
    presenter->refreshPermissions();
    peer.askOnce();

    // The window manager's answer comes from the root window's events on a connection of its
    // own; its requests are counted across the refreshes (the count's own request taken off).
    auto* x11Trust = dynamic_cast<platform::linux_desktop::X11Trust*>(desktop.trust);
    if (!x11Trust || !x11Trust->watching()) return state.SkipWithError("window control is not kept from events");
    std::uint64_t xRequests = 0;

    constexpr int kEach = 200;
    double oursUs = 0, peerUs = 0, trustUs = 0;
    for (auto _ : state) {
        auto sentBefore = x11Trust->requestsSent();
        auto t0 = SteadyClock::now();
        for (int i = 0; i < kEach; ++i) presenter->refreshPermissions();
        oursUs += microsecondsSince(t0);
        xRequests += x11Trust->requestsSent() - sentBefore - 1;
        t0 = SteadyClock::now();
        for (int i = 0; i < kEach; ++i) peer.askOnce();
        peerUs += microsecondsSince(t0);
        // The window manager's check alone, part of each refresh.
        t0 = SteadyClock::now();
        for (int i = 0; i < kEach; ++i) benchmark::DoNotOptimize(desktop.trust->isTrusted());
        trustUs += microsecondsSince(t0);
    }
    double n = static_cast<double>(state.iterations()) * kEach;
    state.counters["refresh_us"] = oursUs / n;
    state.counters["pulse_server_info_us"] = peerUs / n;
    state.counters["trust_check_us"] = trustUs / n;
    state.counters["ratio_to_server_info"] = oursUs / peerUs;
    state.counters["x_requests_per_refresh"] = static_cast<double>(xRequests) / n;
    state.counters["microphone"] = presenter->micGranted ? 1 : 0;
}
BENCHMARK(BM_X11RefreshPermissionsAgainstPulseServerInfo)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Notes the first paint of the window named `name`, and when it was over: the first paint
// event of any of its widgets posts a call, which runs once control is back in the event loop,
// that is once the whole window was painted and handed to the X server. (Stopping the clock
// wherever the event loop's pass after the paint happens to end would count whatever else
// that pass runs, a second repaint among it.)
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QString name) : name_(std::move(name)) {}
    bool painted = false;
    std::optional<SteadyClock::time_point> over;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !painted && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o)->window();
            if (w && w->objectName() == name_) {
                painted = true;
                QMetaObject::invokeMethod(this, [this] { over = SteadyClock::now(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    QString name_;
};

// Runs Qt's events until `name` painted, at most 5 s; the milliseconds from the call of `show`
// to the end of the window's first paint, or a negative figure. `built` gets the milliseconds
// `show` itself took: making the window and its content.
double showToPaint(const QString& name, const std::function<void()>& show, double* built = nullptr) {
    FirstPaint watch(name);
    qApp->installEventFilter(&watch);
    auto t0 = SteadyClock::now();
    show();
    if (built) *built = microsecondsSince(t0) / 1000.0;
    while (!watch.over && SteadyClock::now() - t0 < std::chrono::seconds(5))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    qApp->removeEventFilter(&watch);
    return watch.over ? std::chrono::duration<double, std::milli>(*watch.over - t0).count() : -1;
}

void settleEvents() {
    auto t0 = SteadyClock::now();
    while (SteadyClock::now() - t0 < std::chrono::milliseconds(150)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_X11SetupWindowShowToPaintAgainstSettingsWindow(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    testing_support::qtApp();
    testing_support::TestDesktop desk;
    desk.defaults.setBoolean("onboardingCompleted", true);
    app::ui::TrayApp tray{desk.scheduler, desk.defaults, desk.desktop, {}, [] {}};
    auto& assembly = tray.program().assembly();
    auto& settingsHost = tray.surfaces().settings;
    if (!assembly.onboarding) return state.SkipWithError("no setup window in this build");
    auto& setup = *assembly.onboarding;
    auto openSetup = [&] { setup.show(0); };
    auto closeSetup = [&] { setup.windowWillClose(); };
    auto openSettings = [&] { settingsHost.open(); };
    auto closeSettings = [&] {
        if (auto* w = settingsHost.window()) w->close();
    };
    // One of each first: fonts, styles and icon themes load once.
    showToPaint("SetupWindow", openSetup);
    closeSetup();
    settleEvents();
    showToPaint("LarkspinSettings", openSettings);
    closeSettings();
    settleEvents();
    std::vector<double> ours, theirs, oursBuilt, theirsBuilt;
    for (auto _ : state) {
        double builtA = 0, builtB = 0;
        double a = showToPaint("SetupWindow", openSetup, &builtA);
        closeSetup();
        settleEvents();
        double b = showToPaint("LarkspinSettings", openSettings, &builtB);
        closeSettings();
        settleEvents();
        if (a < 0 || b < 0) return state.SkipWithError("a window never painted");
        ours.push_back(a);
        theirs.push_back(b);
        oursBuilt.push_back(builtA);
        theirsBuilt.push_back(builtB);
    }
    // The share of each figure spent making the window before it goes on screen.
    state.counters["setup_build_ms"] = bench_support::median(oursBuilt);
    state.counters["settings_build_ms"] = bench_support::median(theirsBuilt);
    double oursMs = bench_support::median(ours), theirsMs = bench_support::median(theirs);
    state.counters["setup_ms"] = oursMs;
    state.counters["settings_ms"] = theirsMs;
    state.counters["ratio_to_settings"] = oursMs / theirsMs;
}
BENCHMARK(BM_X11SetupWindowShowToPaintAgainstSettingsWindow)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace onboarding_bench
