#include "platform/linux/AtspiAccessibility.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <thread>

#include "base/Utf8.h"
#include "platform/linux/X11ApplicationPaste.h"

#ifdef BRISKLET_HAVE_ATSPI
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <fmt/format.h>
#include <xcb/xcb.h>

#include "base/Log.h"
#endif

namespace platform::linux_desktop {

std::recursive_mutex& atspiLock() {
    static std::recursive_mutex lock;
    return lock;
}

namespace {

// Walks `utf8` one code point at a time (a malformed byte counts as one), calling
// `step(bytesBefore, unitsBefore, characterIndex)` before each; stops when `step` says so.
template <typename Step>
void walkCharacters(std::string_view utf8, Step step) {
    std::size_t byte = 0;
    long units = 0, index = 0;
    while (byte < utf8.size()) {
        if (!step(byte, units, index)) return;
        auto [n, cp] = base::decodeUtf8(utf8.substr(byte));
        byte += n;
        units += cp && *cp >= 0x10000 ? 2 : 1;
        ++index;
    }
    step(byte, units, index);
}

// The byte offset where code point `index` of `utf8` starts (the end when beyond it).
std::size_t byteOfCharacter(std::string_view utf8, long index) {
    std::size_t out = utf8.size();
    walkCharacters(utf8, [&](std::size_t byte, long, long i) {
        if (i < index) return true;
        out = byte;
        return false;
    });
    return out;
}

}  // namespace

long utf16Units(std::string_view utf8, long characters) {
    long out = 0;
    walkCharacters(utf8, [&](std::size_t, long units, long index) {
        out = units;
        return index < characters;
    });
    return out;
}

long characterIndex(std::string_view utf8, long units) {
    long out = 0;
    walkCharacters(utf8, [&](std::size_t, long u, long index) {
        out = index;
        return u < units;
    });
    return out;
}

#ifdef BRISKLET_HAVE_ATSPI

namespace {

// Holds one reference of a GLib object.
struct GRef {
    explicit GRef(void* o = nullptr) : object(o) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    GRef(GRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    ~GRef() {
        if (object) g_object_unref(object);
    }
    template <typename T>
    T* as() const { return static_cast<T*>(object); }
    explicit operator bool() const { return object != nullptr; }
    void* object;
};

struct AtspiElement final : AxElement {
    explicit AtspiElement(AtspiAccessible* a) : object(a) {}  // takes the reference
    ~AtspiElement() override {
        std::lock_guard lock(atspiLock());
        g_object_unref(object);
    }
    // libatspi keeps one object per element of an application.
    bool same(const AxElement& other) const override {
        auto* o = dynamic_cast<const AtspiElement*>(&other);
        return o && o->object == object;
    }
    AtspiAccessible* object;
};

AtspiAccessible* objectOf(const AxRef& e) {
    auto* element = dynamic_cast<AtspiElement*>(e.get());
    return element ? element->object : nullptr;
}

AxRef wrap(AtspiAccessible* a) { return a ? std::make_shared<AtspiElement>(a) : nullptr; }

std::string takeString(gchar* s) {
    std::string out(s ? s : "");
    g_free(s);
    return out;
}

constexpr auto kGivenUp = std::chrono::milliseconds(AtspiAccessibility::kTimeoutMs * 9 / 10);

}  // namespace

namespace {

enum class BusState { unknown, reached, missing };
// What the inserter's thread last found; one for the process, as libatspi's connection is.
std::atomic<BusState> busState{BusState::unknown};

// The usual D-Bus reply time-out: the session bus may be starting the bus's launcher, which
// takes seconds on a busy machine.
constexpr auto kFindBus = std::chrono::seconds(25);
// The bus itself answers its first call at once when it is alive.
constexpr auto kBusAnswers = std::chrono::seconds(10);
// The same for the bus the environment names, checked before the toolkit starts: a bus that
// is running answers within milliseconds, also on a busy machine.
constexpr auto kEnvironmentBusAnswers = std::chrono::seconds(1);

// The reply to `call` on `c`, waited for at most `limit` and never once `stop` is set; null
// (and why in `problem`) when none came or it was an error.
DBusMessage* replyOf(DBusConnection* c, DBusMessage* call, std::chrono::milliseconds limit,
                     const std::atomic<bool>& stop, std::string& problem) {
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(c, call, &pending, static_cast<int>(limit.count())) || !pending) {
        problem = "the connection closed";
        return nullptr;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!dbus_pending_call_get_completed(pending)) {
        if (stop || std::chrono::steady_clock::now() >= deadline) break;
        if (!dbus_connection_read_write_dispatch(c, 100)) break;
    }
    DBusMessage* reply = dbus_pending_call_get_completed(pending) ? dbus_pending_call_steal_reply(pending) : nullptr;
    if (!reply) dbus_pending_call_cancel(pending);
    dbus_pending_call_unref(pending);
    if (!reply) {
        problem = !dbus_connection_get_is_connected(c) ? "the connection closed"
                                                        : fmt::format("no answer within {} s",
                                                                      std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        return nullptr;
    }
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
        const char* text = nullptr;
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        problem = text && *text ? text : (dbus_message_get_error_name(reply) ? dbus_message_get_error_name(reply) : "an error");
        dbus_message_unref(reply);
        return nullptr;
    }
    return reply;
}

// A private connection to the bus at `address` that has answered the bus's greeting; null
// (and why) otherwise. Nothing here takes libdbus's process-wide locks, which the main
// thread's own session bus connection needs.
DBusConnection* greetedBus(const std::string& address, std::chrono::milliseconds limit, const std::atomic<bool>& stop,
                           std::string& problem) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* c = dbus_connection_open_private(address.c_str(), &error);
    if (!c) {
        problem = error.message ? error.message : "cannot connect";
        dbus_error_free(&error);
        return nullptr;
    }
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
    DBusMessage* reply = hello ? replyOf(c, hello, limit, stop, problem) : nullptr;
    if (hello) dbus_message_unref(hello);
    if (reply) {
        dbus_message_unref(reply);
        return c;
    }
    dbus_connection_close(c);
    dbus_connection_unref(c);
    return nullptr;
}

void closeBus(DBusConnection* c) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
}

