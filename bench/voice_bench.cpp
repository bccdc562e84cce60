// Storing one transcript into a history of 1,000 entries happens on the main thread after
// each dictation (goal: under 16 ms, and at most twice a bare atomic write of the same
// index bytes measured in the same run). A tool server's connect, list and call by the
// program's client beside the official TypeScript SDK's client doing the same exchanges
// against the SDK's own server (goal: at most 1.0 times). Three WAVs as one file job beside
// the media worker run on each of them in turn (goal: at most 1.05 times). A keystroke in the history's search renders every
// entry, filters it and counts its words on the main thread (goal: under 16 ms, and at most
// the wall time of `grep -i -F -c` over the same texts in one file, measured in the same run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "base/Base64.h"
#include "base/Paths.h"
#include "base/ManualScheduler.h"
#include "base/SerialQueue.h"
#include "speech/LocalModel.h"
#include "support/McpPeer.h"
#include "voice/FileJobs.h"
#include "voice/History.h"
#include "voice/ToolServer.h"
#include "voice/VoiceToolsRules.h"

namespace {

namespace fs = std::filesystem;

voice::Entry sampleEntry(int i) {
    std::string text = "Dictated line " + std::to_string(i) + ": the quarterly review for Velmora is done, and the "
                       "Blue Harbor office needs painting before March.";
    return {voice::newEntryId(), 800000000.0 + i, "Default", {{0, 6.5, text, std::nullopt}}, false};
}

struct Folder {
    fs::path path = base::makePrivateTempDirectory("larkspin-voice-bench");
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

using VoiceBenchClock = std::chrono::steady_clock;
double voiceBenchMs(VoiceBenchClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double voiceBenchMedian(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Each iteration stores one entry into a history of 1,000 (the oldest is dropped untimed,
// so the size holds), then writes the index bytes it left atomically once more, bare, beside
// it: "ratio" is the median store over the median bare write.
void BM_StoreIntoThousandEntryHistory(benchmark::State& state) {
    Folder folder;
    voice::History history(folder.path / "History");
    history.load();
    for (int i = 0; i < 1000; ++i) history.store(sampleEntry(i), std::nullopt);
    int next = 1000;
    std::vector<double> stores, bare;
    const auto barePath = folder.path / "bare.json";
    for (auto _ : state) {
        auto entry = sampleEntry(next++);
        auto t0 = VoiceBenchClock::now();
        auto sentence = history.store(std::move(entry), std::nullopt);
        auto t1 = VoiceBenchClock::now();
        if (sentence) state.SkipWithError(sentence->c_str());
        auto bytes = base::readFile(history.indexPath()).value_or("");
        auto t2 = VoiceBenchClock::now();
        if (auto e = base::writePrivateFileAtomically(barePath, bytes)) state.SkipWithError(e->message.c_str());
        auto t3 = VoiceBenchClock::now();
        stores.push_back(voiceBenchMs(t1 - t0));
        bare.push_back(voiceBenchMs(t3 - t2));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        history.remove({history.entries().back().id});
    }
    state.counters["index_bytes"] = static_cast<double>(fs::file_size(history.indexPath()));
    state.counters["store_ms"] = voiceBenchMedian(stores);
    state.counters["bare_ms"] = voiceBenchMedian(bare);
    if (voiceBenchMedian(bare) > 0) state.counters["ratio"] = voiceBenchMedian(stores) / voiceBenchMedian(bare);
}
BENCHMARK(BM_StoreIntoThousandEntryHistory)->Unit(benchmark::kMillisecond)->UseManualTime();

// The floor: the same 1,001-entry index bytes written atomically with nothing else done.
void BM_BareAtomicWriteOfTheSameBytes(benchmark::State& state) {
    Folder folder;
    std::vector<voice::Entry> entries;
    for (int i = 0; i < 1001; ++i) entries.push_back(sampleEntry(i));
    const std::string bytes = voice::encodeHistory(entries);
    const auto path = folder.path / "entries.json";
    for (auto _ : state) {
        if (auto e = base::writePrivateFileAtomically(path, bytes)) state.SkipWithError(e->message.c_str());
    }
    state.counters["index_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BareAtomicWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// One keystroke's rebuild of the history section's rules over 1,000 entries: the filter, the
// word count and the summary (the widgets of the matching rows are not part of it).
void BM_HistorySearchKeystroke(benchmark::State& state) {
    std::vector<voice::Entry> entries;
    for (int i = 0; i < 1000; ++i) entries.push_back(sampleEntry(i));
    std::size_t shown = 0;
    for (auto _ : state) {
        auto matches = voice::matchingEntries(entries, "BLUE HARBOR office");
        auto summary = voice::historySummary(entries.size(), voice::historyWords(entries));
        shown = matches.size();
        benchmark::DoNotOptimize(summary);
    }
    state.counters["matches"] = static_cast<double>(shown);
}
BENCHMARK(BM_HistorySearchKeystroke)->Unit(benchmark::kMillisecond);

// The peer: grep counting the same search, case folded, in the same texts written to one file
// (its start included, as the user's keystroke would include it).
void BM_GrepPeerOverTheSameTexts(benchmark::State& state) {
    Folder folder;
    std::string texts;
    for (int i = 0; i < 1000; ++i) {
        auto e = sampleEntry(i);
        texts += voice::plainText(e) + "\n" + e.title + "\n";
    }
    const auto path = folder.path / "texts.txt";
    if (auto e = base::writePrivateFileAtomically(path, texts)) state.SkipWithError(e->message.c_str());
    for (auto _ : state) {
        auto child = base::ChildProcess::start({"grep", "-i", "-F", "-c", "BLUE HARBOR office", path.string()},
                                               {.pipeStdin = false});
        if (!child) {
            state.SkipWithError("grep did not start");
            break;
        }
        std::string out, err;
        child->collect(&out, &err, std::chrono::seconds(10));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GrepPeerOverTheSameTexts)->Unit(benchmark::kMillisecond);

std::filesystem::path voiceBenchTests() { return fs::path(BRISKLET_SPEECH_FIXTURES).parent_path().parent_path(); }

// One exchange as the program does it when the actions sheet opens and the user sends: a new
// session (initialize, initialized), the tool list, one call.
bool ourToolExchange(const std::string& url) {
    voice::ToolServer server;
    server.url = url;
    auto connected = server.connect();
    if (connected.failure || connected.tools.empty()) return false;
    auto called = server.call("echo", R"({"text":"hello"})");
    return !called.failure && called.text.find("hello") != std::string::npos;
}

// In each iteration the program's client, then the SDK's client (a node process started once
// before the timing, told to go over a pipe), against the SDK's server in its JSON form.
void BM_ToolServerExchangeBesideTheSdkClient(benchmark::State& state) {
    testing_support::McpPeer sdk(voiceBenchTests(), "json");
    if (!sdk.started()) {
        state.SkipWithError(sdk.why().c_str());
        for (auto _ : state) {
        }
        return;
    }
    base::ChildOptions options;
    options.pipeStderr = false;
    options.nullStderr = true;
    auto client = base::ChildProcess::start(
        {"node", (voiceBenchTests() / "support/mcp-client.mjs").string(), sdk.modules().string(), sdk.url()}, options);
    testing_support::ChildLines lines(*client);
    auto theirs = [&] {
        client->writeStdin("go\n");
        auto line = lines.next(std::chrono::seconds(30));
        return line && *line == "ok";
    };
    // Both warmed: the SDK's modules compiled, our first connection's set-up done.
    for (int i = 0; i < 3; ++i) {
        if (!theirs() || !ourToolExchange(sdk.url())) {
            state.SkipWithError("an exchange with the SDK's tool server failed");
            break;
        }
    }
    std::vector<double> ours, sdkClient;
    for (auto _ : state) {
        auto t0 = VoiceBenchClock::now();
        bool ok = ourToolExchange(sdk.url());
        auto t1 = VoiceBenchClock::now();
        ok = theirs() && ok;
        auto t2 = VoiceBenchClock::now();
        if (!ok) state.SkipWithError("an exchange with the SDK's tool server failed");
        ours.push_back(voiceBenchMs(t1 - t0));
        sdkClient.push_back(voiceBenchMs(t2 - t1));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    client->closeStdin();
    client->wait(std::chrono::seconds(5));
    state.counters["ours_ms"] = voiceBenchMedian(ours);
    state.counters["sdk_client_ms"] = voiceBenchMedian(sdkClient);
    if (voiceBenchMedian(sdkClient) > 0) state.counters["ratio"] = voiceBenchMedian(ours) / voiceBenchMedian(sdkClient);
}
BENCHMARK(BM_ToolServerExchangeBesideTheSdkClient)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

// Three fixture WAVs as one file job (the media worker started for each in turn, both pipes
// drained, each result handed to the main thread), then the same worker run by hand on each
// of the three in turn.
void BM_ThreeFileJobBesideTheBareWorker(benchmark::State& state) {
    const fs::path fixtures = BRISKLET_SPEECH_FIXTURES;
    const std::vector<fs::path> files{fixtures / "pin16k.wav", fixtures / "words16k.wav", fixtures / "pin16k.wav"};
    const std::string model = speech::LocalModel{(fixtures / "digits-transducer").string(), "", false}.jsonBytes();
    base::ManualScheduler scheduler;
    base::SerialQueue queue{"larkspin.files"};
    std::size_t results = 0;
    voice::FileJobs jobs({scheduler, queue, LARKSPIN_EXECUTABLE, [&](const voice::Entry&) { ++results; }});
    auto ours = [&] {
        voice::FileJobSnapshot snapshot;
        snapshot.modelJson = model;
        snapshot.rewrite = [](const std::string& text) { return text; };
        const auto before = results;
        jobs.transcribe(files, std::move(snapshot));
        while (jobs.busy()) {
            queue.drain();
            scheduler.runPending();
        }
        return results - before == files.size() && jobs.problem().empty();
    };
    base::ChildOptions options;
    options.pipeStdin = false;
    options.environment[speech::kModelEnvironment] =
        base::encodeBase64(std::vector<std::uint8_t>(model.begin(), model.end()));
    auto bare = [&] {
        bool ok = true;
        for (const auto& f : files) {
            auto run = base::runChild({LARKSPIN_EXECUTABLE, "--media-json", f.string()}, {}, options,
                                      std::chrono::minutes(2));
            ok = ok && run.exit.succeeded() && run.out.starts_with("[");
        }
        return ok;
    };
    if (!ours() || !bare()) state.SkipWithError("the media worker did not transcribe the fixtures");
    std::vector<double> job, worker;
    for (auto _ : state) {
        auto t0 = VoiceBenchClock::now();
        bool ok = ours();
        auto t1 = VoiceBenchClock::now();
        ok = bare() && ok;
        auto t2 = VoiceBenchClock::now();
        if (!ok) state.SkipWithError("a transcription failed");
        job.push_back(voiceBenchMs(t1 - t0));
        worker.push_back(voiceBenchMs(t2 - t1));
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["job_ms"] = voiceBenchMedian(job);
    state.counters["bare_worker_ms"] = voiceBenchMedian(worker);
    if (voiceBenchMedian(worker) > 0) state.counters["ratio"] = voiceBenchMedian(job) / voiceBenchMedian(worker);
}
BENCHMARK(BM_ThreeFileJobBesideTheBareWorker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
