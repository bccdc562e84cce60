// The clipboard history beside CopyQ on the real desktop (Xvfb with openbox under
// scripts/with-test-desktop), in one run: the time from a copy to the stored entry, how many
// of 1,000 copies made as fast as xclip can are recorded, the start with 10,000 pins, and
// the wake-ups while nothing is copied. CopyQ runs in a home of its own and only while its
// figure is taken; when it is missing, does not start or answers short, the benchmark fails
// with the reason and what CopyQ said, never a figure without its peer.
//
// Both programs are measured as users run them: the larkspin executable with its files
// watched, the copyq server asked through its command line.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "BenchProgram.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "clipboard/ClipStore.h"
#include "clipboard/ClipboardFiles.h"
#include "support/X11Clients.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double msSince(Clock::time_point t0, Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - t0).count(); }

using bench_support::haveDisplay;

bool have(const char* program) {
    return base::runChild({"sh", "-c", std::string("command -v ") + program}, {}, {}, 5s).exit.succeeded();
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Copies text to CLIPBOARD from another client; xclip stays behind to serve it.
void xclip(const std::string& text) {
    base::ChildOptions quiet{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
    auto child = base::ChildProcess::start({"xclip", "-selection", "clipboard", "-i"}, quiet);
    if (!child) return;
    child->writeStdin(text);
    child->closeStdin();
    child->wait(5s);
}

// A private home: configuration, data and a log.
struct Home {
    fs::path root = base::makePrivateTempDirectory("clip-peer");
    ~Home() { fs::remove_all(root); }
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"HOME", root.string()},
                {"XDG_CONFIG_HOME", (root / "config").string()},
                {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()}};
    }
};

// The program as users run it, with the clipboard tool on.
struct Ours {
    Home home;
    std::unique_ptr<base::ChildProcess> process;
    fs::path log = home.root / "stderr.log";
    fs::path history = home.root / "data" / "Brisklet" / "clipboard-history.json";
    fs::path pins = home.root / "data" / "Brisklet" / "clipboard-pins.json";

    Ours() {
        fs::create_directories(home.root / "config" / base::kBundleIdentifier);
        fs::create_directories(history.parent_path());
        std::ofstream(home.root / "config" / base::kBundleIdentifier / "defaults.json")
            << R"({"tool.clipboard": true, "onboardingCompleted": true, "clipboard.persistUnpinned": true})";
    }
    ~Ours() { stop(); }
    // Starts it and waits for its "started" line; the milliseconds it took, or nothing.
    std::optional<double> start() {
        auto env = home.environment();
        env["LARKSPIN_LOG_STDERR"] = "1";
        env["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        env["LARKSPIN_SKIP_ONBOARDING"] = "1";
        fs::remove(log);
        // The log goes to a file, so a full pipe never holds the program.
        auto t0 = Clock::now();
        process = base::ChildProcess::start(
            {"sh", "-c", std::string("exec \"$0\" 2>\"$1\""), bench_support::larkspinExecutable(), log.string()},
            {.environment = env, .pipeStdin = false, .pipeStdout = false, .pipeStderr = false});
        if (!process) return std::nullopt;
        while (slurp(log).find("started") == std::string::npos) {
            if (!process->running() || Clock::now() - t0 > 30s) return std::nullopt;
            std::this_thread::sleep_for(200us);
        }
        return msSince(t0, Clock::now());
    }
    void stop() {
        if (process) process->terminate(5s);
        process.reset();
    }
};

// What a command said, on one line, for a benchmark's error.
std::string said(const base::ChildRun& run) {
    std::string text = run.startError.empty() ? run.err + run.out : run.startError;
    if (run.exit.timedOut) text = "no answer in time. " + text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (text.size() > 300) text = text.substr(0, 300) + "...";
    return text.empty() ? "nothing" : text;
}

// CopyQ in a home of its own, holding up to 10,000 items. `problem` says why a start failed.
struct CopyQ {
    Home home;
    std::unique_ptr<base::ChildProcess> server;
    fs::path log = home.root / "copyq.log";
    std::string problem;

