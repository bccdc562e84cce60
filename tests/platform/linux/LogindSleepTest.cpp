// logind's sleep and wake against its mock on a private system bus: they reach the listeners
// of the workspace events, and a delay lock keeps logind from suspending until the sleep
// handlers have run, then comes back on wake.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/SleepRelay.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/QuietDesktopEvents.h"
#include "support/MockSystemBus.h"

namespace {

using testing_support::MockSystemBus;
using testing_support::waitFor;

// Blocks for at most 5 seconds. A failure comes back as a message of error type, not as an
// exception, so callers have to check type().
QDBusMessage callLogind(const QString& interface, const QString& method, const QList<QVariant>& args = {}) {
    auto m = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1", interface, method);
    m.setArguments(args);
    return QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
}

// logind's current locks as "what/mode".
std::vector<std::string> locks() {
    auto reply = callLogind("org.freedesktop.login1.Manager", "ListInhibitors");
    std::vector<std::string> out;
    // A failed call looks the same as no locks, so delayed() is then false.
    if (reply.type() != QDBusMessage::ReplyMessage) return out;
    // Being const matters: QDBusArgument overloads beginStructure on constness, and the const form
    // is the one that reads.
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        arg.beginStructure();
        // The fields must be taken out in the order they were sent, all six of them, though only
        // what and mode are used.
        arg >> what >> who >> why >> mode >> uid >> pid;
        arg.endStructure();
        out.push_back(what.toStdString() + "/" + mode.toStdString());
    }
    arg.endArray();
    return out;
}

bool delayed() {
    auto l = locks();
    // The whole string has to match, so a block lock on sleep, "sleep/block", does not count.
    return std::find(l.begin(), l.end(), "sleep/delay") != l.end();
}

// Has the mock send the signal with one boolean: true before sleeping, false after waking. It
// returns void because ASSERT_EQ needs that; a failure there leaves this helper, not the calling
// test.
void prepareForSleep(bool start) {
    auto emitted = callLogind("org.freedesktop.DBus.Mock", "EmitSignal",
                              {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               QStringLiteral("b"), QVariantList{start}});
    ASSERT_EQ(emitted.type(), QDBusMessage::ReplyMessage) << emitted.errorMessage().toStdString();
}

}  // namespace

TEST(LogindSleep, SleepAndWakeReachTheWorkspaceListenersOnceBehindADelayLock) {
    testing_support::application();
    MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind"));

    platform::linux_desktop::LogindSessionEvents session;
    platform::linux_desktop::QuietWorkspaceEvents quiet;
    // The relay refers to both event sources, so it is declared after them and destroyed first.
    platform::SleepRelay relay(quiet, &session);
    std::vector<platform::WorkspaceEventKind> seen;
    std::vector<bool> delayedWhileHandled;
    relay.subscribe([&](const platform::WorkspaceEvent& e) {
        seen.push_back(e.kind);
        // Asked from inside the handler, while the sleep is still being handled: a lock let go
        // before the listeners ran would be recorded as false.
        if (e.kind == platform::WorkspaceEventKind::WillSleep) delayedWhileHandled.push_back(delayed());
    });
    // The lock has to be held before the signal goes out, or the value recorded in the handler
    // would say nothing about when it is released.
    EXPECT_TRUE(waitFor(delayed)) << "no delay lock while the program listens";

    prepareForSleep(true);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], platform::WorkspaceEventKind::WillSleep);
    EXPECT_EQ(delayedWhileHandled, std::vector<bool>{true}) << "logind could suspend before the handlers ran";
    EXPECT_TRUE(waitFor([] { return !delayed(); })) << "the delay lock stays: logind waits its longest";

    prepareForSleep(false);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], platform::WorkspaceEventKind::DidWake);
    EXPECT_TRUE(waitFor(delayed)) << "the delay lock is not taken again on wake";
    // Counted again after the wait for the lock, so that a repeated event arriving meanwhile would
    // show.
    EXPECT_EQ(seen.size(), 2u) << "each signal once";
}
