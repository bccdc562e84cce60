// The switcher and the command line against the real X11 desktop (Xvfb with openbox under
// scripts/with-test-desktop), with 30 and 150 windows of other programs. Without a display
// every benchmark here says so and is skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <ctime>
#include <optional>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"
#include "platform/linux/X11AppIcons.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/X11Windows.h"
#include "platform/sim/SimDesktop.h"
#include "settings/QuitGuardSettings.h"
#include "settings/WindowSettings.h"
#include "support/X11Clients.h"
#include "switcher/SwitcherRuntime.h"
#include "switcher/QuitGuard.h"
#include "keyboard/KeyboardHub.h"
#include "switcher/QuitGuardKeys.h"
#include "switcher/SwitcherSession.h"
#include "switcher/SwitcherPanel.h"
#include "switcher/Thumbnails.h"
#include "switcher/WindowInventory.h"
#include "switcher/WindowTracker.h"

extern char** environ;

namespace {

namespace key = platform::key;
namespace mod = platform::modifier;
using Clock = std::chrono::steady_clock;
using platform::linux_desktop::X11WindowModel;

using bench_support::haveDisplay;

// Other programs' windows: four to an application, as many as the benchmark asks for.
test_support::X11Clients& clientsWith(int count) {
    static test_support::X11Clients clients;
    while (static_cast<int>(clients.windows.size()) > count) {
        xcb_destroy_window(clients.c, clients.windows.back());
        clients.windows.pop_back();
    }
    while (static_cast<int>(clients.windows.size()) < count) {
        auto i = static_cast<int>(clients.windows.size());
        clients.map("Document " + std::to_string(i), "BenchApp" + std::to_string(i / 4),
                    4100000 + static_cast<std::uint32_t>(i / 4));
    }
    xcb_flush(clients.c);
    clients.waitManaged();
    return clients;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The switcher's whole key path over the real desktop's windows and applications, built as
// the program builds it (its runtime); the keyboard hook is the simulated one, so keys come
// without a second program.
struct RealSwitcher {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    std::shared_ptr<platform::linux_desktop::XcbSession> session;
    std::unique_ptr<X11WindowModel> model;
    std::unique_ptr<platform::linux_desktop::X11Windows> windows;
    std::unique_ptr<platform::linux_desktop::X11Apps> apps;
    std::unique_ptr<platform::linux_desktop::X11AppIcons> icons;
    keyboard::KeyboardHub hub{&sim.keyboardTap, &sim.trust};
    std::unique_ptr<switcher::SwitcherRuntime> runtime;

    // `capture` given: thumbnails on, their pictures taken through it.
    explicit RealSwitcher(platform::WindowCapture* capture = nullptr) {
        session = platform::linux_desktop::XcbSession::open(nullptr);
        model = X11WindowModel::open();
        windows = std::make_unique<platform::linux_desktop::X11Windows>(session, *model);
        apps = std::make_unique<platform::linux_desktop::X11Apps>(session, *windows, *model);
        // The rows' icons come from the window model too.
        icons = std::make_unique<platform::linux_desktop::X11AppIcons>(*model);
        defaults.set(settings::kPanelDelayMS, 0);
        defaults.set(settings::kShowThumbnails, capture != nullptr);
        defaults.set(settings::kBlockCmdQ, true);
        sim.windowCapture.granted = false;
        runtime = std::make_unique<switcher::SwitcherRuntime>(
            switcher::SwitcherNeeds{.scheduler = scheduler,
                                    .defaults = defaults,
                                    .apps = *apps,
                                    .windows = *windows,
                                    .screens = sim.screens,
                                    .keyboardTap = &sim.keyboardTap,
                                    .pointer = &sim.pointer,
                                    .workspaceEvents = &sim.workspaceEvents,
                                    .sessionEvents = &sim.sessionEvents,
                                    .windowCapture = capture ? capture : &sim.windowCapture,
                                    .appIcons = icons.get(),
                                    .selfLauncher = &sim.selfLauncher,
                                    .memoryPressure = &sim.memoryPressure},
            hub, [] {});
        // The other programs' windows are not raised between rounds.
        runtime->session.runInBackground = [](std::function<void()>) {};
        hub.start();
        settle();
    }
    switcher::SwitcherPanel& panel() { return runtime->panel; }
    void settle() {
        runtime->axQueue.drain();
        runtime->refreshQueue.drain();
        runtime->captureQueue.drain();
        scheduler.runPending();
    }
    // Untimed: checks the panel showed all `count` windows, then closes it with Escape.
    void closeShownPanel(benchmark::State& state, std::size_t count) {
        if (!panel().isVisible() || panel().content().labels.size() < count) state.SkipWithError("panel not ready");
        sim.keyboardTap.press(key::escape, mod::command);
        sim.keyboardTap.release(key::escape);
        settle();
    }
};

void BM_X11SuperTabToPanelContent(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    auto count = static_cast<std::size_t>(state.range(0));
    clientsWith(static_cast<int>(count));
    RealSwitcher s;
    s.model->catchUp();
    std::uint64_t requests = 0;
    for (auto _ : state) {
        auto before = s.model->requestsSent();
        s.sim.keyboardTap.flags = mod::command;
        bool swallowed = s.sim.keyboardTap.press(key::tab, mod::command);
        benchmark::DoNotOptimize(swallowed);
        requests += s.model->requestsSent() - before - 1;
        state.PauseTiming();
        s.closeShownPanel(state, count);
        state.ResumeTiming();
    }
    state.counters["X_requests"] = benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}

// A cold listing as `--list` makes it: a new connection, every window read once.
void BM_X11RequestsPerListing(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    auto count = static_cast<int>(state.range(0));
    clientsWith(count);
    auto session = platform::linux_desktop::XcbSession::open(nullptr);
    double perWindow = 0;
    for (auto _ : state) {
        base::ManualScheduler scheduler;
        auto model = X11WindowModel::open();
        platform::linux_desktop::X11Windows windows(session, *model);
        platform::linux_desktop::X11Apps apps(session, windows, *model);
        switcher::WindowInventory inventory(scheduler, apps, windows);
        auto items = inventory.listWindows({}, 2.0f, false);
        benchmark::DoNotOptimize(items.data());
        // The sequence number counts every request of the connection, the no-op included.
        perWindow = double(model->requestsSent() - 1) / count;
    }
    state.counters["X_requests_per_window"] = perWindow;
}

// Runs a program to its end; its wall time, or a negative figure when it could not run or
// failed, with `why` saying which and what it printed on standard error.
double runMs(std::vector<std::string> args, std::string* output = nullptr, std::string* why = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return -1;
    char errName[] = "/tmp/brisklet-bench-stderr.XXXXXX";
    int errFd = mkstemp(errName);
    if (errFd < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    unlink(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto start = Clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        close(errFd);
        if (why)
            *why = args[0] + (rc == ENOENT ? ": not installed (scripts/setup installs it)"
                                           : std::string(" could not start: ") + std::strerror(rc));
        return -1;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        if (output) output->append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    auto elapsed = ms(Clock::now() - start);
    bool succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!succeeded && why) {
        std::string said;
        lseek(errFd, 0, SEEK_SET);
        while ((n = read(errFd, buffer, sizeof buffer)) > 0 && said.size() < 300)
            said.append(buffer, static_cast<std::size_t>(n));
        std::replace(said.begin(), said.end(), '\n', ' ');
        *why = args[0] + (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                             : " was ended by signal " + std::to_string(WTERMSIG(status))) +
               ": " + (said.empty() ? "it printed nothing" : said);
    }
    close(errFd);
    return succeeded ? elapsed : -1;
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Process start included; ours and wmctrl's in turn, the ratio the median of the pairs'.
void BM_X11ListCommandAgainstWmctrl(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    clientsWith(static_cast<int>(state.range(0)));
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        std::string oursFailed, theirsFailed;
        ours.push_back(runMs({bench_support::larkspinExecutable(), "--list"}, nullptr, &oursFailed));
        theirs.push_back(runMs({"wmctrl", "-l"}, nullptr, &theirsFailed));
        if (ours.back() < 0) state.SkipWithError(("larkspin --list failed: " + oursFailed).c_str());
        else if (theirs.back() < 0) state.SkipWithError(("wmctrl -l failed: " + theirsFailed).c_str());
        if (ours.back() < 0 || theirs.back() <= 0) return;
        ratios.push_back(ours.back() / theirs.back());
    }
    state.counters["list_ms"] = medianOf(ours);
    state.counters["wmctrl_ms"] = medianOf(theirs);
    state.counters["ratio"] = medianOf(ratios);
}

// The resident memory of a process, in MiB (VmRSS).
double residentMiBOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// From starting the program to its tray icon (the log's "started" line follows it).
void BM_X11StartToTrayIcon(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    clientsWith(static_cast<int>(state.range(0)));
    auto config = std::filesystem::temp_directory_path() / ("brisklet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    std::vector<double> resident;
    for (auto _ : state) {
        int err[2];
        if (pipe(err) != 0) break;
        std::vector<std::string> env{"LARKSPIN_LOG_STDERR=1", "LARKSPIN_SKIP_ONBOARDING=1",
                                     "LARKSPIN_SKIP_AUTO_AWAKE=1", "XDG_CONFIG_HOME=" + config.string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = bench_support::larkspinExecutable();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        auto start = Clock::now();
        pid_t pid = 0;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(err[1]);
        bool started = rc == 0 && bench_support::readUntil(err[0], "started");
        char buffer[4096];
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        // The tray program's memory once it has settled after its start.
        if (started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            resident.push_back(residentMiBOf(pid));
        }
        if (rc == 0) {
            kill(pid, SIGTERM);
            while (read(err[0], buffer, sizeof buffer) > 0) {
            }
            waitpid(pid, nullptr, 0);
        }
        close(err[0]);
        if (!started) state.SkipWithError("the program did not start (another instance on this session bus?)");
    }
    state.counters["resident_MiB"] = medianOf(resident);
    std::filesystem::remove_all(config);
}

// A key typed in another program while the quit guard is on: the hook's handler asks
// which application is in front.
void BM_X11KeyWithQuitGuard(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    clientsWith(static_cast<int>(state.range(0)));
    RealSwitcher s;
    s.model->catchUp();
    std::uint64_t requests = 0;
    for (auto _ : state) {
        auto before = s.model->requestsSent();
        bool swallowed = s.sim.keyboardTap.press(key::a, 0, false, "a");
        s.sim.keyboardTap.release(key::a);
        benchmark::DoNotOptimize(swallowed);
        requests += s.model->requestsSent() - before - 1;
    }
    state.counters["X_requests"] = benchmark::Counter(double(requests), benchmark::Counter::kAvgIterations);
}

// The grid's pictures of the 16 front windows among the given number, most of them covered
// by others: from asking to the last picture on the main thread.
void BM_X11CaptureSixteenThumbnails(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    auto& clients = clientsWith(static_cast<int>(state.range(0)));
    constexpr int kShown = 16;
    std::vector<switcher::WindowItem> items;
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < kShown; ++i) {
        auto w = clients.windows[clients.windows.size() - 1 - static_cast<std::size_t>(i)];
        colours.push_back(0x0F0000u * static_cast<std::uint32_t>(i + 1) | 0x40u);
        clients.paint(w, colours.back());
        switcher::WindowItem item;
        item.element = {1, w};
        item.windowID = w;
        items.push_back(item);
    }
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    platform::linux_desktop::X11WindowCapture capture;
    base::SerialQueue captureQueue{"com.larkspin.thumbnails"};
    switcher::Thumbnails thumbnails(
        scheduler, defaults,
        {.screens = sim.screens,
         .capture = &capture,
         .selfLauncher = &sim.selfLauncher,
         .memoryPressure = &sim.memoryPressure},
        captureQueue);
    int own = 0;
    auto tripsBefore = capture.roundTrips();
    for (auto _ : state) {
        std::vector<std::shared_ptr<const platform::Image>> got(kShown);
        thumbnails.capture(items, [&](int i, std::shared_ptr<const platform::Image> image) { got[i] = image; });
        captureQueue.drain();
        scheduler.runPending();
        own = 0;
        for (int i = 0; i < kShown; ++i) {
            if (!got[i] || got[i]->empty()) continue;
            auto& p = *got[i];
            own += (p.pixels[static_cast<std::size_t>(p.height / 2) * p.width + p.width / 2] & 0xFFFFFF) == colours[i];
        }
    }
    // How many pictures show their own window rather than what covers it.
    state.counters["own_pixels"] = own;
    state.counters["X_round_trips"] = benchmark::Counter(double(capture.roundTrips() - tripsBefore),
                                                         benchmark::Counter::kAvgIterations);
}

// Counts the pictures the switcher takes through the real capture.
class CountingCapture final : public platform::WindowCapture {
public:
    // `fullSize`: every picture read whole, as before the server reduced them (the switcher's
    // cells then scale them down on the main thread).
    CountingCapture(platform::linux_desktop::X11WindowCapture& real, bool fullSize) : real_(real), fullSize_(fullSize) {}
    bool accessGranted() const override { return real_.accessGranted(); }
    bool hasFastPath() const override { return real_.hasFastPath(); }
    std::optional<platform::Image> captureFast(platform::WindowId id, std::uint32_t options,
                                               platform::PictureFit fit) override {
        auto image = real_.captureFast(id, options, fullSize_ ? platform::PictureFit{} : fit);
        if (image && !image->empty()) {
            ++pictures;
            pixels += static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height);
        }
        return image;
    }
    void retain(const std::vector<platform::WindowId>& ids) override { real_.retain(ids); }
    void release() override { real_.release(); }
    std::optional<std::vector<platform::ShareableWindow>> shareableWindows() override { return std::nullopt; }
    std::optional<platform::Image> snapshot(platform::WindowId, int, int) override { return std::nullopt; }

    std::atomic<std::uint64_t> pictures{0}, pixels{0};

private:
    platform::linux_desktop::X11WindowCapture& real_;
    bool fullSize_;
};

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}


// The CPU time (ms) of the X server this benchmark runs against, where it is the test desktop's
// Xvfb (a child of one of this process's ancestors); negative where it is not found.
struct ProcessStat {
    pid_t parent = 0;
    std::string name;
    double cpuMs = 0;
};
std::optional<ProcessStat> processStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return std::nullopt;
    ProcessStat out;
    out.name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 4) out.parent = static_cast<pid_t>(std::stol(field));
        if (i == 14 || i == 15) ticks += std::stod(field);
    }
    out.cpuMs = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    return out;
}
pid_t testDesktopServer() {
    std::vector<pid_t> ancestors;
    for (pid_t p = getppid(); p > 1 && ancestors.size() < 4;) {
        ancestors.push_back(p);
        auto stat = processStat(p);
        if (!stat) break;
        p = stat->parent;
    }
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        auto pid = static_cast<pid_t>(std::stol(name));
        auto stat = processStat(pid);
        if (stat && stat->name == "Xvfb" && std::ranges::find(ancestors, stat->parent) != ancestors.end()) return pid;
    }
    return 0;
}
double serverCpuMs(pid_t server) {
    auto stat = server ? processStat(server) : std::nullopt;
    return stat ? stat->cpuMs : -1;
}