// Why the environment's bus was found missing or silent at the start (and taken away).
std::string& silentEnvironmentBus() {
    static std::string problem;
    return problem;
}

// The address the launcher of this X display wrote on its root window, as libatspi reads it.
std::string addressOnTheDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display || (wayland && *wayland)) return {};
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    std::string out;
    if (!xcb_connection_has_error(x)) {
        static constexpr char kName[] = "AT_SPI_BUS";
        auto* atom = xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof kName - 1, kName), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        if (atom && atom->atom != XCB_ATOM_NONE && screen) {
            auto* p = xcb_get_property_reply(
                x, xcb_get_property(x, 0, screen->root, atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr);
            if (p && p->format == 8)
                out.assign(static_cast<const char*>(xcb_get_property_value(p)),
                           static_cast<std::size_t>(xcb_get_property_value_length(p)));
            std::free(p);
        }
        std::free(atom);
    }
    xcb_disconnect(x);
    return out;
}

// Where the accessibility bus is, in libatspi's order: the environment, the display, then
// the session bus's launcher (which it may start). Empty (and why) when none is found.
std::string findBus(const std::atomic<bool>& stop, std::string& problem) {
    if (!silentEnvironmentBus().empty()) {
        problem = silentEnvironmentBus();
        return {};
    }
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) return env;
    if (auto onDisplay = addressOnTheDisplay(); !onDisplay.empty()) return onDisplay;
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!session || !*session) {
        problem = "there is no session bus";
        return {};
    }
    std::string why;
    DBusConnection* c = greetedBus(session, kBusAnswers, stop, why);
    if (!c) {
        problem = "the session bus did not answer: " + why;
        return {};
    }
    std::string out;
    DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    DBusMessage* reply = call ? replyOf(c, call, kFindBus, stop, why) : nullptr;
    if (call) dbus_message_unref(call);
    const char* address = nullptr;
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) && address)
        out = address;
    if (reply) dbus_message_unref(reply);
    closeBus(c);
    if (out.empty()) problem = "the session bus did not give its address: " + (why.empty() ? "an empty answer" : why);
    return out;
}

