#pragma once
// An input method of the test's own: an ibus daemon on a private address (with its own home
// and configuration folders, no panel, no XIM bridge) and the test engine of
// support/ibus-accent-engine.py as the engine of every input context. A Qt application made
// after it, with QT_IM_MODULE=ibus and IBUS_ADDRESS_FILE=`addressFile`, types through it. An empty
// `address` means it could not start; `problem` then says why.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "support/BlackBox.h"

namespace testing_support {

struct PrivateInputMethod {
    PrivateInputMethod() : folder(base::makePrivateTempDirectory("larkspin-ibus").string()) {
        // The engine needs the system's Python, with its GObject bindings; another python3 may
        // come first in PATH.
        const std::string python = "/usr/bin/python3";
        if (::access(python.c_str(), X_OK) != 0) {
            problem = "no /usr/bin/python3";
            return;
        }
        const std::string socket = folder + "/bus";
        std::map<std::string, std::optional<std::string>> environment = {
            {"HOME", folder},
            {"XDG_CONFIG_HOME", folder + "/config"},
            {"XDG_CACHE_HOME", folder + "/cache"},
            {"XDG_DATA_HOME", folder + "/data"},
            {"GSETTINGS_BACKEND", "memory"},
            {"IBUS_ADDRESS", "unix:path=" + socket},
        };
        base::ChildOptions options;
        options.environment = environment;
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.pipeStderr = false;
        options.nullStdout = true;
        options.nullStderr = true;
        // Whatever the daemon starts goes with it.
        options.ownProcessGroup = true;
        std::string error;
        daemon = base::ChildProcess::start({"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                            "--config=disable", "--address=unix:path=" + socket},
                                           options, &error);
        if (!daemon) {
            problem = "ibus-daemon did not start: " + error;
            return;
        }
        // Clients find the daemon through the file it writes under its configuration folder.
        const std::filesystem::path files = folder + "/config/ibus/bus";
        auto written = [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(files, ec))
                if (entry.is_regular_file() && entry.file_size(ec) > 0) return entry.path().string();
            return std::string();
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((!std::filesystem::exists(socket) || written().empty()) &&
               std::chrono::steady_clock::now() < deadline && daemon->running())
            ::usleep(20000);
        addressFile = written();
        if (!std::filesystem::exists(socket) || addressFile.empty()) {
            problem = "ibus-daemon made no socket";
            return;
        }

        base::ChildOptions engineOptions;
        engineOptions.environment = environment;
        engineOptions.pipeStdin = false;
        engine = base::ChildProcess::start({python, testsSourcePath() + "/support/ibus-accent-engine.py"},
                                           engineOptions, &error);
        if (!engine) {
            problem = "the test engine did not start: " + error;
            return;
        }
        if (!waitFor("ready", std::chrono::seconds(10))) {
            std::string out, err;
            engine->collect(&out, &err, std::chrono::seconds(2));
            problem = "the test engine did not take over: " + err;
            return;
        }
        address = "unix:path=" + socket;
    }
    ~PrivateInputMethod() {
        if (engine) engine->terminate(std::chrono::seconds(2));
        if (daemon) {
            daemon->signalGroup(SIGTERM);
            if (!daemon->awaitEnd(std::chrono::seconds(2))) daemon->signalGroup(SIGKILL);
            daemon->terminate(std::chrono::seconds(2));
        }
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    PrivateInputMethod(const PrivateInputMethod&) = delete;
    PrivateInputMethod& operator=(const PrivateInputMethod&) = delete;

    // Reads the engine's lines until one is `line` or `limit` passes; `pump` runs between
    // reads (a Qt test lets its event loop run there).
    template <typename Pump = void (*)()>
    bool waitFor(const std::string& line, std::chrono::milliseconds limit, Pump pump = [] {}) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto at = pending.find('\n'); at != std::string::npos; at = pending.find('\n')) {
                auto got = pending.substr(0, at);
                pending.erase(0, at + 1);
                if (got == line) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fd{engine->stdoutFd(), POLLIN, 0};
            if (::poll(&fd, 1, 10) > 0) {
                char buffer[256];
                auto n = ::read(fd.fd, buffer, sizeof buffer);
                if (n <= 0) return false;
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            pump();
        }
    }

    std::string folder;
    std::string address;
    // For Qt's ibus input context (IBUS_ADDRESS_FILE): it reads the address from there.
    std::string addressFile;
    std::string problem;
    std::string pending;
    std::unique_ptr<base::ChildProcess> daemon;
    std::unique_ptr<base::ChildProcess> engine;
};

}  // namespace testing_support