// A whole Super-Tab round with thumbnails on, in this process: the panel's content, then the
// pictures of the cells it shows (taken through the server, the grid's cell size asked), then
// cancelled. The X round trips a round costs: the listing's requests on the window model's
// connection and the pictures' requests that wait for a reply; and this process's CPU time.
// The second argument 0 reads the pictures at full size instead, for comparison.
void BM_X11SuperTabRoundWithPictures(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    auto count = static_cast<std::size_t>(state.range(0));
    clientsWith(static_cast<int>(count));
    platform::linux_desktop::X11WindowCapture x11Capture;
    if (!x11Capture.accessGranted()) {
        state.SkipWithError("the X server has no Composite extension");
        return;
    }
    CountingCapture capture(x11Capture, state.range(1) == 0);
    RealSwitcher s(&capture);
    s.model->catchUp();
    std::uint64_t listing = 0, pictureTrips = 0;
    std::vector<double> cpu;
    // The server's share: reducing pictures moves work there. Its ticks are 10 ms: a total.
    auto server = testDesktopServer();
    double serverBefore = serverCpuMs(server);
    for (auto _ : state) {
        auto before = s.model->requestsSent();
        auto tripsBefore = x11Capture.roundTrips();
        double cpuBefore = processCpuMs();
        s.sim.keyboardTap.flags = mod::command;
        bool swallowed = s.sim.keyboardTap.press(key::tab, mod::command);
        benchmark::DoNotOptimize(swallowed);
        // The pictures the panel asked for as it showed.
        s.runtime->captureQueue.drain();
        s.scheduler.runPending();
        cpu.push_back(processCpuMs() - cpuBefore);
        listing += s.model->requestsSent() - before - 1;
        pictureTrips += x11Capture.roundTrips() - tripsBefore;
        state.PauseTiming();
        s.closeShownPanel(state, count);
        state.ResumeTiming();
    }
    auto rounds = static_cast<double>(state.iterations());
    auto pictures = static_cast<double>(capture.pictures.load());
    state.counters["X_requests_listing"] = double(listing) / rounds;
    state.counters["X_round_trips_pictures"] = double(pictureTrips) / rounds;
    state.counters["pictures"] = pictures / rounds;
    state.counters["round_trips_per_picture"] = pictures > 0 ? double(pictureTrips) / pictures : 0;
    state.counters["pixels_per_picture"] = pictures > 0 ? double(capture.pixels.load()) / pictures : 0;
    state.counters["cpu_per_round_ms"] = bench_support::median(cpu);
    if (serverBefore >= 0) state.counters["server_cpu_mean_per_round_ms"] = (serverCpuMs(server) - serverBefore) / rounds;
}

