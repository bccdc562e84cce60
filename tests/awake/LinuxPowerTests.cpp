// The Linux power interfaces against logind and UPower mocks on a private system bus
// (python3-dbusmock), and the /proc readings of this very process.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/MockSystemBus.h"
#include "awake/KeepAwake.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/ChildProcess.h"
#include "platform/linux/CanberraSounds.h"
#include "platform/linux/DisplayBlanking.h"
#include "platform/linux/LogindPower.h"
#include <xcb/dpms.h>
#include "platform/linux/ProcSystemLoad.h"

namespace awake_tests {

using testing_support::application;
using testing_support::MockSystemBus;
using testing_support::waitFor;

using namespace std::chrono_literals;

namespace {

// Blocks for at most 5000 ms. An error or a timeout comes back as a message of another type than
// ReplyMessage, so callers check the type before they touch the arguments. It uses the default
// system bus, so the private bus must be up before the first call.
QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                  const QList<QVariant>& args = {}) {
    auto m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
}

// The "why" texts of logind's current inhibitor locks.
std::vector<std::string> inhibitorReasons() {
    auto reply = call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                      "ListInhibitors");
    std::vector<std::string> out;
    // A failed call gives an empty list, since an error message has no inhibitor array to unpack.
    if (reply.type() != QDBusMessage::ReplyMessage) return out;
    // Kept const on purpose: QDBusArgument picks its reading overloads on a const object, while
    // the non-const beginStructure() would start writing instead.
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        arg.beginStructure();
        // The fields must be taken in the order logind sends them, four strings and then two
        // unsigned numbers. The uid and pid are not used but still have to be read to reach the
        // end of the structure.
        arg >> what >> who >> why >> mode >> uid >> pid;
        arg.endStructure();
        out.push_back(what.toStdString() + ": " + why.toStdString());
    }
    arg.endArray();
    return out;
}

}  // namespace

TEST(LinuxPower, InhibitorLocksPowerSourcesAndSleepEvents) {
    application();
    MockSystemBus bus;
    // start() returns the reason it could not run, and an empty string on success, so a machine
    // without the mock tools skips the test.
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind"));
    ASSERT_TRUE(bus.mock("upower", {"--parameters", R"({"OnBattery": true})"}));

    platform::linux_desktop::LogindPower power;
    auto system = power.hold(platform::AssertionKind::SystemSleep, "Brisklet keep awake (system)");
    // A refused hold leaves the id empty; stopping here keeps the dereference at release valid.
    ASSERT_TRUE(system.id) << system.reason;
    auto display = power.hold(platform::AssertionKind::DisplaySleep, "Brisklet keep awake (display)");
    ASSERT_TRUE(display.id) << display.reason;
    // A kind logind cannot lock must be refused with a reason, not quietly accepted.
    auto disk = power.hold(platform::AssertionKind::DiskIdle, "Brisklet keep awake (disk)");
    EXPECT_FALSE(disk.id);
    EXPECT_FALSE(disk.reason.empty());
    // The exact list proves the mapping, SystemSleep to "sleep" and DisplaySleep to "idle", and
    // that the refused disk request left no lock behind.
    EXPECT_EQ(inhibitorReasons(),
              (std::vector<std::string>{"sleep: Brisklet keep awake (system)", "idle: Brisklet keep awake (display)"}));
    power.release(*system.id);
    power.release(*display.id);
    // logind drops a lock when its file descriptor closes, which it notices in its own time, so
    // the empty list is polled for.
    EXPECT_TRUE(waitFor([] { return inhibitorReasons().empty(); }));

    platform::linux_desktop::UPowerSources sources;
    int changes = 0;
    // The watch starts before the battery is added, so that the addition is what it reports. A
    // token of 0 would mean that no watch was set.
    auto token = sources.watch([&] { ++changes; });
    EXPECT_NE(token, 0u);
    // The seconds go as qlonglong because the mock's method takes a 64-bit integer; a plain int
    // would be sent with another D-Bus type. The 7.0 percent comes back below as the whole number
    // 7.
    auto added = call("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Mock",
                      "AddDischargingBattery", {QStringLiteral("mock_BAT"), QStringLiteral("Mock battery"), 7.0,
                                                QVariant::fromValue(qlonglong(600))});
    ASSERT_EQ(added.type(), QDBusMessage::ReplyMessage) << added.errorMessage().toStdString();
    auto reading = sources.read();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->supply, platform::PowerSupply::battery);
    EXPECT_EQ(reading->batteries, (std::vector<platform::Battery>{{.internal = true, .percent = 7, .charging = false}}));
    EXPECT_TRUE(waitFor([&] { return changes > 0; }));
    // The callback holds a reference to the local counter, which is destroyed before sources, so
    // the watch ends here.
    sources.unwatch(token);

    platform::linux_desktop::LogindSessionEvents events;
    EXPECT_TRUE(events.supports(platform::SessionEvent::WillSleep));
    std::vector<platform::SessionEvent> seen;
    events.subscribe({platform::SessionEvent::WillSleep, platform::SessionEvent::DidWake},
                     [&](platform::SessionEvent e) { seen.push_back(e); });
    // logind sends PrepareForSleep with true before sleep and false after waking, so this loop
    // should yield WillSleep and then DidWake.
    for (bool start : {true, false}) {
        auto emitted = call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                            "EmitSignal",
                            {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                             QStringLiteral("b"), QVariantList{start}});
        ASSERT_EQ(emitted.type(), QDBusMessage::ReplyMessage) << emitted.errorMessage().toStdString();
    }
    // Signals arrive through the event loop after the emitting calls have returned, so both are
    // awaited before their order is compared.
    EXPECT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector{platform::SessionEvent::WillSleep, platform::SessionEvent::DidWake}));
    EXPECT_FALSE(events.lowPowerMode());
}

