// A 2 s drag of 60 steps across the display panel's brightness slider in the running program
// on the X11 display (XTest, the slider found on the accessibility bus), a DDC/CI monitor on
// the tests' fake I2C bus behind the display's output; beside it, in the same run, the same 60
// values sent by `ddcutil --bus N setvcp 10 V` once a step, as a script driving ddcutil from a
// slider would. Reported, from the fake bus's time-stamped log:
// (ours: the median of three drags, each in a program of its own)
//   ours_writes, ours_writes_per_s     brightness sets during the drag (goal: one per 105 ms at
//                                      most, so at most about 9.5 a second)
//   ours_min_gap_ms                    the shortest time between two sets in any drag
//   ours_last_write_ms                 release to the last set
//   ours_verified_ms, _worst_ms        release to the reply of the read that verifies it (goal
//                                      0.5 s)
//   ddcutil_writes, ddcutil_writes_per_s, ddcutil_min_gap_ms
//   ddcutil_last_write_ms              the end of the 2 s the drag took to ddcutil's last set
//   ratio                              our sets a second over ddcutil's
//   last_write_ratio                   ours_last_write_ms over ddcutil_last_write_ms
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "BenchProgram.h"
#include "base/ChildProcess.h"
#include "support/X11Clients.h"

#if defined(BRISKLET_FAKE_I2C_LIBRARY) && __has_include(<atspi/atspi.h>)
#include "tools/x11/DisplayPanelDriver.h"
#define BRISKLET_DDC_SLIDER_BENCH 1
#endif

namespace ddc_slider_bench {

#ifdef BRISKLET_DDC_SLIDER_BENCH
using namespace display_panel_driver;

constexpr int kSteps = 60;
constexpr auto kDragTime = std::chrono::milliseconds(2000);

bool shown(test_support::X11Clients& x, const std::string& title) {
    for (auto w : x.rootWords("_NET_CLIENT_LIST")) {
        auto* name = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, w, x.atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        bool match = name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                          std::size_t(xcb_get_property_value_length(name))) == title;
        std::free(name);
        if (match) return true;
    }
    return false;
}

double minGapMs(const std::vector<std::pair<long long, unsigned>>& sets) {
    double gap = 0;
    for (std::size_t i = 1; i < sets.size(); ++i) {
        double g = double(sets[i].first - sets[i - 1].first) / 1000.0;
        gap = i == 1 ? g : std::min(gap, g);
    }
    return gap;
}