// The running program as a user has it: started on its own, thumbnails on, the default panel
// delay. Super-Tab is typed through XTest, and the time runs from the key press to the panel's
// window being mapped; the program's CPU time is read from /proc over the whole round (the
// panel up, then cancelled, and what the program does after it).
struct ProgramUnderTest {
    pid_t pid = 0;
    int err = -1;
    std::filesystem::path config;
    bool started = false;

    explicit ProgramUnderTest(const std::string& settings) {
        config = std::filesystem::temp_directory_path() / ("brisklet-bench-tab-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config / "com.corvantis.larkspin");
        std::ofstream(config / "com.corvantis.larkspin" / "defaults.json") << settings;
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        std::vector<std::string> env{"LARKSPIN_LOG_STDERR=1", "LARKSPIN_SKIP_ONBOARDING=1", "LARKSPIN_SKIP_AUTO_AWAKE=1",
                                     "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + (config / "data").string()};
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                std::string_view(*e).rfind("XDG_DATA_HOME=", 0) != 0 &&
                std::string_view(*e).rfind("LARKSPIN_PLATFORM=", 0) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // LARKSPIN_BENCH_EXECUTABLE measures another build (an earlier one, for a before-and-after figure).
        std::string program = bench_support::larkspinExecutable();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        err = pipeFds[0];
        if (rc != 0) return;
        started = bench_support::readUntil(err, "larkspin: started");
        // The rest of its log is not read; it must not fill the pipe and stop the program.
        fcntl(err, F_SETFL, O_NONBLOCK);
    }
    ~ProgramUnderTest() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            char buffer[4096];
            fcntl(err, F_SETFL, 0);
            while (read(err, buffer, sizeof buffer) > 0) {
            }
            waitpid(pid, nullptr, 0);
        }
        if (err >= 0) close(err);
        std::filesystem::remove_all(config);
    }
    void drainLog() {
        char buffer[4096];
        while (read(err, buffer, sizeof buffer) > 0) {
        }
    }
    // User and system CPU time of the whole process so far, in milliseconds.
    double cpuMs() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stod(field);
            if (i == 15) break;
        }
        return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// Waits for a map (or unmap) of a top-level window that is not one of `others`; the time it
