// What a start of the program costs against a peer that does the same, in the same run:
// a usage error against wmctrl's, and a link handed to the running instance against gdbus
// calling the same D-Bus method. Each figure is the median of pairs (ours, then the peer's,
// in turn), so a machine whose speed drifts during the run moves both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProgram.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    bool started = false;
    int startError = 0;  // errno of a start that failed
    int status = -1;     // the exit code
    int signal = 0;      // the signal that ended it
    double wallMs = 0, cpuMs = 0;

    // Why a peer gave no figure: a missing program is one reason among others.
    std::string failure(const std::string& command) const {
        if (!started && startError == ENOENT) return command + ": not installed (scripts/setup installs it)";
        if (!started) return command + " could not start: " + std::strerror(startError);
        if (signal) return command + " was ended by signal " + std::to_string(signal);
        return command + " exited with " + std::to_string(status);
    }
};

// Runs a program to its end with its output thrown away.
Run run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.startError = rc;
        return r;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    r.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    r.started = true;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}

using bench_support::median;

// Ours and the peer's figures, pair by pair.
struct Pairs {
    std::vector<double> oursWall, theirsWall, oursCpu, theirsCpu, wallRatio, cpuRatio;
    void add(const Run& ours, const Run& theirs) {
        oursWall.push_back(ours.wallMs);
        theirsWall.push_back(theirs.wallMs);
        oursCpu.push_back(ours.cpuMs);
        theirsCpu.push_back(theirs.cpuMs);
        if (theirs.wallMs > 0) wallRatio.push_back(ours.wallMs / theirs.wallMs);
        // CPU time is counted in clock ticks: a peer that took less than one counts as one.
        cpuRatio.push_back(ours.cpuMs / std::max(theirs.cpuMs, 1.0));
    }
    void report(benchmark::State& state, const char* ours, const char* theirs) const {
        state.counters[std::string(ours) + "_ms"] = median(oursWall);
        state.counters[std::string(theirs) + "_ms"] = median(theirsWall);
        state.counters[std::string(ours) + "_cpu_ms"] = median(oursCpu);
        state.counters[std::string(theirs) + "_cpu_ms"] = median(theirsCpu);
        state.counters["ratio"] = median(wallRatio);
        state.counters["cpu_ratio"] = median(cpuRatio);
    }
};

// `larkspin --snap bogus` prints its usage and exits 2, as `wmctrl --bogus` does (1): the
// whole cost of starting the process. No display is needed.
void BM_StartUsageErrorAgainstWmctrl(benchmark::State& state) {
    Pairs pairs;
    for (auto _ : state) {
        auto ours = run({bench_support::larkspinExecutable(), "--snap", "bogus"});
        auto theirs = run({"wmctrl", "--bogus"});
        // wmctrl's usage error exits 1; anything else is not the figure wanted.
        if (!theirs.started || theirs.status != 1) {
            state.SkipWithError(theirs.failure("wmctrl --bogus").c_str());
            return;
        }
        if (ours.status != 2) {
            state.SkipWithError("larkspin --snap bogus did not exit with its usage code");
            return;
        }
        pairs.add(ours, theirs);
    }
    pairs.report(state, "larkspin", "wmctrl");
}
BENCHMARK(BM_StartUsageErrorAgainstWmctrl)->Iterations(15)->Unit(benchmark::kMillisecond);

// The tray program on the simulated desktop with a settings folder of its own; it holds the
// instance name of the session bus until the end of the benchmark.
class RunningInstance {
public:
    RunningInstance() {
        config_ = std::filesystem::temp_directory_path() / ("brisklet-start-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config_);
        std::vector<std::string> env{"LARKSPIN_LOG_STDERR=1", "LARKSPIN_SKIP_ONBOARDING=1", "LARKSPIN_SKIP_AUTO_AWAKE=1",
                                     "LARKSPIN_PLATFORM=sim", "XDG_CONFIG_HOME=" + (config_ / "config").string(),
                                     "XDG_DATA_HOME=" + (config_ / "data").string()};
        for (char** e = environ; *e; ++e) {
            std::string_view v(*e);
            if (v.rfind("XDG_CONFIG_HOME=", 0) != 0 && v.rfind("XDG_DATA_HOME=", 0) != 0 &&
                v.rfind("LARKSPIN_", 0) != 0)
                env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int err[2];
        if (pipe(err) != 0) return;
        std::string program = bench_support::larkspinExecutable();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        err_ = err[0];
        if (rc != 0) {
            pid_ = 0;
            return;
        }
        started_ = bench_support::readUntil(err_, "started");
    }
    ~RunningInstance() {
        if (pid_) {
            kill(pid_, SIGTERM);
            char buffer[4096];
            while (read(err_, buffer, sizeof buffer) > 0) {
            }
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
        std::filesystem::remove_all(config_);
    }
    bool started() const { return started_; }

private:
    std::filesystem::path config_;
    pid_t pid_ = 0;
    int err_ = -1;
    bool started_ = false;
};

// A link handed to the running instance: a start of `larkspin LINK` against `gdbus call` of
// the method it calls, OpenLinks, with the same link.
void BM_LinkHandOverAgainstGdbus(benchmark::State& state) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        state.SkipWithError("no session bus: the hand-over benchmark runs under scripts/with-test-desktop");
        return;
    }
    RunningInstance instance;
    if (!instance.started()) {
        state.SkipWithError("the program did not start (another instance on this session bus?)");
        return;
    }
    // Ending a Keep Awake session that does not run: the instance answers and changes nothing.
    const std::string link = "brisklet://awake/stop";
    Pairs pairs;
    for (auto _ : state) {
        auto ours = run({bench_support::larkspinExecutable(), link});
        auto theirs = run({"gdbus", "call", "--session", "--dest", "com.corvantis.larkspin", "--object-path",
                           "/com/corvantis/larkspin", "--method", "com.corvantis.larkspin.Instance.OpenLinks",
                           "['" + link + "']"});
        if (!theirs.started || theirs.status != 0) {
            state.SkipWithError(theirs.failure("gdbus call").c_str());
            return;
        }
        if (ours.status != 0) {
            state.SkipWithError("the link was not handed over");
            return;
        }
        pairs.add(ours, theirs);
    }
    pairs.report(state, "larkspin", "gdbus");
}
BENCHMARK(BM_LinkHandOverAgainstGdbus)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
