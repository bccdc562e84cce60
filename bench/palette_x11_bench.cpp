// Quick Actions on the real desktop beside rofi, the Linux launcher of the same job: the
// running program holds 2,000 entries (custom layouts, each one a palette entry), rofi -dmenu
// 2,000 lines. One keystroke is sent through XTest and timed until the window's next Damage
// event, that is until the answer to it is drawn; each process's CPU time per keystroke is
// read from /proc. Keystrokes alternate between typing "a" and erasing it, so every other
// one shows the whole list again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchProgram.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "snapping/Layouts.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// Both programs build their rows from this one count and with the same wording, so a change here
// keeps the two lists comparable.
constexpr int kEntries = 2000;
// An even count: 10 presses of "a" and 10 of BackSpace, which leaves the search field as it was
// found.
constexpr int kKeystrokes = 20;

// User plus system time the process has used since it started, so callers take the difference of
// two readings. The kernel counts in clock ticks: at 100 ticks a second, 7 ticks give 70 ms. A
// process that is gone yields an empty line and the result 0.
double cpuMsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself hold spaces or a ")", so fields are
    // counted from the last one.
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Skipping ") " lands on the third field, hence the count from 3; user time is field 14 and
    // system time field 15.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return 1000.0 * double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

using bench_support::median;

