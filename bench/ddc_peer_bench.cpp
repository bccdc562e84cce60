// One brightness get through the display tool's DDC/CI engine against `ddcutil --bus N
// getvcp 10`, both on the same fake monitor (the tests' preloaded /dev/i2c-N) in the same run.
// Each is a process of its own started from here, finding the monitor by its EDID and making
// the pauses it makes on a real bus. Reported: the median wall time of each, our time over
// ddcutil's (goal: at most 1.0), and the engine's own share inside its process.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "base/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
constexpr int kBenchBus = 78;

void BM_DdcGetAgainstDdcutil(benchmark::State& state) {
#if defined(BRISKLET_FAKE_I2C_LIBRARY) && defined(BRISKLET_DDC_GET_ONCE)
    if (!base::runChild({"sh", "-c", "command -v ddcutil"}).exit.succeeded()) {
        state.SkipWithError("ddcutil is not installed (scripts/setup installs it)");
        return;
    }
    std::string t = (fs::temp_directory_path() / "brisklet-ddcbench-XXXXXX").string();
    fs::path root = ::mkdtemp(t.data());
    // One connected connector leading to the fake bus; its EDID is read over the bus, as
    // ddcutil reads it.
    fs::create_directories(root / "sys/class/drm/card0-DP-1");
    std::ofstream(root / "sys/class/drm/card0-DP-1/status") << "connected\n";
    fs::create_directory_symlink("../../bus/i2c/devices/i2c-" + std::to_string(kBenchBus),
                                 root / "sys/class/drm/card0-DP-1/ddc");
    base::ChildOptions options;
    options.environment["LD_PRELOAD"] = BRISKLET_FAKE_I2C_LIBRARY;
    options.environment["BRISKLET_FAKE_I2C_BUS"] = std::to_string(kBenchBus);
    options.environment["HOME"] = root.string();
    options.environment["XDG_CACHE_HOME"] = (root / "cache").string();
    options.nullStderr = true;

    auto timed = [&](const std::vector<std::string>& argv, std::string& out) {
        auto start = std::chrono::steady_clock::now();
        auto run = base::runChild(argv, {}, options, std::chrono::seconds(30));
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        out = run.out;
        return run.exit.succeeded() ? ms : -1.0;
    };
    std::vector<double> ours, theirs, engine;
    for (auto _ : state) {
        std::string out;
        double a = timed({BRISKLET_DDC_GET_ONCE, (root / "sys").string()}, out);
        unsigned current = 0, maximum = 0;
        long long us = 0;
        if (a < 0 || std::sscanf(out.c_str(), "brightness %u/%u get_us %lld", &current, &maximum, &us) != 3 ||
            current != 50 || maximum != 100) {
            state.SkipWithError(("our get failed on the fake bus: " + out).c_str());
            break;
        }
        double b = timed({"ddcutil", "--bus", std::to_string(kBenchBus), "getvcp", "10"}, out);
        if (b < 0 || out.find("current value =    50, max value =   100") == std::string::npos) {
            state.SkipWithError(("ddcutil's get failed on the fake bus: " + out).c_str());
            break;
        }
        ours.push_back(a);
        theirs.push_back(b);
        engine.push_back(double(us) / 1000.0);
    }
    fs::remove_all(root);
    if (ours.empty()) return;
    double o = bench_support::median(ours), d = bench_support::median(theirs);
    state.counters["ours_ms"] = o;
    state.counters["ddcutil_ms"] = d;
    state.counters["engine_get_ms"] = bench_support::median(engine);
    state.counters["ratio"] = o / d;
#else
    state.SkipWithError("the fake I2C bus is built with the tests (BRISKLET_TESTS=ON, no sanitizer)");
#endif
}
BENCHMARK(BM_DdcGetAgainstDdcutil)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