    ~CopyQ() { stop(); }
    base::ChildRun run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 30s) {
        std::vector<std::string> argv{"copyq"};
        argv.insert(argv.end(), args.begin(), args.end());
        base::ChildOptions options{.environment = home.environment(), .pipeStdin = false};
        return base::runChild(argv, {}, options, timeout);
    }
    // Starts the server and waits until it answers; the milliseconds from the start to the
    // answer, less one answer's own time (measured right after).
    std::optional<double> start() {
        problem.clear();
        if (!have("copyq")) {
            problem = "copyq is not installed (scripts/setup installs it)";
            return std::nullopt;
        }
        auto t0 = Clock::now();
        std::string error;
        // Its messages go to a file, for the error when it fails.
        server = base::ChildProcess::start({"sh", "-c", "exec copyq 2>\"$0\"", log.string()},
                                           {.environment = home.environment(), .pipeStdin = false,
                                            .pipeStdout = false, .pipeStderr = false, .nullStdout = true},
                                           &error);
        if (!server) {
            problem = "copyq did not start: " + error;
            return std::nullopt;
        }
        for (;;) {
            auto answer = run({"count"}, 5s);
            if (answer.exit.succeeded()) break;
            bool ended = !server->running();
            if (ended || Clock::now() - t0 > 30s) {
                std::string own = slurp(log);
                std::replace(own.begin(), own.end(), '\n', ' ');
                if (own.size() > 300) own = own.substr(own.size() - 300);
                problem = std::string(ended ? "the copyq server ended before it answered" : "copyq did not answer in 30 s") +
                          "; \"copyq count\" said: " + said(answer) + "; the server said: " + (own.empty() ? "nothing" : own);
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        auto answered = Clock::now();
        auto c0 = Clock::now();
        run({"count"});
        return msSince(t0, answered) - msSince(c0, Clock::now());
    }
    void stop() {
        if (!server) return;
        run({"exit"}, 10s);
        server->wait(5s);
        server->terminate(2s);
        server.reset();
    }
};

// Wake-ups per second of a process and all its threads over `span`, as the kernel counts
// them (voluntary and involuntary context switches).
double wakeupsPerSecond(pid_t pid, std::chrono::seconds span) {
    auto count = [pid] {
        std::uint64_t total = 0;
        std::error_code ec;
        for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
                if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                    total += std::stoull(line.substr(line.find(':') + 1));
        }
        return total;
    };
    auto before = count();
    std::this_thread::sleep_for(span);
    return double(count() - before) / double(span.count());
}

using bench_support::median;

constexpr int kLatencyRounds = 15;

void BM_CopyToStoredBesideCopyQ(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        // Copies are made in an application in front, as users make them.
        test_support::X11Clients clients;
        clients.map("Latency source", "LatencyEditor", 4243);
        clients.waitManaged();
        {
            Ours program;
            if (!program.start()) {
                state.SkipWithError("the program did not start (another instance on this session bus?)");
                return;
            }
            std::this_thread::sleep_for(500ms);
            for (int i = 0; i < kLatencyRounds; ++i) {
                std::string text = "latency probe " + std::to_string(i) + " " + std::to_string(::getpid());
                auto t0 = Clock::now();
                xclip(text);
                while (slurp(program.history).find(text) == std::string::npos && Clock::now() - t0 < 5s)
                    std::this_thread::sleep_for(200us);
                ours.push_back(msSince(t0, Clock::now()));
                std::this_thread::sleep_for(100ms);
            }
        }
        state.counters["ours_ms"] = median(ours);
        CopyQ copyq;
        if (!copyq.start()) {
            state.SkipWithError(copyq.problem.c_str());
            return;
        }
        std::this_thread::sleep_for(500ms);
        for (int i = 0; i < kLatencyRounds; ++i) {
            std::string text = "latency probe " + std::to_string(i) + " " + std::to_string(::getpid());
            // CopyQ's own script looks for the copy every millisecond and says when it saw it.
            base::ChildOptions options{.environment = copyq.home.environment(), .pipeStdin = false};
            auto watcher = base::ChildProcess::start(
                {"copyq", "eval",
                 "var t = Date.now(); while (str(read(0)) != '" + text +
                     "' && Date.now() - t < 5000) sleep(1); print(Date.now())"},
                options);
            std::this_thread::sleep_for(150ms);  // the script runs before the copy
            auto wall0 = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
            xclip(text);
            base::ChildRun seen;
            if (watcher) seen.exit = watcher->collect(&seen.out, &seen.err, 10s);
            else seen.startError = "copyq eval did not start";
            if (!seen.exit.succeeded()) {
                state.SkipWithError(("copyq never reported copy " + std::to_string(i) + ": " + said(seen)).c_str());
                return;
            }
            theirs.push_back(std::strtod(seen.out.c_str(), nullptr) - wall0);
            std::this_thread::sleep_for(100ms);
        }
        copyq.stop();
        state.counters["copyq_ms"] = median(theirs);
        state.counters["ratio"] = median(ours) / median(theirs);
    }
}
BENCHMARK(BM_CopyToStoredBesideCopyQ)->Iterations(1)->Unit(benchmark::kSecond);