class Display {
public:
    Display() : c(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
        // The Damage extension wants its version negotiated before any other request of it, so
        // this comes ahead of every xcb_damage_create.
        auto* version = xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr);
        damageReady = version != nullptr;
        std::free(version);
        // The server assigns extension event numbers at run time, so the number to compare with is
        // its base plus the event's offset.
        if (auto* ext = xcb_get_extension_data(c, &xcb_damage_id)) damageEvent = ext->first_event + XCB_DAMAGE_NOTIFY;
    }
    ~Display() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }

    // The first key that carries the symbol, or 0 when the layout has none. Modifiers are not
    // considered, so symbols must be ones a key gives unshifted.
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void key(std::uint8_t type, xcb_keysym_t sym) {
        xcb_test_fake_input(c, type, code(sym), XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    // Presses in the given order and releases in reverse, so modifiers enclose the key: Super,
    // Alt, Space down, then Space, Alt, Super up. The flush matters because xcb otherwise keeps
    // the requests in its buffer.
    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (auto k : keys) key(XCB_KEY_PRESS, k);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(XCB_KEY_RELEASE, *it);
        xcb_flush(c);
    }

    // At most 64 four-byte units, 256 bytes, are read. A property that is not set, or a window
    // that has vanished, gives an empty string. WM_CLASS holds two strings separated by a NUL, so
    // a prefix test on it looks at the first.
    std::string text(xcb_window_t w, const char* property) {
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(property), property), nullptr);
        if (!atom) return {};
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                         nullptr);
        std::free(atom);
        std::string out = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                          xcb_get_property_value_length(r))
                            : std::string();
        std::free(r);
        return out;
    }
    bool viewable(xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }
    // A viewable window anywhere under the root (the window manager's frames included) whose
    // `property` starts with `value`.
    std::optional<xcb_window_t> find(const char* property, const std::string& value) {
        // An explicit stack walks the window tree depth first; the root is expanded but never
        // returned itself.
        std::vector<xcb_window_t> todo{root};
        while (!todo.empty()) {
            auto w = todo.back();
            todo.pop_back();
            // The prefix test comes first, so only windows that match cost the further round trip
            // for their map state.
            if (w != root && text(w, property).rfind(value, 0) == 0 && viewable(w)) return w;
            auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            // Windows can be destroyed between two requests of the walk; such a one is passed over
            // and the search goes on.
            if (!tree) continue;
            auto* children = xcb_query_tree_children(tree);
            todo.insert(todo.end(), children, children + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return std::nullopt;
    }
    std::optional<xcb_window_t> waitFor(const char* property, const std::string& value) {
        for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(20ms))
            if (auto w = find(property, value)) return w;
        return std::nullopt;
    }

    // Milliseconds from each keystroke to the Damage event that follows it on `window`.
    std::vector<double> keystrokes(xcb_window_t window, int count) {
        auto damage = xcb_generate_id(c);
        // At this level the server reports only the change from no damage to some. After one event
        // it stays silent until the damage is subtracted, which waitDamage does for each event it
        // accepts.
        xcb_damage_create(c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(c);
        std::vector<double> took;
        for (int i = 0; i < count; ++i) {
            // Without this, a late repaint from the previous keystroke would be taken for the
            // answer to the next one.
            settle(damage);
            bool erase = i % 2 == 1;
            auto t0 = Clock::now();
            chord({erase ? xcb_keysym_t(0xff08) : xcb_keysym_t('a')});  // BackSpace or "a"
            // An unanswered keystroke ends the run, so the result may be shorter than `count`, or
            // empty; callers divide by its size.
            if (!waitDamage(damage, 10s)) break;
            took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        xcb_damage_destroy(c, damage);
        xcb_flush(c);
        return took;
    }

    xcb_connection_t* c;
    xcb_window_t root;
    bool damageReady = false;

private:
    // Lets earlier drawing finish, and clears what it damaged.
    void settle(xcb_damage_damage_t damage) {
        // Returns only once 150 ms have passed without damage; each event seen starts a new wait.
        while (waitDamage(damage, 150ms)) {
        }
    }
    bool waitDamage(xcb_damage_damage_t damage, std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            // Events of other kinds are read and dropped here, since this connection has no other
            // reader.
            while (auto* e = xcb_poll_for_event(c)) {
                // The top bit only marks events sent by a client, so it is masked off before
                // comparing.
                bool ours = (e->response_type & 0x7f) == damageEvent;
                std::free(e);
                if (ours) {
                    // Two XCB_NONE regions clear the whole damage, which arms the next report.
                    xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
                    xcb_flush(c);
                    return true;
                }
            }
            // The pause keeps the wait from occupying a core, and adds up to about 0.2 ms to a
            // measured time.
            std::this_thread::sleep_for(200us);
        }
        return false;
    }

    xcb_key_symbols_t* symbols;
    std::uint8_t damageEvent = 0;
};

// Owns the child process and this side's pipe ends; leaving the scope asks the child to terminate
// and blocks until it has.
struct Spawned {
    pid_t pid = 0;
    int in = -1, err = -1;
    ~Spawned() {
        // The test is needed: kill with 0 would signal this program's own process group, and with
        // -1 every process it may signal.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0) close(in);
        if (err >= 0) close(err);
    }
};

// Starts `argv` with `environment`, its standard input and error on pipes.
bool spawn(Spawned& child, std::vector<std::string> argv, const std::vector<std::string>& environment) {
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0) return false;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], 0);
        dup2(err[1], 2);
        close(in[1]);
        close(err[0]);
        std::vector<char*> args, env;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> copy = environment;
        for (auto& e : copy) env.push_back(e.data());
        env.push_back(nullptr);
        // The program is looked up on PATH, so a bare "rofi" works. spawn cannot tell when this
        // call fails: it still returns true, and the caller notices by the output or window that
        // never comes.
        execvpe(args[0], args.data(), env.data());
        // _exit skips the exit handlers and stream buffers the child inherited from the benchmark
        // program.
        _exit(127);
    }
    // The child has its own copies of these ends. Were the error pipe's write end kept open here,
    // reading it would never reach end of file after the child exits.
    close(in[0]);
    close(err[1]);
    child.in = in[1];
    child.err = err[0];
    return child.pid > 0;
}

// The given settings go in first and win: an inherited variable of the same name is left out, so
// XDG_CONFIG_HOME points to the temporary home. LARKSPIN_PLATFORM is not inherited either.
std::vector<std::string> environmentWith(std::vector<std::string> extra) {
    std::vector<std::string> env = std::move(extra);
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        auto name = kv.substr(0, kv.find('='));
        bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& x) {
            return std::string_view(x).substr(0, x.find('=')) == name;
        });
        if (!replaced && name != "LARKSPIN_PLATFORM") env.emplace_back(kv);
    }
    return env;
}