// came, or none after `limit`.
std::optional<Clock::time_point> waitForTopLevel(xcb_connection_t* c, std::uint8_t type, Clock::duration limit,
                                                 const std::vector<xcb_window_t>& others) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        while (auto* e = xcb_poll_for_event(c)) {
            auto kind = e->response_type & 0x7F;
            xcb_window_t w = 0;
            if (kind == XCB_MAP_NOTIFY) w = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
            if (kind == XCB_UNMAP_NOTIFY) w = reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window;
            std::free(e);
            if (kind == type && std::find(others.begin(), others.end(), w) == others.end()) return Clock::now();
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, 2);
    }
    return std::nullopt;
}

void BM_X11SuperTabToPanelMapInProgram(benchmark::State& state) {
    if (!haveDisplay(state)) return;
    auto& clients = clientsWith(static_cast<int>(state.range(0)));
    constexpr int kDelayMs = 150;
    ProgramUnderTest program(R"({"onboardingCompleted":true,"showThumbnails":true,"panelDelayMS":150})");
    if (!program.started) {
        state.SkipWithError("the program did not start (another instance on this session bus?)");
        return;
    }
    // A connection that types and watches: maps of top-level windows show on the root.
    auto* c = xcb_connect(nullptr, nullptr);
    auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    auto* symbols = xcb_key_symbols_alloc(c);
    auto send = [&](xcb_keysym_t sym, bool press) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, root, 0, 0, 0);
        std::free(codes);
        xcb_flush(c);
    };
    constexpr xcb_keysym_t kSuper = 0xffeb, kTab = 0xff09, kEscape = 0xff1b;
    // The program settles (its first listing, its icon) before the rounds.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> rounds, cpu;
    for (auto _ : state) {
        program.drainLog();
        while (auto* e = xcb_poll_for_event(c)) std::free(e);
        double cpuBefore = program.cpuMs();
        send(kSuper, true);
        auto pressed = Clock::now();
        send(kTab, true);
        auto mapped = waitForTopLevel(c, XCB_MAP_NOTIFY, std::chrono::seconds(5), clients.windows);
        send(kTab, false);
        send(kEscape, true);
        send(kEscape, false);
        send(kSuper, false);
        waitForTopLevel(c, XCB_UNMAP_NOTIFY, std::chrono::seconds(5), clients.windows);
        // What the round set going (pictures, icons) finishes before its CPU time is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        if (!mapped) {
            state.SkipWithError("the panel did not show");
            break;
        }
        double took = ms(*mapped - pressed);
        state.SetIterationTime(took / 1000.0);
        rounds.push_back(took);
        cpu.push_back(program.cpuMs() - cpuBefore);
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    if (rounds.empty()) return;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["key_to_map_median_ms"] = median(rounds);
    state.counters["panel_delay_ms"] = kDelayMs;
    state.counters["cpu_per_round_ms"] = median(cpu);
    // The process's CPU time counts in scheduler ticks (10 ms): the mean over the rounds is finer.
    double total = 0;
    for (double c : cpu) total += c;
    state.counters["cpu_mean_per_round_ms"] = total / static_cast<double>(cpu.size());
}

}  // namespace

BENCHMARK(BM_X11SuperTabToPanelContent)->Arg(30)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11RequestsPerListing)->Arg(30)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11ListCommandAgainstWmctrl)->Arg(30)->Arg(150)->Iterations(11)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11StartToTrayIcon)->Arg(150)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11KeyWithQuitGuard)->Arg(30)->Arg(150)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X11CaptureSixteenThumbnails)->Arg(150)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11SuperTabRoundWithPictures)->Args({150, 1})->Args({150, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11SuperTabToPanelMapInProgram)->Arg(150)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);
