// The file shelf following a file drag on the real X display: another client owns the drag
// selection with a URI list, and the shelf gets 120 drag events a second for 2 s, as the
// pointer monitor hands them over, away from any edge. Reported: CPU time as a share of the
// drag's time, of the whole process and of the shelf's handling alone (goal: at most 0.02),
// and the X requests the shelf makes per event (goal: none; the types and the screens are
// read once per drag, so a drag of 240 events costs a handful).
#include <sys/resource.h>
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <thread>

#include "BenchProgram.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/linux/X11DragWatch.h"
#include "platform/linux/X11System.h"
#include "support/X11Clients.h"
#include "tools/FileShelf.h"

namespace {

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The number of the next request on the connection (one request to ask).
unsigned nextRequest(xcb_connection_t* c) {
    auto cookie = xcb_get_input_focus(c);
    std::free(xcb_get_input_focus_reply(c, cookie, nullptr));
    return cookie.sequence;
}

void BM_X11ShelfFollowsAFileDrag(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    auto session = platform::linux_desktop::XcbSession::open(nullptr);
    auto watch = platform::linux_desktop::X11DragWatch::open(nullptr);
    if (!session || !watch) {
        state.SkipWithError("the display has no XFixes or cannot be opened");
        return;
    }
    platform::linux_desktop::X11Screens screens(session);
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    tools::FileShelf shelf(tools::FileShelfNeeds{.scheduler = scheduler,
                                                 .defaults = defaults,
                                                 .screens = &screens,
                                                 .dragWatch = watch.get(),
                                                 .promiseFolder = {},
                                                 .makePanel = nullptr},
                           false);
    test_support::X11Clients source;
    auto window = xcb_generate_id(source.c);
    xcb_create_window(source.c, XCB_COPY_FROM_PARENT, window, source.root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_atom_t types[] = {source.atom("text/uri-list"), source.atom("text/plain")};
    xcb_change_property(source.c, XCB_PROP_MODE_REPLACE, window, source.atom("XdndTypeList"), XCB_ATOM_ATOM, 32, 2,
                        types);

    constexpr int kEvents = 240;  // 2 s at 120 a second
    constexpr auto kStep = std::chrono::microseconds(1'000'000 / 120);
    std::vector<double> shares, shelfShares, requests;
    for (auto _ : state) {
        // A new drag: the watch hears of the new owner before the first event.
        auto before = watch->changeCount();
        xcb_set_selection_owner(source.c, window, source.atom("XdndSelection"), XCB_CURRENT_TIME);
        xcb_flush(source.c);
        for (int i = 0; i < 2000 && watch->changeCount() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        unsigned firstRequest = nextRequest(session->connection());
        double cpu = processCpuSeconds();
        double inShelf = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEvents; ++i) {
            std::this_thread::sleep_until(start + i * kStep);
            // Back and forth across the middle: never an edge, never a shake (steps under 14).
            double x = 600 + (i % 20 < 10 ? i % 10 : 10 - i % 10) * 10;
            double before = threadCpuSeconds();
            shelf.handleDragEvent({.kind = platform::PointerEventKind::LeftDragged, .location = {x, 400}});
            inShelf += threadCpuSeconds() - before;
        }
        std::this_thread::sleep_until(start + kEvents * kStep);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shares.push_back((processCpuSeconds() - cpu) / wall);
        shelfShares.push_back(inShelf / wall);
        requests.push_back(double(nextRequest(session->connection()) - firstRequest - 1) / kEvents);
        shelf.handleDragEvent({.kind = platform::PointerEventKind::LeftUp, .location = {}});
    }
    // The whole process (with this loop's own wake-ups) and the shelf's handling alone.
    state.counters["cpu_share_of_drag"] = bench_support::median(shares);
    state.counters["shelf_cpu_share_of_drag"] = bench_support::median(shelfShares);
    state.counters["screen_requests_per_event"] = bench_support::median(requests);
    state.counters["panel_summoned"] = shelf.panelOpen() ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_X11ShelfFollowsAFileDrag)->Iterations(3)->Unit(benchmark::kMillisecond);