// logind restarted under a running session: its locks went with it, so the session takes a
// new one from the new logind; logind gone for good: the session cannot renew it and ends.
TEST(LinuxPower, AnUntimedSessionRenewsItsLockWhenLogindComesBackAndEndsWhenItDoesNot) {
    application();
    MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind"));

    platform::linux_desktop::LogindPower power;
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    // The engine takes its time from the manual scheduler, so grace periods pass only when the
    // test advances it, while the bus events arrive in real time.
    awake::KeepAwake engine({.scheduler = scheduler, .defaults = defaults, .power = &power});
    const std::vector<std::string> held{"sleep: Brisklet keep awake (system)"};
    // With no end time, nothing but the loss of the lock can end this session during the test.
    ASSERT_TRUE(engine.start(std::nullopt, awake::kManualSource));
    ASSERT_EQ(inhibitorReasons(), held);

    ASSERT_TRUE(bus.stop("logind"));
    // The new mock starts with no locks, so the list can match again only if the session asked for
    // one anew.
    ASSERT_TRUE(bus.mock("logind"));
    EXPECT_TRUE(waitFor([&] { return inhibitorReasons() == held; }, 30s)) << inhibitorReasons().size();
    EXPECT_TRUE(engine.active());
    // Twice the grace would set off an end still pending from the first loss; the session must
    // outlast it, and still with a single lock.
    scheduler.advance(awake::KeepAwake::kHolderGrace * 2);
    EXPECT_TRUE(engine.active());
    EXPECT_EQ(inhibitorReasons(), held);

    ASSERT_TRUE(bus.stop("logind"));
    // The bus tells of the loss on the main loop; the grace runs on the engine's clock.
    ASSERT_TRUE(waitFor([&] {
        // The loss may be noticed after any of these polls, and the grace counts from then.
        // Advancing a whole grace each time means a later poll covers it, whenever the news
        // arrives.
        scheduler.advance(awake::KeepAwake::kHolderGrace);
        return !engine.active();
    }, 30s));
    EXPECT_EQ(engine.lastBlockedReason(), "Linux could not renew the keep-awake inhibitor lock.");
}