void BM_X11PaletteKeystrokeBesideRofi(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no X display: the real-desktop benchmarks run under scripts/with-test-desktop");
        return;
    }
    for (auto _ : state) {
        Display x;
        if (!x.damageReady) {
            state.SkipWithError("the X server has no Damage extension");
            return;
        }
        // Ours: the program as a user runs it, with 2,000 custom layouts.
        auto home = std::filesystem::temp_directory_path() / ("brisklet-bench-palette-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home / "config" / base::kBundleIdentifier);
        snapping::Layouts layouts;
        for (int i = 0; i < kEntries; ++i) {
            auto zone = snapping::Zone::make();
            zone.name = "Layout " + std::to_string(i) + " for the editor and the terminal";
            layouts.zones.push_back(zone);
        }
        nlohmann::json settings{{"onboardingCompleted", true}, {"layouts", layouts.toJson()}};
        // The stream is a temporary, closed at the end of this statement, so the settings are on
        // disk before the program starts.
        std::ofstream(home / "config" / base::kBundleIdentifier / "defaults.json") << settings.dump();
        std::vector<double> ours, oursCpu;
        {
            // The enclosing block ends the program before its home is removed and before rofi is
            // started, so the two never compete for the keyboard or the processor.
            Spawned program;
            auto env = environmentWith({"LARKSPIN_LOG_STDERR=1", "LARKSPIN_SKIP_ONBOARDING=1",
                                        "LARKSPIN_SKIP_AUTO_AWAKE=1", "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_DATA_HOME=" + (home / "data").string()});
            if (!spawn(program, {bench_support::larkspinExecutable()}, env) ||
                !bench_support::readUntil(program.err, "larkspin: started")) {
                state.SkipWithError("the program did not start (another instance on this session bus?)");
                return;
            }
            fcntl(program.err, F_SETFL, O_NONBLOCK);  // its log is not read further
            x.chord({0xffeb, 0xffe9, 0x20});           // Super+Alt+Space
            auto window = x.waitFor("_NET_WM_NAME", "Quick Actions");
            if (!window) {
                state.SkipWithError("the palette did not open");
                return;
            }
            double before = cpuMsOf(program.pid);
            ours = x.keystrokes(*window, kKeystrokes);
            // The CPU time of the whole run, settling pauses included, shared among the answered
            // keystrokes: 60 ms over 20 is 3 ms each.
            if (!ours.empty()) oursCpu.push_back((cpuMsOf(program.pid) - before) / double(ours.size()));
            x.chord({0xff1b});  // Escape
        }
        std::filesystem::remove_all(home);

        // rofi -dmenu with as many lines.
        std::vector<double> theirs, theirsCpu;
        // Rewritten as each stage is reached, so the message finally reported names the stage that
        // failed.
        std::string rofiProblem = "rofi did not start (scripts/setup installs it)";
        {
            Spawned rofi;
            if (spawn(rofi, {"rofi", "-dmenu", "-p", "run"}, environmentWith({}))) {
                rofiProblem = "rofi's window never showed";
                // The text comes to roughly 87 kB, more than a Linux pipe holds by default, so the
                // write waits for rofi to read along.
                std::string lines;
                for (int i = 0; i < kEntries; ++i)
                    lines += "Layout " + std::to_string(i) + " for the editor and the terminal\n";
                (void)!write(rofi.in, lines.data(), lines.size());
                // End of file tells rofi the list is complete.
                close(rofi.in);
                // Marks the descriptor as closed, so the destructor does not close the same number
                // a second time.
                rofi.in = -1;
                if (auto window = x.waitFor("WM_CLASS", "rofi")) {
                    std::this_thread::sleep_for(300ms);  // its list read in full
                    double before = cpuMsOf(rofi.pid);
                    theirs = x.keystrokes(*window, kKeystrokes);
                    rofiProblem = "rofi showed none of the keystrokes";
                    if (!theirs.empty()) theirsCpu.push_back((cpuMsOf(rofi.pid) - before) / double(theirs.size()));
                }
                x.chord({0xff1b});
            }
        }
        state.counters["ours_ms"] = median(ours);
        state.counters["ours_cpu_ms"] = oursCpu.empty() ? 0 : oursCpu.front();
        state.counters["keystrokes"] = double(ours.size());
        if (theirs.empty()) {
            state.SkipWithError(rofiProblem.c_str());
            return;
        }
        state.counters["rofi_ms"] = median(theirs);
        // A value is present here: theirsCpu is filled whenever `theirs` is not empty, and the
        // empty case has returned above.
        state.counters["rofi_cpu_ms"] = theirsCpu.front();
        // Below 1 the palette answers faster than rofi: 6 ms against 8 ms gives 0.75.
        if (median(theirs) > 0) state.counters["ratio"] = median(ours) / median(theirs);
    }
}
// One pass already holds all the keystrokes. The time the library reports covers starting both
// programs and the waits, so the counters carry the results.
BENCHMARK(BM_X11PaletteKeystrokeBesideRofi)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