// Whether the accessibility bus is found and answers (why not in `problem`).
bool busAnswers(const std::atomic<bool>& stop, std::string& problem) {
    std::string address = findBus(stop, problem);
    if (address.empty()) return false;
    std::string why;
    DBusConnection* c = greetedBus(address, kBusAnswers, stop, why);
    if (!c) {
        problem = address + ": " + why;
        return false;
    }
    closeBus(c);
    return !stop;
}

// Connects libatspi, once the bus has answered us: its own greeting, made under libdbus's
// process-wide lock, then returns at once. Under the lock of libatspi's users.
bool connectLibrary(std::string& problem) {
    // libatspi keeps its first answer for the life of the process; a second call says 1.
    static bool tried = false;
    if (std::exchange(tried, true)) {
        if (busState == BusState::reached) return true;
        problem = "it was gone when first reached";
        return false;
    }
    // 0 is a connection made; 2 means libatspi found no bus after all.
    if (atspi_init() != 0) {
        problem = "it went away";
        return false;
    }
    return true;
}

}  // namespace

bool AtspiAccessibility::busReached() { return busState == BusState::reached; }

void AtspiAccessibility::dropSilentBusFromEnvironment() {
    const char* env = std::getenv("AT_SPI_BUS_ADDRESS");
    if (!env || !*env) return;
    std::string address = env, why;
    const std::atomic<bool> never{false};
    if (DBusConnection* c = greetedBus(address, kEnvironmentBusAnswers, never, why)) {
        closeBus(c);
        return;
    }
    // Gone or not answering alike: nothing in this process should wait for it.
    silentEnvironmentBus() = "AT_SPI_BUS_ADDRESS names " + address + ": " + why;
    ::unsetenv("AT_SPI_BUS_ADDRESS");
}

struct AtspiAccessibility::Loop {
    GMainContext* context = g_main_context_new();
    GMainLoop* mainLoop = g_main_loop_new(context, FALSE);
    std::thread thread;
    std::atomic<bool> listening{false};
    // Set when the accessibility interface goes: a search for the bus gives up at once.
    std::atomic<bool> stopping{false};
    // Whether libatspi is connected: nothing else calls it.
    bool reached = false;
    AtspiEventListener* listener = nullptr;
    // Per process, the element that last took the focus (one reference each).
    std::map<Pid, AtspiAccessible*> focus;
    // Set when a call of the current job ran out of time: the rest of the job gets no answers.
    bool givenUp = false;
    // Jobs given from other threads wait here, under a lock of ours: GLib's own hand-over of
    // the idle source is a lock the thread checker cannot see.
    std::mutex jobsMutex;
    std::deque<std::function<void()>> jobs;

    // One job with the library's time-outs ours again (another user may have set its own).
    void runJob(const std::function<void()>& job) {
        givenUp = false;
        atspi_set_timeout(kTimeoutMs, kTimeoutMs);
        job();
        givenUp = false;
    }
    static gboolean runNextJob(gpointer data) {
        auto* self = static_cast<Loop*>(data);
        std::function<void()> next;
        {
            std::lock_guard lock(self->jobsMutex);
            if (self->jobs.empty()) return G_SOURCE_REMOVE;
            next = std::move(self->jobs.front());
            self->jobs.pop_front();
        }
        self->runJob(next);
        return G_SOURCE_REMOVE;
    }

    ~Loop() {
        for (auto& [pid, a] : focus) g_object_unref(a);
        g_main_loop_unref(mainLoop);
        g_main_context_unref(context);
    }

    // One bounded call: `f` gets the error slot; false (and no value) when it failed.
    template <typename F>
    auto call(F f) -> std::optional<decltype(f(static_cast<GError**>(nullptr)))> {
        if (givenUp) return std::nullopt;
        auto start = std::chrono::steady_clock::now();
        GError* error = nullptr;
        auto result = f(&error);
        if (std::chrono::steady_clock::now() - start >= kGivenUp) givenUp = true;
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return result;
    }
    // A call that reports no error of its own (it may still wait for the application).
    template <typename F>
    auto quiet(F f) -> std::optional<decltype(f())> {
        if (givenUp) return std::nullopt;
        auto start = std::chrono::steady_clock::now();
        auto result = f();
        if (std::chrono::steady_clock::now() - start >= kGivenUp) givenUp = true;
        return result;
    }