constexpr int kStorm = 1000;

// 1,000 copies, each by a new xclip as soon as the last one holds the selection.
void storm(const std::string& prefix) {
    for (int i = 0; i < kStorm; ++i) xclip(prefix + std::to_string(i));
}

// The storm copies a history file holds now, added to `into`.
void collectStorm(const fs::path& file, std::set<std::string>& into) {
    const std::string text = slurp(file), prefix = "storm ";
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + prefix.size())) {
        auto end = at + prefix.size();
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > at + prefix.size()) into.insert(text.substr(at, end - at));
    }
}

void BM_CopyStormBesideCopyQ(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    for (auto _ : state) {
        // The tray program, with an application of another process in front. Its history keeps
        // the last 50 copies and writes its file after each: read all along, the file shows
        // every recorded copy for the next 49 copies' time.
        std::set<std::string> recorded;
        {
            test_support::X11Clients clients;
            clients.map("Storm source", "StormEditor", 4242);
            clients.waitManaged();
            Ours program;
            if (!program.start()) {
                state.SkipWithError(("the program did not start: " + slurp(program.log)).c_str());
                return;
            }
            std::this_thread::sleep_for(500ms);
            std::atomic<bool> done = false;
            std::thread copier([&] {
                storm("storm ");
                done = true;
            });
            auto quietSince = Clock::now();
            while (!done || Clock::now() - quietSince < 1s) {
                auto before = recorded.size();
                collectStorm(program.history, recorded);
                if (recorded.size() != before || !done) quietSince = Clock::now();
                std::this_thread::sleep_for(1ms);
            }
            copier.join();
        }
        state.counters["ours_recorded"] = double(recorded.size());
        CopyQ copyq;
        if (!copyq.start()) {
            state.SkipWithError(copyq.problem.c_str());
            return;
        }
        // Room for every copy, set in a start of its own: CopyQ records nothing for a while
        // after its configuration changes while it runs.
        copyq.run({"config", "maxitems", "10000"});
        copyq.stop();
        if (!copyq.start()) {
            state.SkipWithError(copyq.problem.c_str());
            return;
        }
        // Its clipboard monitor runs: one copy is recorded before the storm begins.
        const std::string probe = "before the storm " + std::to_string(::getpid());
        xclip(probe);
        auto probed = Clock::now();
        while (copyq.run({"read", "0"}).out.find(probe) == std::string::npos) {
            if (Clock::now() - probed > 20s) {
                std::string own = slurp(copyq.log);
                std::replace(own.begin(), own.end(), '\n', ' ');
                state.SkipWithError(("copyq never recorded a copy made before the storm; the server said: " +
                                     (own.empty() ? std::string("nothing") : own.substr(0, 300)))
                                        .c_str());
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        storm("storm ");
        // Counted once CopyQ's count holds still for three seconds: it may still be reading.
        std::string last;
        for (int still = 0; still < 30;) {
            std::this_thread::sleep_for(100ms);
            auto now = copyq.run({"count"}).out;
            still = now == last ? still + 1 : 0;
            last = now;
        }
        auto counted = copyq.run(
            {"eval", "var n = 0; for (var i = 0; i < count(); ++i) if (str(read(i)).indexOf('storm ') == 0) ++n; print(n)"});
        copyq.stop();
        if (!counted.exit.succeeded() || counted.out.empty()) {
            state.SkipWithError(("copyq did not count its storm entries: " + said(counted)).c_str());
            return;
        }
        double theirs = std::strtod(counted.out.c_str(), nullptr);
        state.counters["copyq_recorded"] = theirs;
    }
}
BENCHMARK(BM_CopyStormBesideCopyQ)->Iterations(1)->Unit(benchmark::kSecond);

constexpr int kPins = 10'000;
// The virtual machines this runs on change speed for seconds at a time: 15 pairs span
// enough of a run that one slow stretch moves the median little.
constexpr int kStartPairs = 15;

// Ours and CopyQ's starts are taken in turn, pair by pair, and each figure is the median of
// the pairs: a machine whose load drifts during the run moves both sides alike.
void BM_StartWithTenThousandPinsBesideCopyQ(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    for (auto _ : state) {
        std::vector<double> ours, theirs, ratios;
        Ours program;
        std::vector<clipboard::PersistedPin> records;
        for (int i = 0; i < kPins; ++i) {
            clipboard::ClipStore::Entry e{clipboard::newEntryId(),
                                          clipboard::Clip::makeText("pinned entry " + std::to_string(i) +
                                                                    ": a sentence or two someone keeps at hand"),
                                          true, "Editor", "org.example.Editor",
                                          base::WallTime(std::chrono::seconds(1'800'000'000 + i))};
            records.push_back(clipboard::PersistedPin::fromEntry(e));
        }
        clipboard::writeAtomic(records, program.pins);
        CopyQ copyq;
        if (!copyq.start()) {
            state.SkipWithError(copyq.problem.c_str());
            return;
        }
        copyq.run({"config", "maxitems", "10000"});
        auto filled = copyq.run(
            {"eval", "for (var i = 0; i < 10000; ++i) add('pinned entry ' + i + ': a sentence or two someone keeps at hand')"},
            120s);
        copyq.stop();
        if (!filled.exit.succeeded()) {
            state.SkipWithError(("copyq did not take the 10,000 pins: " + said(filled)).c_str());
            return;
        }
        for (int round = 0; round < kStartPairs; ++round) {
            auto took = program.start();
            program.stop();
            if (!took) {
                state.SkipWithError("the program did not start (another instance on this session bus?)");
                return;
            }
            ours.push_back(*took);
            auto theirsTook = copyq.start();
            if (!theirsTook) {
                state.SkipWithError(copyq.problem.c_str());
                return;
            }
            auto n = copyq.run({"count"});
            copyq.stop();
            if (std::atoi(n.out.c_str()) < kPins) {
                state.SkipWithError(("copyq started with " + std::to_string(std::atoi(n.out.c_str())) + " of the " +
                                     std::to_string(kPins) + " pins: " + said(n))
                                        .c_str());
                return;
            }
            theirs.push_back(*theirsTook);
            ratios.push_back(*took / *theirsTook);
        }
        state.counters["ours_ms"] = median(ours);
        state.counters["copyq_ms"] = median(theirs);
        state.counters["ratio"] = median(ratios);
    }
}
BENCHMARK(BM_StartWithTenThousandPinsBesideCopyQ)->Iterations(1)->Unit(benchmark::kSecond);

// Wake-ups a second of the running program while nothing is copied, with the clipboard
// tool on and with it off.
void BM_IdleWakeupsBesideCopyQ(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    for (auto _ : state) {
        for (bool on : {true, false}) {
            Ours program;
            std::ofstream(program.home.root / "config" / base::kBundleIdentifier / "defaults.json")
                << (on ? R"({"tool.clipboard": true, "onboardingCompleted": true})"
                       : R"({"tool.clipboard": false, "onboardingCompleted": true})");
            if (!program.start()) {
                state.SkipWithError("the program did not start (another instance on this session bus?)");
                return;
            }
            std::this_thread::sleep_for(2s);
            state.counters[on ? "ours_per_s" : "ours_tool_off_per_s"] =
                wakeupsPerSecond(program.process->pid(), 10s);
        }
        CopyQ copyq;
        if (!copyq.start()) {
            state.SkipWithError(copyq.problem.c_str());
            return;
        }
        std::this_thread::sleep_for(2s);
        state.counters["copyq_per_s"] = wakeupsPerSecond(copyq.server->pid(), 10s);
        copyq.stop();
    }
}
BENCHMARK(BM_IdleWakeupsBesideCopyQ)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
