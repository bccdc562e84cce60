// How long a speech worker may take before it counts as broken: the work of the request,
// not a minute and more whatever the request. A stopped worker ends a dictation and a long
// --transcribe within those bounds, and the request is repeated with a fresh worker.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "SpeechFixture.h"
#include "app/DesktopNeeds.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "speech/Speech.h"
#include "speech/SpeechClient.h"
#include "speech/SpeechRuntime.h"

using namespace speech_test;
using namespace std::chrono_literals;

namespace {
std::vector<float> digitsOf(const std::string& name) { return speech::Speech::readWave(wav(name))->samples; }

// The worker the program `parent` started, once it is there.
std::optional<pid_t> speechWorkerOf(pid_t parent, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& e : fs::directory_iterator("/proc")) {
            std::string name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid != parent) continue;
            std::ifstream cmdline(e.path() / "cmdline");
            std::string args((std::istreambuf_iterator<char>(cmdline)), {});
            if (args.find(std::string("--speech-worker\0", 16)) != std::string::npos) return std::stoi(name);
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

// `seconds` of 16 kHz mono 16-bit audio: the digits of words16k.wav over and over.
void writeLongWav(const fs::path& path, int seconds) {
    auto words = digitsOf("words16k.wav");
    std::string data;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds) * 16000; ++i) {
        auto v = static_cast<std::int16_t>(words[i % words.size()] * 32767.0f);
        data.append(reinterpret_cast<const char*>(&v), 2);
    }
    auto le16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    auto size = static_cast<std::uint32_t>(data.size());
    writeFile(path, "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) +
                        le16(2) + le16(16) + "data" + le32(size) + data);
}
}  // namespace

TEST(WorkerDeadlines, FollowTheWork) {
    speech::WorkerDeadlines standard;
    Scratch scratch;
    fs::path folder = scratch.path / "whisper-tiny";
    fs::create_directories(folder);
    for (const char* name : {"tiny-encoder.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"})
        writeFile(folder / name, std::string(64, 'x'));
    // Whisper is told by the model's files.
    auto whisper = speech::WorkerDeadlines::forModel({folder.string(), "", false});
    EXPECT_EQ(speech::WorkerDeadlines::forModel({transducerFolder(), "", false}).forRequest(16000, false),
              standard.forRequest(16000, false));
    struct Case {
        const char* name;
        const speech::WorkerDeadlines& limits;
        double seconds;
        bool loading;
        std::chrono::milliseconds expected;
    };
    for (auto& c : std::vector<Case>{
             {"nothing to recognize", standard, 0, false, 5s},
             {"a 3 s dictation to a loaded worker", standard, 3, false, 8s},
             {"the same while the worker loads", standard, 3, true, 68s},
             {"a 3 s dictation to Whisper, which pads it to 30 s", whisper, 3, false, 65s},
             {"50 s to Whisper: two pieces", whisper, 50, false, 125s},
             {"453 s to a loaded worker", standard, 453, false, 458s},
             {"the longest request to a loading worker: the ceiling", standard, 605, true, 600s},
             {"the longest request to Whisper: the ceiling", whisper, 605, false, 600s},
         }) {
        auto samples = static_cast<std::size_t>(c.seconds * 16000);
        EXPECT_EQ(c.limits.forRequest(samples, c.loading), c.expected) << c.name;
    }
}

TEST(WorkerDeadlines, AStoppedWorkerEndsADictationWithinItsBound) {
    // The tray's own client, as dictation uses it, and its log.
    std::mutex m;
    std::vector<std::string> lines;
    base::setLogSink([&](const std::string& line) {
        std::lock_guard lock(m);
        lines.push_back(line);
    });
    testing_support::ScratchHome home;
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    auto desktop = sim.desktop();
    auto needs = app::speechNeeds(scheduler, defaults, desktop);
    needs.executable = testing_support::programPath();
    {
        speech::SpeechRuntime runtime(needs);
        runtime.setModel({transducerFolder(), "", false});
        auto ask = [&](std::vector<float> samples) {
            auto done = std::make_shared<std::promise<std::optional<std::string>>>();
            runtime.client().transcribe(std::move(samples), nullptr, [done](auto text) { done->set_value(text); });
            return done->get_future();
        };
        EXPECT_EQ(ask(digitsOf("words16k.wav")).get(), "one two three");
        auto stopped = runtime.client().workerPid();
        ASSERT_TRUE(stopped);
        ASSERT_EQ(::kill(*stopped, SIGSTOP), 0);

        // 3 s of audio: 5 s + 3 s for the stopped worker, then a fresh one answers.
        auto asked = std::chrono::steady_clock::now();
        auto answer = ask(digitsOf("words16k.wav"));
        if (answer.wait_for(40s) != std::future_status::ready) {
            ::kill(*stopped, SIGCONT);
            answer.wait();
            FAIL() << "the dictation waits for the stopped worker";
        }
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 7900ms);
        EXPECT_EQ(answer.get(), "one two three");
        EXPECT_NE(runtime.client().workerPid(), stopped);
    }
    base::setLogSink(nullptr);
    std::lock_guard lock(m);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "larkspin: the speech worker did not answer in time; it was ended");
}

TEST(WorkerDeadlines, AStoppedWorkerEndsALongTranscribeWithinItsBound) {
    Scratch scratch;
    const int seconds = 240;
    writeLongWav(scratch.path / "long.wav", seconds);
    testing_support::RunningProgram program({"--transcribe", scratch / "long.wav"}, withModel(transducerFolder()));
    ASSERT_TRUE(program.started());
    auto worker = speechWorkerOf(program.pid(), 60s);
    ASSERT_TRUE(worker) << "no worker started: " << program.err();
    ASSERT_EQ(::kill(*worker, SIGSTOP), 0);
    auto stoppedAt = std::chrono::steady_clock::now();

    // Its deadline follows the times this run measured (a few tenths of a second to load, a
    // few milliseconds an audio second, twenty times over, at least 10 s to load and 0.05 s an
    // audio second): about half a minute, where it was 60 s + 4 s an audio second (17 min).
    bool answered = program.waitForError("worker (spawn + load + decode): ", 180s);
    if (!answered) ::kill(*worker, SIGCONT);
    ASSERT_TRUE(answered) << program.err();
    auto took = std::chrono::steady_clock::now() - stoppedAt;
    EXPECT_GE(took, 15s);  // the stopped worker's deadline ended it
    EXPECT_EQ(program.stop(0, 30s), 0) << program.err();
    EXPECT_NE(program.err().find(", same text\n"), std::string::npos) << program.err();
    bool gone = false;  // killed, then reaped once its parent has gone
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(*worker, 0) != 0;
        if (!gone) std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone) << "the stopped worker was ended";
}