    std::optional<Pid> pidOf(AtspiAccessible* a) {
        auto pid = call([&](GError** e) { return atspi_accessible_get_process_id(a, e); });
        if (!pid) return std::nullopt;
        return static_cast<Pid>(*pid);
    }

    // Qt's bridge counts offsets and lengths in UTF-16 units (its own string's), where the
    // others count characters and GTK takes the length of inserted text in bytes.
    bool countsUtf16(AtspiAccessible* a) {
        // The name is a property of the application's root element only.
        auto app = call([&](GError** e) { return GRef(atspi_accessible_get_application(a, e)); });
        if (!app || !*app) return false;
        auto name = call([&](GError** e) { return atspi_accessible_get_toolkit_name(app->as<AtspiAccessible>(), e); });
        return name && *name && takeString(*name) == "Qt";
    }

    bool hasState(AtspiAccessible* a, AtspiStateType state) {
        auto set = quiet([&] { return GRef(atspi_accessible_get_state_set(a)); });
        return set && *set && atspi_state_set_contains(set->as<AtspiStateSet>(), state);
    }

    static void onFocus(AtspiEvent* event, void* data) {
        auto* self = static_cast<Loop*>(data);
        if (event->source) {
            bool gained = g_str_has_prefix(event->type, "focus:") || event->detail1 != 0;
            // An event heard in the middle of a job neither inherits nor leaves its time-out.
            bool jobGivenUp = std::exchange(self->givenUp, false);
            if (auto pid = self->pidOf(event->source)) {
                auto it = self->focus.find(*pid);
                if (gained) {
                    if (it != self->focus.end()) g_object_unref(it->second);
                    // Processes that have gone leave their entry behind: a bound keeps the list short.
                    if (it == self->focus.end() && self->focus.size() >= 64) {
                        for (auto& [p, a] : self->focus) g_object_unref(a);
                        self->focus.clear();
                    }
                    self->focus[*pid] = static_cast<AtspiAccessible*>(g_object_ref(event->source));
                } else if (it != self->focus.end() && it->second == event->source) {
                    g_object_unref(it->second);
                    self->focus.erase(it);
                }
            }
            self->givenUp = jobGivenUp;
        }
        g_boxed_free(atspi_event_get_type(), event);
    }

    // libatspi is used by this thread only while it holds the lock; waiting for the bus lets go.
    static gint pollUnlocked(GPollFD* fds, guint n, gint timeout) {
        atspiLock().unlock();
        gint out = g_poll(fds, n, timeout);
        atspiLock().lock();
        return out;
    }

    void run() {
        // Found before the lock is taken: the search may wait seconds for other processes.
        std::string problem;
        bool found = busState == BusState::reached || busAnswers(stopping, problem);
        atspiLock().lock();
        g_main_context_push_thread_default(context);
        g_main_context_set_poll_func(context, &Loop::pollUnlocked);
        reached = found && connectLibrary(problem);
        if (reached) {
            busState = BusState::reached;
            atspi_set_main_context(context);
            atspi_set_timeout(kTimeoutMs, kTimeoutMs);
            listener = atspi_event_listener_new(&Loop::onFocus, this, nullptr);
            GError* error = nullptr;
            bool registered = atspi_event_listener_register(listener, "object:state-changed:focused", &error);
            if (error) g_error_free(error);
            error = nullptr;
            registered = atspi_event_listener_register(listener, "focus:", &error) || registered;
            if (error) g_error_free(error);
            listening = registered;
        } else if (!stopping) {
            busState = BusState::missing;
            base::log("the accessibility bus (AT-SPI) cannot be reached ({}): dictated text is copied, not "
                      "written into the field",
                      problem);
        }
        g_main_loop_run(mainLoop);
        if (listener) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            atspi_event_listener_deregister(listener, "focus:", nullptr);
            g_object_unref(listener);
        }
        g_main_context_pop_thread_default(context);
        atspiLock().unlock();
    }
};

AtspiAccessibility::AtspiAccessibility() : loop_(std::make_unique<Loop>()) {}

