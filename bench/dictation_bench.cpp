// Dictated text after recognition: the vocabulary and the writing mode's formatting of a
// ten-minute transcript, which the user waits for before the text lands (goal: under 10 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "dictation/VoiceOptions.h"
#include "dictation/Vocabulary.h"

namespace {

// About 150 words a minute for 600 s, with the fillers, spoken commands, punctuation words and
// names a real dictation has.
std::string tenMinuteTranscript() {
    const char* sentences[] = {
        "um so the quarterly review for velmora is done period ",
        "we met the quill desk team on monday comma and uh they liked the hvac plan period ",
        "the grace period of the contract ends in march period new line ",
        "note colon the blue harbor office needs gonna be painted question mark ",
        "Hmm. the sigmoid colon is a part of the body comma right question mark ",
        "send it to jo ann and bob semicolon then wait ellipsis new paragraph ",
        "I think erm fifty percent of the budget is spent exclamation point ",
        "that was a long time period during the trial comma so we moved on period ",
    };
    std::string text;
    std::size_t words = 0;
    for (std::size_t i = 0; words < 1500; ++i) {
        std::string s = sentences[i % std::size(sentences)];
        for (char c : s) words += c == ' ';
        text += s;
    }
    return text;
}

dictation::Vocabulary vocabulary() {
    return {
        "Velmora\nQuillDesk\nHVAC\nBlue Harbor\nJo Ann\nBob\nMarch\nMonday\nKubernetes\nPostgreSQL\n"
        "GitHub\nOpenStreetMap\nDebian\nXfce\nLibreOffice\nThunderbird\nGNOME\nKDE Plasma\nWayland\nPipeWire",
        false};
}

// Every switch on, and the kind of replacement lines people write.
dictation::WritingMode busyMode() {
    dictation::WritingMode mode;
    mode.fillers = mode.commands = mode.paragraphs = true;
    mode.replacements =
        "gonna => going to\nwanna => want to\nre:(\\d+|fifty) percent => $1%\nasap => as soon as possible\n"
        "sign off => Thanks,\\nSee you\nbtw => by the way\nre:\\bteh\\b => the\nkinda => kind of";
    return mode;
}

void BM_VocabularyAndFormattingTenMinutes(benchmark::State& state) {
    const auto words = vocabulary();
    const auto mode = busyMode();
    const std::string transcript = tenMinuteTranscript();
    for (auto _ : state) {
        auto text = mode.format(words.apply(transcript));
        benchmark::DoNotOptimize(text);
    }
    state.counters["chars"] = static_cast<double>(transcript.size());
}
BENCHMARK(BM_VocabularyAndFormattingTenMinutes)->Unit(benchmark::kMillisecond);

// The two halves apart.
void BM_VocabularyTenMinutes(benchmark::State& state) {
    const auto words = vocabulary();
    const std::string transcript = tenMinuteTranscript();
    for (auto _ : state) benchmark::DoNotOptimize(words.apply(transcript));
}
BENCHMARK(BM_VocabularyTenMinutes)->Unit(benchmark::kMillisecond);

void BM_FormattingTenMinutes(benchmark::State& state) {
    const auto mode = busyMode();
    const std::string transcript = tenMinuteTranscript();
    for (auto _ : state) benchmark::DoNotOptimize(mode.format(transcript));
}
BENCHMARK(BM_FormattingTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
