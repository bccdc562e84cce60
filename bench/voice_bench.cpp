// Storing one transcript into a history of 1,000 entries happens on the main thread after
// each dictation (goal: under 16 ms, and at most twice a bare atomic write of the same
// index bytes measured in the same run). A keystroke in the history's search renders every
// entry, filters it and counts its words on the main thread (goal: under 16 ms, and at most
// the wall time of `grep -i -F -c` over the same texts in one file, measured in the same run).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "voice/History.h"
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

// Each iteration stores one entry into a history of 1,000 (the oldest is dropped untimed,
// so the size holds).
void BM_StoreIntoThousandEntryHistory(benchmark::State& state) {
    Folder folder;
    voice::History history(folder.path / "History");
    history.load();
    for (int i = 0; i < 1000; ++i) history.store(sampleEntry(i), std::nullopt);
    int next = 1000;
    for (auto _ : state) {
        auto sentence = history.store(sampleEntry(next++), std::nullopt);
        if (sentence) state.SkipWithError(sentence->c_str());
        state.PauseTiming();
        history.remove({history.entries().back().id});
        state.ResumeTiming();
    }
    state.counters["index_bytes"] = static_cast<double>(fs::file_size(history.indexPath()));
}
BENCHMARK(BM_StoreIntoThousandEntryHistory)->Unit(benchmark::kMillisecond);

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

}  // namespace