std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open(std::string*) {
    std::unique_ptr<AtspiAccessibility> out(new AtspiAccessibility());
    auto* loop = out->loop_.get();
    loop->thread = std::thread([loop] {
        pthread_setname_np(pthread_self(), "larkspin.insert");
        loop->run();
    });
    // Finding the bus may start its launcher, or wait for a bus that never answers: the
    // thread does it, the caller goes on, and jobs given meanwhile wait for it.
    return out;
}

AtspiAccessibility::~AtspiAccessibility() {
    loop_->stopping = true;
    g_main_context_invoke(
        loop_->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop_->mainLoop);
    if (loop_->thread.joinable()) loop_->thread.join();
}

bool AtspiAccessibility::listening() const { return loop_->listening; }

void AtspiAccessibility::perform(std::function<void()> job) {
    // A job given by a job runs at once, as it always has.
    if (std::this_thread::get_id() == loop_->thread.get_id()) {
        loop_->runJob(job);
        return;
    }
    {
        std::lock_guard lock(loop_->jobsMutex);
        loop_->jobs.push_back(std::move(job));
    }
    g_main_context_invoke(loop_->context, &Loop::runNextJob, loop_.get());
}

namespace {

std::vector<GRef> childrenOf(AtspiAccessibility::Loop& loop, AtspiAccessible* a);

// The element below `a` that says it has the focus, searched depth first through a bounded
// part of the tree (one reference; null when none).
AtspiAccessible* focusedBelow(AtspiAccessibility::Loop& loop, AtspiAccessible* a, int depth, int& budget) {
    if (depth > 16) return nullptr;
    for (auto& c : childrenOf(loop, a)) {
        if (--budget < 0) return nullptr;
        auto* child = c.as<AtspiAccessible>();
        if (loop.hasState(child, ATSPI_STATE_FOCUSED)) {
            c.object = nullptr;
            return child;
        }
        // Lists and tables that manage their rows hold more than anyone searches.
        if (loop.hasState(child, ATSPI_STATE_MANAGES_DESCENDANTS) || !loop.hasState(child, ATSPI_STATE_SHOWING))
            continue;
        if (auto* found = focusedBelow(loop, child, depth + 1, budget)) return found;
    }
    return nullptr;
}

// The element of process `pid` that says it has the focus, its active window searched first.
AtspiAccessible* focusedInApplication(AtspiAccessibility::Loop& loop, Pid pid) {
    GRef desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    for (auto& app : childrenOf(loop, desktop.as<AtspiAccessible>())) {
        if (loop.pidOf(app.as<AtspiAccessible>()) != pid) continue;
        // The active window first; a window may itself be the field (a lone line edit).
        auto windows = childrenOf(loop, app.as<AtspiAccessible>());
        int budget = 500;
        for (bool active : {true, false})
            for (auto& window : windows) {
                auto* w = window.as<AtspiAccessible>();
                if (!w || loop.hasState(w, ATSPI_STATE_ACTIVE) != active) continue;
                if (loop.hasState(w, ATSPI_STATE_FOCUSED)) {
                    window.object = nullptr;
                    return w;
                }
                if (auto* found = focusedBelow(loop, w, 0, budget)) return found;
            }
        return nullptr;
    }
    return nullptr;
}

}  // namespace

AxRef AtspiAccessibility::focusedElement(Pid pid) {
    if (!loop_->reached) return nullptr;
    auto it = loop_->focus.find(pid);
    // Focus may have gone to an element that told nobody: only one that still says so counts.
    if (it != loop_->focus.end()) {
        if (loop_->hasState(it->second, ATSPI_STATE_FOCUSED))
            return wrap(static_cast<AtspiAccessible*>(g_object_ref(it->second)));
        // An application that no longer answers is not searched.
        if (loop_->givenUp) return nullptr;
    }
    // Focus taken before anyone listened (an application that joined the bus after showing its
    // window, or started before this program) was told to nobody: the application's own
    // tree says where it is.
    auto* found = focusedInApplication(*loop_, pid);
    if (!found) return nullptr;
    if (it != loop_->focus.end()) g_object_unref(it->second);
    loop_->focus[pid] = static_cast<AtspiAccessible*>(g_object_ref(found));
    return wrap(found);
}

