// The tray icon on the real desktop: a plain click to the painted dashboard against a right
// click to the painted tray menu (the plain Qt menu), in the same run, on the icon the program
// docks into trayer. Each click goes through XTest; it is timed until the first drawing the
// X server reports (Damage on the root) inside the window that click mapped. Goal: the
// dashboard at most 1.5 times the menu, and under 100 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProgram.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "windows/ControlCenter.h"

// A named namespace: the benchmarks share unity batches, and private names would collide.
namespace tray_popover_bench {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
constexpr int kClicksEach = 10;

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    bool meets(int ax, int ay, int aw, int ah) const {
        return ax < x + width && x < ax + aw && ay < y + height && y < ay + ah;
    }
};

// The docked icon: the first window of class "Brisklet" inside trayer on `xwininfo -tree`.
std::optional<Area> dockedIcon() {
    auto tree = base::runChild({"xwininfo", "-root", "-tree"}).out;
    static const std::regex place(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::istringstream lines(tree);
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> ancestors;
    while (std::getline(lines, line)) {
        auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        while (!ancestors.empty() && ancestors.back().first >= indent) ancestors.pop_back();
        std::smatch m;
        if (line.find("\"Brisklet\")") != std::string::npos && std::regex_search(line, m, place)) {
            Area a{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
            bool docked = std::ranges::any_of(ancestors, [](auto& p) { return p.second.find("trayer") != std::string::npos; });
            if (docked && a.width > 0 && a.width < 100 && a.height < 100) return a;
        }
        ancestors.emplace_back(indent, line);
    }
    return std::nullopt;
}

class RootWatch {
public:
    RootWatch() : c(xcb_connect(nullptr, nullptr)) {
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        auto* version = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
        ready = version != nullptr;
        std::free(version);
        if (!ready) return;
        damageEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, screen->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c);
    }
    ~RootWatch() {
        if (ready) xcb_damage_destroy(c, damage_);
        xcb_disconnect(c);
    }

    void click(int button, int px, int py) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, std::int16_t(px), std::int16_t(py), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
    }

    // Lets earlier drawing and mapping end: no event for 150 ms.
    void settle() {
        auto quietSince = SteadyClock::now();
        while (SteadyClock::now() - quietSince < 150ms) {
            while (auto* e = xcb_poll_for_event(c)) {
                std::free(e);
                quietSince = SteadyClock::now();
            }
            std::this_thread::sleep_for(500us);
        }
    }

    // Clicks `button` on (px, py) and gives the milliseconds to the first drawing inside the
    // window the click mapped (its width as well), or nothing within 5 s.
    std::optional<std::pair<double, int>> clickToPainted(int button, int px, int py, xcb_window_t& mapped) {
        settle();
        auto t0 = SteadyClock::now();
        click(button, px, py);
        std::optional<Area> shown;
        mapped = XCB_NONE;
        for (auto end = t0 + 5s; SteadyClock::now() < end;) {
            while (auto* e = xcb_poll_for_event(c)) {
                auto type = e->response_type & 0x7f;
                if (type == XCB_MAP_NOTIFY && !shown) {
                    mapped = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, mapped), nullptr);
                    if (g) shown = Area{g->x, g->y, g->width, g->height};
                    std::free(g);
                } else if (type == damageEvent_ && shown) {
                    auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    if (shown->meets(d->area.x, d->area.y, d->area.width, d->area.height)) {
                        double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - t0).count();
                        std::free(e);
                        return std::pair{ms, shown->width};
                    }
                }
                std::free(e);
            }
            std::this_thread::sleep_for(100us);
        }
        return std::nullopt;
    }

    // Closes what a click opened with a click on the empty desktop, and waits for it to go.
    void dismiss(xcb_window_t window) {
        click(1, 5, screen->height_in_pixels - 5);
        for (auto end = SteadyClock::now() + 2s; SteadyClock::now() < end;) {
            while (auto* e = xcb_poll_for_event(c)) {
                bool gone = (e->response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
                            reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == window;
                std::free(e);
                if (gone) return;
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    xcb_connection_t* c;
    xcb_screen_t* screen = nullptr;
    bool ready = false;

private:
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t damage_ = 0;
};

void BM_X11TrayClickToPaintedPopoverAgainstMenu(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    if (base::runChild({"sh", "-c", "command -v trayer && command -v xwininfo"}).exit.code != 0) {
        state.SkipWithError("trayer or xwininfo is not installed");
        return;
    }
    for (auto _ : state) {
        RootWatch x;
        if (!x.ready) {
            state.SkipWithError("the X server has no Damage extension");
            return;
        }
        base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
        auto trayer = base::ChildProcess::start(
            {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, quiet);
        auto home = std::filesystem::temp_directory_path() / ("brisklet-bench-tray-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home / "config" / base::kBundleIdentifier);
        std::ofstream(home / "config" / base::kBundleIdentifier / "defaults.json") << R"({"onboardingCompleted": true})";
        // Its log is not read: nothing fills a pipe and holds it.
        base::ChildOptions options = quiet;
        options.environment = {{"LARKSPIN_PLATFORM", std::nullopt},
                               {"LARKSPIN_SKIP_ONBOARDING", "1"},
                               {"LARKSPIN_SKIP_AUTO_AWAKE", "1"},
                               {"XDG_CONFIG_HOME", (home / "config").string()},
                               {"XDG_DATA_HOME", (home / "data").string()}};
        auto program = base::ChildProcess::start({bench_support::larkspinExecutable()}, options);
        std::optional<Area> icon;
        for (auto end = SteadyClock::now() + 15s; trayer && program && !icon && SteadyClock::now() < end;
             std::this_thread::sleep_for(100ms))
            icon = dockedIcon();
        if (!icon) {
            state.SkipWithError("the tray icon did not dock into trayer (another instance on this session bus?)");
            if (program) program->terminate();
            if (trayer) trayer->terminate();
            std::filesystem::remove_all(home);
            return;
        }
        int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
        std::vector<double> popover, menu;
        bool wrongWindow = false;
        // One of each first: fonts, icon themes and the menu's first build are not the figure.
        for (int i = -1; i < kClicksEach; ++i)
            for (int button : {1, 3}) {
                xcb_window_t shown = XCB_NONE;
                auto took = x.clickToPainted(button, cx, cy, shown);
                if (took && i >= 0) (button == 1 ? popover : menu).push_back(took->first);
                if (took && button == 1 && took->second != windows::kControlCenterWidth) wrongWindow = true;
                if (shown) x.dismiss(shown);
            }
        if (program) program->terminate();
        if (trayer) trayer->terminate();
        std::filesystem::remove_all(home);
        if (wrongWindow) state.counters["wrong_window"] = 1;  // the plain click mapped something else
        state.counters["popover_ms"] = bench_support::median(popover);
        state.counters["menu_ms"] = bench_support::median(menu);
        state.counters["popover_clicks"] = double(popover.size());
        state.counters["menu_clicks"] = double(menu.size());
        if (!menu.empty() && bench_support::median(menu) > 0)
            state.counters["ratio"] = bench_support::median(popover) / bench_support::median(menu);
    }
}
BENCHMARK(BM_X11TrayClickToPaintedPopoverAgainstMenu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace tray_popover_bench
