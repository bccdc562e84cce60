#pragma once
// A private bus that this process uses as its system bus, with python3-dbusmock's system
// services on it. The address must be in place before the process first asks Qt for the
// system bus, so each test whose own code uses the system bus runs in a process of its own
// (as ctest runs them). The bus itself asks after its mocks on a connection of its own:
// Qt's system bus connection stays with the first bus it reached, which a later test's bus
// in the same process is not.
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"
#include "support/QtTestApp.h"

namespace testing_support {

inline QCoreApplication& application() { return testing_support::qtApp(); }

// Runs the main loop until `done` holds, at most `timeout` (waiting for a real peer).
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        application().processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class MockSystemBus {
public:
    // How long the bus and a mock may take to come up. A mock is a Python program that imports
    // dbus and GLib before it takes its name: a second on a quiet machine, many more on two
    // cores shared with a build or under a sanitizer. Waiting ends as soon as it is there.
    static constexpr std::chrono::seconds kPeerStartLimit{60};

    // Why the mocks cannot run here; empty when they can.
    std::string start() {
        auto probe = base::runChild({"/usr/bin/python3", "-c", "import dbusmock"});
        if (!probe.exit.succeeded()) return "python3-dbusmock is not installed";
        base::ChildOptions options;
        options.pipeStdin = false;
        options.pipeStderr = false;
        if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) return "DBUS_SYSTEM_BUS_ADDRESS already names a bus";
        std::string error;
        daemon_ = base::ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, options, &error);
        if (!daemon_) return "dbus-daemon does not start: " + error;
        auto address = testing_support::firstOutputLine(*daemon_, kPeerStartLimit);
        if (!address) return "dbus-daemon printed no address";
        address_ = *address;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        return {};
    }

    // Starts a dbusmock template ("logind", "upower", "networkmanager", "bluez5").
    bool mock(const std::string& name, std::vector<std::string> extra = {}) {
        base::ChildOptions options;
        options.pipeStdin = options.pipeStdout = options.pipeStderr = false;
        options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = address_;
        std::vector<std::string> argv{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", name};
        argv.insert(argv.end(), extra.begin(), extra.end());
        mocks_.push_back(base::ChildProcess::start(argv, options));
        names_.push_back(name);
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName());
        return waitFor([&] { return bus.isConnected() && bus.interface()->isServiceRegistered(service(name)); },
                       kPeerStartLimit);
    }

    // Ends the mocks of a template, as when the service stops or crashes: its name leaves the bus.
    bool stop(const std::string& name) {
        for (std::size_t i = 0; i < mocks_.size(); ++i)
            if (names_[i] == name && mocks_[i]) mocks_[i]->terminate();
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName());
        return waitFor([&] { return bus.isConnected() && !bus.interface()->isServiceRegistered(service(name)); },
                       kPeerStartLimit);
    }

    // Runs Python with `bus` (the mock system bus) and `dbus` imported; what it prints
    // comes back. Nothing when it fails.
    std::optional<std::string> python(const std::string& code) {
        base::ChildOptions options;
        options.environment["DBUS_SYSTEM_BUS_ADDRESS"] = address_;
        auto r = base::runChild({"/usr/bin/python3", "-c", "import dbus\nbus = dbus.SystemBus()\n" + code}, {}, options);
        if (!r.exit.succeeded()) {
            std::fprintf(stderr, "mock call failed: %s%s\n", r.startError.c_str(), r.err.c_str());
            return std::nullopt;
        }
        return r.out;
    }

    static QString service(const std::string& template_) {
        static const std::map<std::string, QString> names{{"logind", QStringLiteral("org.freedesktop.login1")},
                                                          {"upower", QStringLiteral("org.freedesktop.UPower")},
                                                          {"networkmanager", QStringLiteral("org.freedesktop.NetworkManager")},
                                                          {"bluez5", QStringLiteral("org.bluez")}};
        return names.at(template_);
    }

    ~MockSystemBus() {
        if (!address_.empty()) QDBusConnection::disconnectFromBus(connectionName());
        mocks_.clear();
        daemon_.reset();
        // Programs that later tests start must not look for the bus that is gone.
        if (!address_.empty()) ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

private:
    QString connectionName() const { return "mock-system-bus " + QString::fromStdString(address_); }

    std::unique_ptr<base::ChildProcess> daemon_;
    std::vector<std::unique_ptr<base::ChildProcess>> mocks_;
    std::vector<std::string> names_;  // the template of each mock
    std::string address_;
};

}  // namespace testing_support