TEST(LinuxPower, KeepingTheDisplayAwakeHoldsOffTheServersBlankingAndGivesItBack) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
    application();
    // The test's own connection, apart from the one under test, so dpmsOn() reports the server's
    // state and not what the hold believes. xcb_connect does not return null on failure, hence the
    // separate error check.
    auto* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    // This data belongs to the connection and must not be freed; it is gone after xcb_disconnect.
    auto* ext = xcb_get_extension_data(c, &xcb_dpms_id);
    if (!ext || !ext->present) {
        xcb_disconnect(c);
        GTEST_SKIP() << "the X server has no DPMS";
    }
    auto dpmsOn = [&] {
        auto* info = xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr);
        bool on = info && info->state;
        // xcb hands the reply to the caller to free. A failed query gives null, which reads as off
        // and is fine to pass to free.
        std::free(info);
        return on;
    };
    // Turned on first so that the hold has something to switch off. The query that follows on the
    // same connection is handled after this request, so it sees the new state.
    xcb_dpms_enable(c);
    ASSERT_TRUE(dpmsOn());
    {
        // The test session runs no screen saver service: the server's own blanking is held.
        platform::linux_desktop::DisplayBlanking blanking;
        std::string why;
        ASSERT_TRUE(blanking.hold("Brisklet keep awake (display)", &why)) << why;
        // Checked at once with no waiting: the hold must have taken effect at the server by the
        // time it returns.
        EXPECT_FALSE(dpmsOn());
        blanking.release();
        EXPECT_TRUE(dpmsOn());
        // A hold still on at the end gives the display back too.
        ASSERT_TRUE(blanking.hold("Brisklet keep awake (display)", &why)) << why;
        EXPECT_FALSE(dpmsOn());
    }
    // The scope above has closed without a release(), so only the destructor can have turned
    // blanking back on.
    EXPECT_TRUE(dpmsOn());
    xcb_disconnect(c);
}

TEST(LinuxPower, KeepingTheDisplayAwakeHoldsTheSessionsScreenSaverInhibit) {
    application();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) GTEST_SKIP() << "no session bus (run under scripts/with-test-desktop)";
    // Importing the module in a short-lived child tells a missing package, which skips, from a
    // mock that fails to start, which is an error.
    if (!base::runChild({"/usr/bin/python3", "-c", "import dbusmock"}).exit.succeeded())
        GTEST_SKIP() << "python3-dbusmock is not installed";
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver"),
                  path = QStringLiteral("/org/freedesktop/ScreenSaver");
    base::ChildOptions options;
    // Nothing here would read the child's output, and a pipe that filled up would block it.
    options.pipeStdin = options.pipeStdout = options.pipeStderr = false;
    // The arguments are bus name, object path and main interface; the name and the interface
    // happen to be the same string. Without a system option dbusmock joins the session bus.
    auto mock = base::ChildProcess::start(
        {"/usr/bin/python3", "-m", "dbusmock", service.toStdString(), path.toStdString(), service.toStdString()}, options);
    ASSERT_TRUE(mock);
    // A started process is not yet a service, so calls wait until it owns the name.
    ASSERT_TRUE(waitFor([&] { return bus.interface()->isServiceRegistered(service); }, 10s));
    auto mockCall = [&](const QString& method, const QList<QVariant>& args) {
        auto m = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 5000);
    };
    // Gives the mock an Inhibit that takes two strings and returns an unsigned cookie, fixed at 17
    // so that it can be recognised when it is handed back.
    ASSERT_EQ(mockCall("AddMethod", {service, QStringLiteral("Inhibit"), QStringLiteral("ss"), QStringLiteral("u"),
                                     QStringLiteral("ret = 17")})
                  .type(),
              QDBusMessage::ReplyMessage);
    // Takes the cookie; the empty output signature and body make it a method that returns nothing.
    ASSERT_EQ(mockCall("AddMethod", {service, QStringLiteral("UnInhibit"), QStringLiteral("u"), QString(), QString()})
                  .type(),
              QDBusMessage::ReplyMessage);
    // Turns the mock's call log into one line per call, the method name followed by its arguments.
    // Each entry holds a timestamp, the name and a list of variants; the timestamp is read but
    // left out, as it differs between runs.
    auto calls = [&] {
        std::vector<std::string> out;
        auto reply = mockCall("GetCalls", {});
        if (reply.type() != QDBusMessage::ReplyMessage) return out;
        const auto arg = reply.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            qulonglong when = 0;
            QString method;
            QDBusArgument args;
            arg.beginStructure();
            arg >> when >> method;
            QVariantList values;
            arg >> values;
            arg.endStructure();
            std::string text = method.toStdString();
            for (auto& v : values) text += " " + v.toString().toStdString();
            out.push_back(text);
        }
        arg.endArray();
        return out;
    };

    // Made only after the mock owns its name and has both methods, so the hold finds a working
    // screen saver service.
    platform::linux_desktop::DisplayBlanking blanking;
    std::string why;
    ASSERT_TRUE(blanking.hold("Brisklet keep awake (display)", &why)) << why;
    blanking.release();
    // The release must pass back the cookie that Inhibit returned, 17, and there must be no other
    // calls.
    EXPECT_EQ(calls(), (std::vector<std::string>{"Inhibit Brisklet Brisklet keep awake (display)", "UnInhibit 17"}));
}

