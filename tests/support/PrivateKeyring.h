#pragma once
// GNOME Keyring on a private session bus, in a private home, so the user's own keyring is
// never touched: a bus without service activation (only the keyring started here can own
// the secrets name, never one the bus starts by itself, locked) and a login keyring unlocked
// with an empty password. It points this process's DBUS_SESSION_BUS_ADDRESS at that bus, as
// libsecret connects on its first call and keeps that connection. secret-tool reads back
// what was stored, as a user would.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Paths.h"

namespace testing_support {

class PrivateKeyring {
public:
    PrivateKeyring() : folder_(base::makePrivateTempDirectory("larkspin-keyring")) {
        const auto bus = folder_ / "bus";
        address_ = "unix:path=" + bus.string();
        base::ChildOptions quiet;
        quiet.pipeStdin = quiet.pipeStdout = quiet.pipeStderr = false;
        quiet.nullStderr = true;
        // A bus without service activation: only the keyring started below can own the
        // secrets name, never one the bus starts by itself, locked.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>" << address_ << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        dbus_ = base::ChildProcess::start(
            {"dbus-daemon", "--nofork", "--config-file=" + (folder_ / "bus.conf").string()}, quiet, &why_);
        if (!dbus_) return;
        if (!waitFor([&] { return std::filesystem::exists(bus); })) {
            why_ = "dbus-daemon did not open its socket";
            return;
        }
        // libsecret connects to the session bus on its first call: before that, point it here.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        std::filesystem::create_directories(folder_ / "home/data");
        std::filesystem::create_directories(folder_ / "run");
        base::ChildOptions keyring = quiet;
        keyring.pipeStdin = true;
        keyring.environment = environment();
        keyring_ = base::ChildProcess::start(
            {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, keyring, &why_);
        if (!keyring_) return;
        // The password of the new login keyring: empty.
        keyring_->writeStdin("\n");
        keyring_->closeStdin();
        if (!waitFor([&] {
                auto owned = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.secrets"});
                return owned && owned->find("boolean true") != std::string::npos;
            })) {
            why_ = "gnome-keyring-daemon did not answer on the private bus";
            return;
        }
        ready_ = true;
    }
    ~PrivateKeyring() {
        // A held keyring acts on no signal but SIGKILL until it goes on.
        resume();
        if (keyring_) keyring_->terminate(std::chrono::seconds(2));
        if (dbus_) dbus_->terminate(std::chrono::seconds(2));
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    bool ready() const { return ready_; }
    // Holds the keyring (SIGSTOP), as a service that hangs: calls to it go unanswered until
    // resume().
    void pause() {
        if (keyring_) keyring_->signal(SIGSTOP);
    }
    void resume() {
        if (keyring_) keyring_->signal(SIGCONT);
    }
    const std::string& why() const { return why_; }

    // secret-tool's standard output, or nothing when it failed.
    std::optional<std::string> secretTool(const std::vector<std::string>& args, const std::string& input = {}) {
        std::vector<std::string> argv{"secret-tool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, input);
    }
    std::optional<std::string> run(const std::vector<std::string>& argv, const std::string& input = {}) {
        base::ChildOptions options;
        options.environment = environment();
        auto child = base::ChildProcess::start(argv, options);
        if (!child) return std::nullopt;
        if (!input.empty()) child->writeStdin(input);
        child->closeStdin();
        std::string out, err;
        auto end = child->collect(&out, &err, std::chrono::seconds(10));
        if (!end.succeeded()) return std::nullopt;
        return out;
    }
    std::optional<std::string> lookup(const std::string& account) {
        return secretTool({"lookup", "service", base::kBundleIdentifier, "account", account});
    }

private:
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"DBUS_SESSION_BUS_ADDRESS", address_},
                {"HOME", (folder_ / "home").string()},
                {"XDG_DATA_HOME", (folder_ / "home/data").string()},
                {"XDG_RUNTIME_DIR", (folder_ / "run").string()},
                {"DISPLAY", std::nullopt}};
    }
    template <typename F>
    static bool waitFor(F&& ready) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::filesystem::path folder_;
    std::string address_;
    std::string why_;
    bool ready_ = false;
    std::unique_ptr<base::ChildProcess> dbus_;
    std::unique_ptr<base::ChildProcess> keyring_;
};

}  // namespace testing_support