std::optional<Pid> AtspiAccessibility::processOf(const AxRef& element) {
    auto* a = objectOf(element);
    return a ? loop_->pidOf(a) : std::nullopt;
}

bool AtspiAccessibility::selectedTextSettable(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return false;
    auto editable = loop_->quiet([&] { return GRef(atspi_accessible_get_editable_text_iface(a)); });
    return editable && *editable && loop_->hasState(a, ATSPI_STATE_EDITABLE);
}

namespace {

// The selection (or the caret) in characters, start before end.
std::optional<std::pair<int, int>> selectionOf(AtspiAccessibility::Loop& loop, AtspiText* text) {
    auto n = loop.call([&](GError** e) { return atspi_text_get_n_selections(text, e); });
    if (!n) return std::nullopt;
    if (*n > 0) {
        auto range = loop.call([&](GError** e) { return atspi_text_get_selection(text, 0, e); });
        if (!range || !*range) return std::nullopt;
        int start = (*range)->start_offset, end = (*range)->end_offset;
        g_free(*range);
        if (start > end) std::swap(start, end);
        if (start < 0) return std::nullopt;
        if (end > start) return std::pair{start, end};
    }
    auto caret = loop.call([&](GError** e) { return atspi_text_get_caret_offset(text, e); });
    if (!caret || *caret < 0) return std::nullopt;
    return std::pair{*caret, *caret};
}

std::optional<std::string> textBetween(AtspiAccessibility::Loop& loop, AtspiText* text, int start, int end) {
    auto s = loop.call([&](GError** e) { return atspi_text_get_text(text, start, end, e); });
    if (!s || !*s) return std::nullopt;
    return takeString(*s);
}

}  // namespace

std::optional<TextSpan> AtspiAccessibility::selectedRange(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return std::nullopt;
    GRef text(atspi_accessible_get_text_iface(a));
    if (!text) return std::nullopt;
    auto selection = selectionOf(*loop_, text.as<AtspiText>());
    if (!selection) return std::nullopt;
    auto [start, end] = *selection;
    if (end == 0) return TextSpan{0, 0};
    if (loop_->countsUtf16(a)) return TextSpan{start, end - start};
    auto before = textBetween(*loop_, text.as<AtspiText>(), 0, end);
    if (!before) return std::nullopt;
    long from = utf16Units(*before, start), to = utf16Units(*before, end);
    return TextSpan{from, to - from};
}

