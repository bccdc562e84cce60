// The offline worker's frames and the clients that keep the workers, against the real
// program and the tiny digit models.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "SpeechFixture.h"
#include "base/FdIO.h"
#include "speech/OnlineClient.h"
#include "speech/Speech.h"
#include "speech/SpeechClient.h"
#include "speech/SpeechWorker.h"

using namespace speech_test;

namespace {
std::vector<float> samplesOf(const std::string& name) {
    auto wave = speech::Speech::readWave(wav(name));
    return wave ? wave->samples : std::vector<float>{};
}

struct RecordingTimer : speech::IdleTimer {
    std::string log;
    void arm() override { log += 'A'; }
    void cancel() override { log += 'C'; }
};

// Runs the worker loop over pipes with a recognizer of the test's own.
struct LoopRun {
    int status = -1;
    std::string reply;
    std::string timer;
};
LoopRun runLoop(const std::string& input, speech::Recognize recognize) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    std::thread writer([&] {
        base::writeAll(in[1], input);
        ::close(in[1]);
    });
    RecordingTimer timer;
    LoopRun r;
    r.status = speech::runSpeechWorkerLoop(in[0], out[1], timer, recognize);
    ::close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) r.reply.append(buffer, static_cast<std::size_t>(n));
    writer.join();
    ::close(in[0]);
    ::close(out[0]);
    r.timer = timer.log;
    return r;
}

std::optional<std::string> ask(speech::SpeechClient& client, std::vector<float> samples,
                               speech::SpeechClient::IsCancelled cancelled = nullptr) {
    std::promise<std::optional<std::string>> done;
    client.transcribe(std::move(samples), std::move(cancelled), [&](auto text) { done.set_value(text); });
    return done.get_future().get();
}
}  // namespace

TEST(SpeechWorkerLoop, FramesLimitsAndTheIdleTimer) {
    auto echoCount = [](std::span<const float> s) -> std::optional<std::string> { return std::to_string(s.size()); };
    // Two requests: an empty one, then three samples; the timer is armed while waiting only.
    auto two = runLoop(le32(0) + le32(3) + std::string(12, '\0'), echoCount);
    EXPECT_EQ(two.status, 0);
    EXPECT_EQ(two.reply, le32(1) + "0" + le32(1) + "3");
    EXPECT_EQ(two.timer, "ACACA");

    auto failing = runLoop(le32(1) + std::string(4, '\0'), [](auto) { return std::optional<std::string>(); });
    EXPECT_EQ(failing.reply, std::string("\xff\xff\xff\xff", 4));

    struct Case {
        const char* name;
        std::string input;
    };
    for (auto& c : std::vector<Case>{{"above the limit", le32(9'680'001)},
                                     {"top bit set", std::string("\xff\xff\xff\xff", 4)},
                                     {"half a header", std::string("\x01\x00", 2)},
                                     {"short body", le32(4) + std::string(8, '\0')}}) {
        auto r = runLoop(c.input, echoCount);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.reply, "") << c.name;
    }
    // The largest request is still answered.
    auto largest = runLoop(le32(9'680'000) + std::string(4 * 9'680'000, '\0'), echoCount);
    EXPECT_EQ(largest.reply, le32(7) + "9680000");
}

TEST(SpeechClient, ReusesTheWorkerAndReplacesItWhenTheModelChanges) {
    std::mutex m;
    speech::LocalModel model{transducerFolder(), "", false};
    speech::SpeechClient client({testing_support::programPath(), [&] {
                                     std::lock_guard lock(m);
                                     return model;
                                 },
                                 {}});
    EXPECT_EQ(ask(client, samplesOf("words16k.wav")), "one two three");
    auto first = client.workerPid();
    ASSERT_TRUE(first);
    EXPECT_EQ(ask(client, {}), "");
    EXPECT_EQ(client.workerPid(), first);

    {
        std::lock_guard lock(m);
        model.language = "en";  // another model as far as the worker goes
    }
    EXPECT_EQ(ask(client, samplesOf("pin16k.wav")), "four seven zero nine");
    auto second = client.workerPid();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);

    // Killed from outside between requests: the next request starts a fresh worker.
    ::kill(*second, SIGKILL);
    EXPECT_EQ(ask(client, samplesOf("words16k.wav")), "one two three");
    EXPECT_NE(client.workerPid(), second);

    // Evicted (memory pressure, sleep): the worker ends; the next request starts anew.
    auto third = client.workerPid();
    client.evict();
    client.drain();
    EXPECT_FALSE(client.workerPid());
    EXPECT_EQ(ask(client, samplesOf("pin16k.wav")), "four seven zero nine");
    EXPECT_NE(client.workerPid(), third);

    // Too many samples: nothing, without a word to the worker.
    EXPECT_EQ(ask(client, std::vector<float>(9'680'001)), std::nullopt);
}