TEST(LinuxPower, SessionSoundsComeFromTheSoundThemeOrTheChosenFile) {
    application();
    using platform::linux_desktop::CanberraSounds;
    EXPECT_EQ(CanberraSounds::themeName("Pop"), "message-new-instant");
    EXPECT_EQ(CanberraSounds::themeName("Glass"), "complete");
    // A name without an entry of its own passes through as a theme name, but one that holds a path
    // is refused, so a name cannot lead out of the theme.
    EXPECT_EQ(CanberraSounds::themeName("bell"), "bell");
    EXPECT_EQ(CanberraSounds::themeName("../bell"), std::nullopt);
    CanberraSounds sounds;
    EXPECT_TRUE(sounds.named("Pop"));
    EXPECT_TRUE(sounds.named("Glass"));
    EXPECT_FALSE(sounds.load("/nonexistent/start.oga"));
    EXPECT_FALSE(sounds.load("/tmp"));  // a folder is no sound
    // The test binary is a regular file present on each run, though not a sound: load() accepts
    // it, so it does not check that the content can be played.
    auto file = sounds.load("/proc/self/exe");
    ASSERT_TRUE(file);
    // The test desktop has no sound card: playing may fail, but must say so and not crash.
    int calls = 0;
    if (sounds.play(*file, [&] { ++calls; })) sounds.stop(*file);
}

// Logind names no lock for disk sleep: the option is shown as unavailable, not asked for.
TEST(LinuxPower, DiskSleepIsNotOffered) {
    application();
    platform::linux_desktop::LogindPower power;
    // Lets a caller learn beforehand what hold() would refuse: a set result means the kind cannot
    // be held.
    EXPECT_TRUE(power.unsupported(platform::AssertionKind::DiskIdle));
    EXPECT_FALSE(power.unsupported(platform::AssertionKind::SystemSleep));
    EXPECT_FALSE(power.unsupported(platform::AssertionKind::DisplaySleep));
}

TEST(LinuxPower, ProcReadingsOfThisProcess) {
    platform::linux_desktop::ProcSystemLoad load;
    auto ticks = load.cpuTicks();
    ASSERT_TRUE(ticks);
    // Only the sum is checked, because a single counter such as nice may well be zero.
    EXPECT_GT(ticks->user + ticks->system + ticks->idle + ticks->nice, 0u);

    auto first = load.process(::getpid());
    ASSERT_TRUE(first);
    // Volatile keeps the compiler from dropping the loop, which is there to use processor time
    // between the two readings.
    volatile double spin = 0;
    for (int i = 0; i < 20'000'000; ++i) spin = spin + i;
    auto second = load.process(::getpid());
    ASSERT_TRUE(second);
    // The start time tells a process from a later one with the same pid, so it must not change
    // between readings.
    EXPECT_EQ(first->start, second->start);
    EXPECT_GT(second->at, first->at);
    // Equality is allowed because the kernel's count may be too coarse to show a short spin.
    EXPECT_GE(second->cpu, first->cpu);
    EXPECT_GT(second->footprint, 0u);
    // Linux counts neither wake-ups nor energy per process.
    EXPECT_FALSE(second->packageWakeups);
    EXPECT_FALSE(second->interruptWakeups);
    EXPECT_EQ(second->energy, 0u);
    // Neither pid can exist under /proc: 0 has no entry, and 0x7ffffff0 is far above the kernel's
    // largest pid limit of 4194304. Both must give an empty reading.
    EXPECT_FALSE(load.process(0));
    EXPECT_FALSE(load.process(0x7ffffff0));
}

}  // namespace awake_tests
