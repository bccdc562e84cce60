// The speech modes: the two workers the program starts itself, media transcription and
// the recognition timing diagnostic.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/Modes.h"
#include "app/Output.h"
#include "speech/Cue.h"
#include "speech/MediaWorker.h"
#include "speech/Speech.h"
#include "speech/SpeechClient.h"
#include "speech/SpeechWorker.h"
#include "speech/StreamingModel.h"

namespace app {

namespace {
using Clock = std::chrono::steady_clock;
std::string since(Clock::time_point start) { return millisecondText(Clock::now() - start); }
}  // namespace

// The saved model is chosen before the worker loop is entered, and the loop's result becomes the
// exit code.
int runSpeechWorker(ModeContext& context) {
    speech::Speech::useModel(speech::LocalModel::saved(&context.defaults));
    return speech::runSpeechWorker();
}

int runStreamWorker(const std::string& modelFolder, ModeContext&) { return speech::StreamingModel{modelFolder}.run(); }

// Expects the flag and the file, in that order; at() throws if either is absent. Whatever follows
// is passed on as the speaker models, and may be empty.
int runMediaMode(const std::vector<std::string>& flagAndFiles, ModeContext& context) {
    const bool json = flagAndFiles.at(0) == "--media-json";
    const std::string& file = flagAndFiles.at(1);
    std::vector<std::string> speakers(flagAndFiles.begin() + 2, flagAndFiles.end());
    auto model = speech::LocalModel::saved(&context.defaults);
    speech::Speech::useModel(model);
    // The first chunk loads the model (a forked copy tries it first).
    auto result = speech::MediaWorker::run(file, speakers);
    if (auto* error = std::get_if<std::string>(&result)) {
        // Only a recognition failure can be put down to the model, so only then is the model asked
        // for a reason to add to the message.
        auto problem = *error == "recognition" ? speech::modelProblem(model) : std::nullopt;
        writeErrorLine("Media transcription failed (" + *error + (problem ? ": " + *problem : "") + ")");
        return 1;
    }
    auto& cues = std::get<std::vector<speech::Cue>>(result);
    if (json)
        writeOut(speech::Cue::encodeList(cues));
    else
        writeOut(speech::Cue::render(cues, "txt") + "\n");
    return 0;
}

int runTranscribeMode(const std::vector<std::string>& files, ModeContext& context) {
    if (files.empty()) {
        writeErrorLine("usage: larkspin --transcribe <file.wav>...");
        return 2;
    }
    auto model = speech::LocalModel::saved(&context.defaults);
    // Asked before loading, because load() reports only success or failure and could not tell the
    // user what is wrong.
    if (auto problem = speech::modelProblem(model)) {
        writeErrorLine("larkspin: " + *problem);
        return 1;
    }
    speech::Speech::useModel(model);
    auto start = Clock::now();
    if (!speech::Speech::load()) {
        writeErrorLine("larkspin: model failed to load");
        return 1;
    }
    // Taken before the line is written, so that output does not count towards the deadlines worked
    // out from it.
    const auto loadTime = Clock::now() - start;
    writeErrorLine("load " + since(start));
    speech::SpeechClient client({context.executablePath, [model] { return model; }, {}});
    // The worker does what this process just did, on the same machine: its deadlines follow
    // the times measured here, with a wide margin (see speech::WorkerDeadlines).
    constexpr double kMargin = 20;
    auto deadlinesAfter = [&](Clock::duration pass, std::size_t samples) {
        speech::WorkerDeadlines d;
        auto ms = [](double seconds) { return std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); };
        // A load of 1.2 s allows 24 s; one of 0.3 s would allow 6 s and is raised to 10 s.
        d.load = std::max<std::chrono::milliseconds>(std::chrono::seconds(10),
                                                     ms(kMargin * std::chrono::duration<double>(loadTime).count()));
        // Audio shorter than a second counts as one, which also avoids dividing by zero for an
        // empty file. A pass of 2 s over 10 s of audio gives 20 * 2 / 10 = 4 per audio second.
        double audio = std::max(1.0, static_cast<double>(samples) / 16000.0);
        d.perAudioSecond = std::max(0.05, kMargin * std::chrono::duration<double>(pass).count() / audio);
        return d;
    };
    for (auto& path : files) {
        auto wave = speech::Speech::readWave(path);
        // The first unusable file ends the whole run; results already written for earlier files
        // stand.
        if (!wave || wave->rate != 16000) {
            writeErrorLine("larkspin: cannot read " + path + " as 16 kHz mono wav");
            return 1;
        }
        char label[64];
        std::snprintf(label, sizeof label, "%.1f s of audio", static_cast<double>(wave->samples.size()) / 16000.0);
        std::optional<std::string> text;
        Clock::duration slowest{};
        // The text kept is that of the second pass, while the slower of the two sets the
        // deadlines.
        for (const char* pass : {"cold", "warm"}) {
            auto t = Clock::now();
            text = speech::Speech::transcribe(wave->samples, 16000);
            slowest = std::max(slowest, Clock::now() - t);
            writeErrorLine(std::string(pass) + ": " + since(t) + " for " + label);
        }
        client.setDeadlines(deadlinesAfter(slowest, wave->samples.size()));
        std::string local = text.value_or("");
        writeOut(local + "\n");
        // The callback below captures these locals by reference, so this round of the loop must
        // not end before it has run.
        std::mutex m;
        std::condition_variable done;
        bool answered = false;
        std::optional<std::string> remote;
        auto t = Clock::now();
        client.transcribe(wave->samples, nullptr, [&](std::optional<std::string> r) {
            std::lock_guard lock(m);
            remote = std::move(r);
            answered = true;
            // Notified with the lock still held, so the waiting side cannot go on and destroy the
            // condition variable during the call.
            done.notify_all();
        });
        {
            std::unique_lock lock(m);
            // There is no time limit here: the wait ends only once the client calls back. The flag
            // covers an answer that arrives before the wait begins.
            done.wait(lock, [&] { return answered; });
        }
        // A missing answer never equals the local text, not even an empty one, and is shown as
        // "nil".
        std::string verdict = remote == local ? "same text" : "DIFFERENT: " + (remote ? *remote : std::string("nil"));
        writeErrorLine("worker (spawn + load + decode): " + since(t) + ", " + verdict);
    }
    // Both stay 0, and are printed so, when no memory reader is set or it gives no reading.
    double current = 0, peak = 0;
    if (context.desktop.memory)
        if (auto f = context.desktop.memory->footprint()) {
            current = static_cast<double>(f->current) / 1048576.0;
            peak = static_cast<double>(f->peak) / 1048576.0;
        }
    char line[128];
    std::snprintf(line, sizeof line, "footprint with model loaded %.0f MB, peak %.0f MB", current, peak);
    writeErrorLine(line);
    return 0;
}

}  // namespace app