long long micros(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

constexpr int kOurDrags = 3;

// One drag in a program of its own, as the fake bus saw it.
struct OurDrag {
    std::vector<std::pair<long long, unsigned>> sets;
    long long pressed = 0, released = 0, verified = 0;  // microseconds
    unsigned last = 0;                                  // the value the slider was left at
};

std::optional<OurDrag> dragInProgram(test_support::X11Clients& x, FakeMonitor& monitor, std::string& why) {
    OurDrag d;
    Program program(bench_support::larkspinExecutable(), monitor.environment());
    if (!program.waitForLog("larkspin: started")) {
        why = "the program did not start (another instance on this session bus?)";
        return std::nullopt;
    }
    Input input(x.c, x.root);
    input.chord({Input::kControl, Input::kAlt, 'd'});
    Accessible bus;
    std::optional<Widget> slider;
    if (!eventually([&] { return shown(x, "Display controls"); }) || !eventually([&] {
            slider = bus.slider(program.pid(), "Brightness");
            return slider && slider->showing && slider->width > 0 && percentOf(*slider) == 50;
        })) {
        why = "the panel never showed the monitor's brightness";
        return std::nullopt;
    }
    d.pressed = nowMicros();
    d.released = micros(drag(input, *slider, 0.3, kSteps, kDragTime));
    eventually([&] { return bus.label(program.pid(), "Verified on monitor.").has_value(); }, 5s);
    auto left = bus.slider(program.pid(), "Brightness");
    d.last = left ? unsigned(std::lround(percentOf(*left))) : 0;
    d.sets = monitor.brightnessSets();
    program.stop();
    if (d.sets.empty() || d.last <= 50 || d.sets.back().second != d.last) {
        why = "the drag did not leave its value on the monitor";
        return std::nullopt;
    }
    // The verifying read: the monitor's first brightness reply after the last set.
    for (auto& t : monitor.transfers())
        if (t.at > d.sets.back().first && t.text.starts_with("r 37: 6e 88 02 00 10")) {
            d.verified = t.at;
            break;
        }
    return d;
}
#endif

void BM_DdcSliderDragAgainstDdcutil(benchmark::State& state) {
#ifdef BRISKLET_DDC_SLIDER_BENCH
    if (!bench_support::haveDisplay(state)) return;
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("needs a session D-Bus: run under scripts/with-test-desktop");
        return;
    }
    if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher")) {
        state.SkipWithError("needs the accessibility bus to find the slider (scripts/setup installs at-spi2-core)");
        return;
    }
    if (!base::runChild({"sh", "-c", "command -v ddcutil"}).exit.succeeded()) {
        state.SkipWithError("ddcutil is not installed (scripts/setup installs it)");
        return;
    }
    for (auto _ : state) {
        test_support::X11Clients x;
        OutputEdid output(x.c, x.root, deskEdid());
        if (!output.ok()) {
            state.SkipWithError("the display's RandR output takes no EDID property");
            return;
        }
        FakeMonitor monitor(output.name());

        // Ours, three times over: the program's panel opened by its shortcut, its slider dragged.
        std::vector<OurDrag> drags;
        for (int run = 0; run < kOurDrags; ++run) {
            std::filesystem::remove(monitor.log());
            std::ofstream(monitor.root / "monitor.state") << "10=50/100,62=30/100";
            std::string why;
            auto d = dragInProgram(x, monitor, why);
            if (!d) {
                state.SkipWithError(why.c_str());
                return;
            }
            drags.push_back(*d);
        }
        unsigned last = drags.back().last;

        // ddcutil: the 60 values the drag passed through, one call a step.
        std::filesystem::remove(monitor.log());
        auto environment = monitor.environment();
        environment.erase("BRISKLET_FAKE_I2C_SYSFS");
        base::ChildOptions options;
        options.environment = environment;
        options.environment["HOME"] = monitor.root.string();
        options.environment["XDG_CACHE_HOME"] = (monitor.root / "cache").string();
        options.nullStderr = true;
        auto start = Clock::now();
        bool failed = false;
        for (int i = 1; i <= kSteps && !failed; ++i) {
            unsigned value = 50 + unsigned(std::lround(double(last - 50) * i / kSteps));
            auto run = base::runChild({"ddcutil", "--bus", std::to_string(FakeMonitor::kBus), "setvcp", "10",
                                       std::to_string(value)},
                                      {}, options, std::chrono::seconds(30));
            failed = !run.exit.succeeded();
        }
        auto end = Clock::now();
        auto theirs = monitor.brightnessSets();
        if (failed || theirs.empty() || theirs.back().second != last) {
            state.SkipWithError("ddcutil's sets failed on the fake bus");
            return;
        }

        std::vector<double> perSecond, writes, lastWrite, verified;
        double minGap = 0;
        for (auto& d : drags) {
            auto during = std::count_if(d.sets.begin(), d.sets.end(), [&](auto& s) { return s.first <= d.released; });
            perSecond.push_back(double(during) / (double(d.released - d.pressed) / 1e6));
            writes.push_back(double(d.sets.size()));
            lastWrite.push_back(double(d.sets.back().first - d.released) / 1000.0);
            verified.push_back(d.verified ? double(d.verified - d.released) / 1000.0 : 1e9);
            double g = minGapMs(d.sets);
            minGap = &d == &drags.front() ? g : std::min(minGap, g);
        }
        double theirSeconds = std::chrono::duration<double>(end - start).count();
        double theirPerSecond = double(theirs.size()) / theirSeconds;
        double theirLast = double(theirs.back().first - micros(start)) / 1000.0 - double(kDragTime.count());
        state.counters["ours_writes"] = bench_support::median(writes);
        state.counters["ours_writes_per_s"] = bench_support::median(perSecond);
        state.counters["ours_min_gap_ms"] = minGap;
        state.counters["ours_last_write_ms"] = bench_support::median(lastWrite);
        state.counters["ours_verified_ms"] = bench_support::median(verified);
        state.counters["ours_verified_worst_ms"] = *std::max_element(verified.begin(), verified.end());
        state.counters["ddcutil_writes"] = double(theirs.size());
        state.counters["ddcutil_writes_per_s"] = theirPerSecond;
        state.counters["ddcutil_min_gap_ms"] = minGapMs(theirs);
        state.counters["ddcutil_last_write_ms"] = theirLast;
        state.counters["ratio"] = bench_support::median(perSecond) / theirPerSecond;
        if (theirLast > 0) state.counters["last_write_ratio"] = bench_support::median(lastWrite) / theirLast;
    }
#else
    state.SkipWithError("needs the fake I2C bus (built with the tests, no sanitizer) and libatspi");
#endif
}
BENCHMARK(BM_DdcSliderDragAgainstDdcutil)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace ddc_slider_bench
