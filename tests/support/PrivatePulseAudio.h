#pragma once
// A sound server of the test's own: pulseaudio in a private runtime folder (it runs as root
// too), with a null sink as the default output and a pipe source as the default microphone.
// `play` writes a 16-bit WAV's samples into the pipe source's FIFO (48 kHz stereo); `server`
// is the address clients connect to. An empty `server` means pulseaudio did not start.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"
#include "base/Paths.h"

namespace testing_support {

struct PrivatePulseAudio {
    PrivatePulseAudio() : folder(base::makePrivateTempDirectory("larkspin-pulse").string()) {
        const std::string socket = folder + "/native";
        fifo = folder + "/mic.fifo";
        std::ofstream(folder + "/default.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
            << "load-module module-null-sink sink_name=speakers\n"
            << "load-module module-pipe-source source_name=mic file=" << fifo
            << " format=s16le rate=48000 channels=2\n"
            << "set-default-source mic\n";
        base::ChildOptions options;
        options.pipeStdin = false;
        options.pipeStdout = false;
        options.pipeStderr = false;
        options.nullStderr = true;
        options.environment = {{"HOME", folder}, {"XDG_RUNTIME_DIR", folder}, {"PULSE_RUNTIME_PATH", folder},
                               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}};
        process = base::ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                             "--use-pid-file=no", "--disable-shm=yes", "-F", folder + "/default.pa"},
                                            options);
        if (!process) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket) && std::filesystem::exists(fifo)) {
                server = "unix:" + socket;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PrivatePulseAudio() {
        stopping = true;
        if (writer.joinable()) writer.join();
        if (process) process->terminate(std::chrono::seconds(2));
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // The PCM bytes after a WAV's "data" chunk header.
    static std::vector<char> wavData(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            std::uint32_t size = 0;
            for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 4 + i])) << (8 * i);
            if (std::string(&bytes[at], 4) == "data")
                return {bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 8 + size))};
            at += 8 + size + (size & 1);
        }
        return {};
    }

    // Writes `pcm` into the microphone in real time on a thread of its own, then `silence`
    // seconds of silence.
    void play(std::vector<char> pcm, double silence = 0.5) {
        stopping = true;
        if (writer.joinable()) writer.join();
        stopping = false;
        pcm.resize(pcm.size() + static_cast<std::size_t>(silence * 48000) * 4, 0);
        // Without blocking: a suspended source stops reading its FIFO.
        writer = std::thread([this, path = fifo, pcm = std::move(pcm)] {
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return;
            const std::size_t chunk = 4800 * 4;  // 0.1 s
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < pcm.size() && !stopping;) {
                auto n = ::write(fd, pcm.data() + at, std::min(chunk, pcm.size() - at));
                if (n < 0 && errno != EAGAIN) break;
                if (n > 0) at += static_cast<std::size_t>(n);
                next += std::chrono::milliseconds(n > 0 ? 100 * n / static_cast<long>(chunk) : 10);
                std::this_thread::sleep_until(next);
            }
            ::close(fd);
        });
    }

    std::string folder;
    std::string fifo;
    std::string server;
    std::unique_ptr<base::ChildProcess> process;
    std::thread writer;
    std::atomic<bool> stopping{false};
};

}  // namespace testing_support