std::optional<long> AtspiAccessibility::characterCount(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return std::nullopt;
    GRef text(atspi_accessible_get_text_iface(a));
    if (!text) return std::nullopt;
    auto count = loop_->call([&](GError** e) { return atspi_text_get_character_count(text.as<AtspiText>(), e); });
    if (!count || *count < 0) return std::nullopt;
    if (loop_->countsUtf16(a)) return *count;
    // Beyond this many characters the count is only compared with itself: characters will do.
    if (*count > 65'536) return *count;
    auto all = textBetween(*loop_, text.as<AtspiText>(), 0, *count);
    if (!all) return std::nullopt;
    return utf16Units(*all, *count);
}

std::optional<std::string> AtspiAccessibility::value(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return std::nullopt;
    GRef text(atspi_accessible_get_text_iface(a));
    if (!text) return std::nullopt;
    auto count = loop_->call([&](GError** e) { return atspi_text_get_character_count(text.as<AtspiText>(), e); });
    if (!count || *count < 0) return std::nullopt;
    return textBetween(*loop_, text.as<AtspiText>(), 0, *count);
}

std::optional<std::string> AtspiAccessibility::textInRange(const AxRef& element, TextSpan span) {
    auto* a = objectOf(element);
    if (!a || span.location < 0 || span.length < 0) return std::nullopt;
    GRef text(atspi_accessible_get_text_iface(a));
    if (!text) return std::nullopt;
    long end = span.location + span.length;
    if (end > std::numeric_limits<int>::max()) return std::nullopt;
    if (loop_->countsUtf16(a))
        return textBetween(*loop_, text.as<AtspiText>(), static_cast<int>(span.location), static_cast<int>(end));
    // Characters are never fewer than their UTF-16 units: this many hold the whole span.
    auto before = textBetween(*loop_, text.as<AtspiText>(), 0, static_cast<int>(end));
    if (!before) return std::nullopt;
    if (utf16Units(*before, std::numeric_limits<long>::max()) < span.location) return std::nullopt;
    auto from = byteOfCharacter(*before, characterIndex(*before, span.location));
    auto to = byteOfCharacter(*before, characterIndex(*before, end));
    return before->substr(from, to - from);
}

bool AtspiAccessibility::setSelectedText(const AxRef& element, std::string_view inserted) {
    auto* a = objectOf(element);
    if (!a) return false;
    GRef text(atspi_accessible_get_text_iface(a));
    GRef editable(atspi_accessible_get_editable_text_iface(a));
    if (!text || !editable) return false;
    auto selection = selectionOf(*loop_, text.as<AtspiText>());
    if (!selection) return false;
    auto [start, end] = *selection;
    auto* field = editable.as<AtspiEditableText>();
    if (end > start && !loop_->call([&](GError** e) { return atspi_editable_text_delete_text(field, start, end, e); })
                            .value_or(false))
        return false;
    std::string owned(inserted);
    bool utf16 = loop_->countsUtf16(a);
    long characters = 0, units = 0;
    walkCharacters(owned, [&](std::size_t, long u, long index) {
        characters = index;
        units = u;
        return true;
    });
    auto length = static_cast<gint>(utf16 ? units : static_cast<long>(owned.size()));
    if (!loop_->call([&](GError** e) {
                  return atspi_editable_text_insert_text(field, start, owned.c_str(), length, e);
              }).value_or(false))
        return false;
    // As after typing, the caret follows the text.
    if (utf16) characters = units;
    loop_->call([&](GError** e) {
        return atspi_text_set_caret_offset(text.as<AtspiText>(), start + static_cast<int>(characters), e);
    });
    return true;
}

namespace {

std::vector<GRef> childrenOf(AtspiAccessibility::Loop& loop, AtspiAccessible* a) {
    std::vector<GRef> out;
    auto n = loop.call([&](GError** e) { return atspi_accessible_get_child_count(a, e); });
    if (!n) return out;
    int count = std::min(*n, 200);  // a runaway tree is not searched to its end
    for (int i = 0; i < count; ++i) {
        auto c = loop.call([&](GError** e) { return atspi_accessible_get_child_at_index(a, i, e); });
        if (!c) break;
        if (*c) out.emplace_back(*c);
    }
    return out;
}

// The first menu bar below `a`, at most a few levels down (windows, panes).
GRef menuBarBelow(AtspiAccessibility::Loop& loop, AtspiAccessible* a, int depth) {
    if (depth > 4) return GRef();
    for (auto& c : childrenOf(loop, a)) {
        auto role = loop.call([&](GError** e) { return atspi_accessible_get_role(c.as<AtspiAccessible>(), e); });
        if (role == ATSPI_ROLE_MENU_BAR) return std::move(c);
        if (GRef found = menuBarBelow(loop, c.as<AtspiAccessible>(), depth + 1)) return found;
    }
    return GRef();
}

}  // namespace

AxRef AtspiAccessibility::menuBar(Pid pid) {
    if (!loop_->reached) return nullptr;
    GRef desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    for (auto& app : childrenOf(*loop_, desktop.as<AtspiAccessible>())) {
        if (loop_->pidOf(app.as<AtspiAccessible>()) != pid) continue;
        GRef bar = menuBarBelow(*loop_, app.as<AtspiAccessible>(), 0);
        if (!bar) return nullptr;
        auto* object = bar.as<AtspiAccessible>();
        bar.object = nullptr;
        return wrap(object);
    }
    return nullptr;
}

std::vector<AxRef> AtspiAccessibility::children(const AxRef& element) {
    std::vector<AxRef> out;
    auto* a = objectOf(element);
    if (!a) return out;
    for (auto& c : childrenOf(*loop_, a)) {
        out.push_back(wrap(c.as<AtspiAccessible>()));
        c.object = nullptr;
    }
    return out;
}

std::vector<AxRef> AtspiAccessibility::menuItems(const AxRef& barEntry) {
    std::vector<AxRef> out;
    auto* a = objectOf(barEntry);
    if (!a) return out;
    auto below = childrenOf(*loop_, a);
    // Qt: the entry holds its menu (a popup menu) and the menu the items. GTK: the items
    // themselves, where an item that opens a submenu has the role of a menu.
    if (below.size() == 1) {
        auto role = loop_->call([&](GError** e) { return atspi_accessible_get_role(below.front().as<AtspiAccessible>(), e); });
        if (role == ATSPI_ROLE_POPUP_MENU) below = childrenOf(*loop_, below.front().as<AtspiAccessible>());
    }
    for (auto& c : below) {
        out.push_back(wrap(c.as<AtspiAccessible>()));
        c.object = nullptr;
    }
    return out;
}

std::optional<std::string> AtspiAccessibility::title(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return std::nullopt;
    auto name = loop_->call([&](GError** e) { return atspi_accessible_get_name(a, e); });
    if (!name || !*name) return std::nullopt;
    return takeString(*name);
}

bool AtspiAccessibility::hasPasteShortcut(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return false;
    auto action = loop_->quiet([&] { return GRef(atspi_accessible_get_action_iface(a)); });
    if (!action || !*action) return false;
    auto binding = loop_->call([&](GError** e) { return atspi_action_get_key_binding(action->as<AtspiAction>(), 0, e); });
    if (!binding || !*binding) return false;
    return pasteBindingOf(takeString(*binding)) == PasteBinding::paste;
}

bool AtspiAccessibility::enabled(const AxRef& element) {
    auto* a = objectOf(element);
    return a && (loop_->hasState(a, ATSPI_STATE_ENABLED) || loop_->hasState(a, ATSPI_STATE_SENSITIVE));
}

bool AtspiAccessibility::press(const AxRef& element) {
    auto* a = objectOf(element);
    if (!a) return false;
    auto action = loop_->quiet([&] { return GRef(atspi_accessible_get_action_iface(a)); });
    if (!action || !*action) return false;
    return loop_->call([&](GError** e) { return atspi_action_do_action(action->as<AtspiAction>(), 0, e); })
        .value_or(false);
}

#else

// Built without libatspi: no bus, so no insertion.
struct AtspiAccessibility::Loop {};
AtspiAccessibility::AtspiAccessibility() = default;
AtspiAccessibility::~AtspiAccessibility() = default;
std::unique_ptr<AtspiAccessibility> AtspiAccessibility::open(std::string* problem) {
    if (problem) *problem = "built without AT-SPI";
    return nullptr;
}
void AtspiAccessibility::perform(std::function<void()> job) { job(); }
bool AtspiAccessibility::listening() const { return false; }
bool AtspiAccessibility::busReached() { return false; }
void AtspiAccessibility::dropSilentBusFromEnvironment() {}
AxRef AtspiAccessibility::focusedElement(Pid) { return nullptr; }
std::optional<Pid> AtspiAccessibility::processOf(const AxRef&) { return std::nullopt; }
bool AtspiAccessibility::selectedTextSettable(const AxRef&) { return false; }
std::optional<TextSpan> AtspiAccessibility::selectedRange(const AxRef&) { return std::nullopt; }
std::optional<long> AtspiAccessibility::characterCount(const AxRef&) { return std::nullopt; }
std::optional<std::string> AtspiAccessibility::value(const AxRef&) { return std::nullopt; }
std::optional<std::string> AtspiAccessibility::textInRange(const AxRef&, TextSpan) { return std::nullopt; }
bool AtspiAccessibility::setSelectedText(const AxRef&, std::string_view) { return false; }
AxRef AtspiAccessibility::menuBar(Pid) { return nullptr; }
std::vector<AxRef> AtspiAccessibility::children(const AxRef&) { return {}; }
std::vector<AxRef> AtspiAccessibility::menuItems(const AxRef&) { return {}; }
std::optional<std::string> AtspiAccessibility::title(const AxRef&) { return std::nullopt; }
bool AtspiAccessibility::hasPasteShortcut(const AxRef&) { return false; }
bool AtspiAccessibility::enabled(const AxRef&) { return false; }
bool AtspiAccessibility::press(const AxRef&) { return false; }

#endif

}  // namespace platform::linux_desktop