TEST(SpeechClient, AStoppedWorkerIsEndedAtItsDeadlineAndTheRequestRepeated) {
    std::vector<std::string> logs;
    std::mutex m;
    speech::SpeechClient client({testing_support::programPath(),
                                 [] { return speech::LocalModel{transducerFolder(), "", false}; },
                                 [&](const std::string& line) {
                                     std::lock_guard lock(m);
                                     logs.push_back(line);
                                 }});
    EXPECT_EQ(ask(client, samplesOf("words16k.wav")), "one two three");
    auto stopped = client.workerPid();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(::kill(*stopped, SIGSTOP), 0);

    // 1.6 s of audio to a worker that has loaded its model: ended after 5 s + 1.6 s, then
    // the fresh worker loads and answers (well under a second here; far more room is left
    // for a loaded machine). It was 60 s + 4 s an audio second.
    auto asked = std::chrono::steady_clock::now();
    std::promise<std::optional<std::string>> done;
    client.transcribe(samplesOf("pin16k.wav"), nullptr, [&](auto text) { done.set_value(text); });
    auto answer = done.get_future();
    if (answer.wait_for(std::chrono::seconds(40)) != std::future_status::ready) {
        ::kill(*stopped, SIGCONT);  // lets the client go, so the test ends
        answer.wait();
        FAIL() << "the request waits for the stopped worker";
    }
    auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_GE(took, std::chrono::milliseconds(6500));  // the deadline, not an error, ended it
    EXPECT_EQ(answer.get(), "four seven zero nine");
    EXPECT_NE(client.workerPid(), stopped);
    std::lock_guard lock(m);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "the speech worker did not answer in time; it was ended");
}

TEST(SpeechClient, ADeadWorkerBecomesNoTextNeverACrash) {
    Scratch scratch;
    auto corrupt = corruptModel(scratch);
    std::vector<std::string> logs;
    speech::SpeechClient broken({testing_support::programPath(), [&] { return speech::LocalModel{corrupt, "", false}; },
                                 {}});
    EXPECT_EQ(ask(broken, samplesOf("words16k.wav")), std::nullopt);

    speech::SpeechClient unstartable({"/nonexistent/larkspin", [] { return speech::LocalModel{}; },
                                      [&](const std::string& line) { logs.push_back(line); }});
    EXPECT_EQ(ask(unstartable, {0.0f}), std::nullopt);
    ASSERT_EQ(logs.size(), 2u);  // one line per attempt
    EXPECT_TRUE(logs[0].starts_with("speech worker failed to start: ")) << logs[0];

    // Cancelled before it starts: no worker at all.
    speech::SpeechClient cancelled({testing_support::programPath(),
                                    [&] { return speech::LocalModel{transducerFolder(), "", false}; }, {}});
    EXPECT_EQ(ask(cancelled, samplesOf("words16k.wav"), [] { return true; }), std::nullopt);
    EXPECT_FALSE(cancelled.workerPid());
}

TEST(OnlineClient, StreamsPiecesAndFinishes) {
    auto samples = samplesOf("words16k.wav");
    auto client = speech::OnlineClient::make(testing_support::programPath(), streamingFolder());
    std::vector<std::optional<std::string>> replies;
    std::mutex m;
    auto record = [&](std::optional<std::string> text) {
        std::lock_guard lock(m);
        replies.push_back(std::move(text));
    };
    client->submit({}, false, record);  // nothing to send: no worker yet
    client->drain();
    EXPECT_FALSE(client->workerPid());
    const std::size_t piece = 8000;
    for (std::size_t at = 0; at < samples.size(); at += piece) {
        auto end = std::min(samples.size(), at + piece);
        client->submit(std::vector<float>(samples.begin() + at, samples.begin() + end), false, record);
    }
    client->submit({}, true, record);
    client->drain();
    ASSERT_GE(replies.size(), 3u);
    EXPECT_EQ(replies.front(), "");
    EXPECT_EQ(replies.back(), "one two three");
    EXPECT_TRUE(client->broken());  // a session is used once

    // After a cancel every step answers nothing at once.
    auto cancelled = speech::OnlineClient::make(testing_support::programPath(), streamingFolder());
    cancelled->cancel();
    std::optional<std::string> after = "unset";
    cancelled->submit(samples, false, [&](auto text) { after = text; });
    cancelled->drain();
    EXPECT_EQ(after, std::nullopt);

    // A worker that cannot run its folder: the step answers nothing and the client is broken.
    auto missing = speech::OnlineClient::make(testing_support::programPath(), "/nonexistent");
    missing->submit(samples, false, [&](auto text) { after = text; });
    missing->drain();
    EXPECT_EQ(after, std::nullopt);
    EXPECT_TRUE(missing->broken());
}

TEST(OnlineClient, AStoppedWorkerEndsTheStepAtTheDeadline) {
    auto samples = samplesOf("words16k.wav");
    // Long enough for the first piece on a loaded machine, short enough for a test.
    auto client = speech::OnlineClient::make(testing_support::programPath(), streamingFolder(), std::chrono::seconds(5));
    std::promise<std::optional<std::string>> first;
    client->submit(std::vector<float>(samples.begin(), samples.begin() + 8000), false,
                   [&](auto text) { first.set_value(text); });
    ASSERT_TRUE(first.get_future().get()) << "the worker answers a first piece";
    auto stopped = client->workerPid();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(::kill(*stopped, SIGSTOP), 0);

    std::promise<std::optional<std::string>> second;
    client->submit(std::vector<float>(samples.begin() + 8000, samples.end()), false,
                   [&](auto text) { second.set_value(text); });
    auto answer = second.get_future();
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ::kill(*stopped, SIGCONT);  // lets the client go, so the test ends
        FAIL() << "the step waits for the stopped worker";
    }
    EXPECT_EQ(answer.get(), std::nullopt);
    EXPECT_TRUE(client->broken());
    // Ended after the terminate request's grace (a stopped process never acts on it), then
    // reaped: its id is gone within a few seconds.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ::kill(*stopped, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << "the stopped worker was ended";
}
