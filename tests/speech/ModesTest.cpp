// The speech modes as a user and the program's own clients run them: texts and exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "SpeechFixture.h"
#include "speech/Cue.h"

using namespace speech_test;
using testing_support::runProgram;

TEST(TranscribeMode, PrintsTheWordsAndTheWorkerAgrees) {
    auto run = runProgram({"--transcribe", wav("words16k.wav"), wav("pin16k.wav")}, "", withModel(transducerFolder()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "one two three\nfour seven zero nine\n");
    EXPECT_NE(run.err.find("load "), std::string::npos);
    EXPECT_NE(run.err.find("cold: "), std::string::npos);
    EXPECT_NE(run.err.find(" for 3.0 s of audio"), std::string::npos);
    // Both files: the worker gave the same text as the in-process pass.
    auto first = run.err.find("worker (spawn + load + decode): ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.err.find(", same text", first), std::string::npos);
    EXPECT_NE(run.err.find(", same text", run.err.find(", same text") + 1), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("footprint with model loaded "), std::string::npos);
}

TEST(TranscribeMode, FailuresAndUsage) {
    Scratch scratch;
    // A WAV at 44.1 kHz stops the run after the files before it.
    std::string header = "RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00"
                         "\x02\x00\x10\x00data\x08\x00\x00\x00";
    writeFile(scratch.path / "cd.wav", header + std::string(8, '\0'));

    auto usage = runProgram({"--transcribe"}, "", withModel(transducerFolder()));
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err, "usage: larkspin --transcribe <file.wav>...\n");

    auto missing = runProgram({"--transcribe", wav("words16k.wav")}, "", withModel(scratch / "nowhere"));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "larkspin: model not found: " + (scratch / "nowhere") +
                               " (download an offline model such as "
                               "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"
                               "sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8.tar.bz2, unpack it, and put its files in "
                               "that folder or name its folder in MOSSGRID_MODEL_PATH)\n");

    // A streaming model (told by its encoder, not its folder's name) would end the process
    // at the first decode: the mode says what is wrong instead.
    auto live = scratch.path / "live";
    fs::create_directory(live);
    for (auto& e : fs::directory_iterator(streamingFolder())) fs::copy_file(e.path(), live / e.path().filename());
    auto streaming = runProgram({"--transcribe", wav("words16k.wav")}, "", withModel(live.string()));
    EXPECT_EQ(streaming.exitCode, 1);
    EXPECT_EQ(streaming.err, "larkspin: " + live.string() +
                                 " holds a streaming model, which only live dictation uses; choose an offline model\n");

    // A pipe nobody writes to is not waited on: only regular files are read.
    auto fifo = scratch.path / "audio.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = runProgram({"--transcribe", fifo.string()}, "", withModel(transducerFolder()), std::chrono::seconds(20));
    EXPECT_EQ(pipe.exitCode, 1);
    EXPECT_NE(pipe.err.find("larkspin: cannot read " + fifo.string() + " as 16 kHz mono wav\n"), std::string::npos)
        << pipe.err;

    // The runtime would end the process on this model: the mode says so and exits 1.
    auto corrupt = runProgram({"--transcribe", wav("words16k.wav")}, "", withModel(corruptModel(scratch)));
    EXPECT_EQ(corrupt.exitCode, 1);
    EXPECT_EQ(corrupt.err, "larkspin: model failed to load\n");

    // The runtime's own notes (here on a stereo file) go to the log, not to the terminal.
    // Half a second of silence in two channels (32,000 bytes of samples).
    const char stereo[] = "RIFF\x24\x7d\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\x3e\x00\x00\x00\xfa\x00\x00"
                          "\x04\x00\x10\x00" "data" "\x00\x7d\x00\x00";
    writeFile(scratch.path / "stereo.wav", std::string(stereo, sizeof stereo - 1) + std::string(32000, '\0'));
    auto notes = runProgram({"--transcribe", scratch / "stereo.wav"}, "", withModel(transducerFolder()));
    EXPECT_EQ(notes.exitCode, 0) << notes.err;
    EXPECT_EQ(notes.err.find("channels"), std::string::npos) << notes.err;
    EXPECT_NE(notes.err.find("worker (spawn + load + decode): "), std::string::npos) << notes.err;

    auto rate = runProgram({"--transcribe", wav("pin16k.wav"), scratch / "cd.wav"}, "", withModel(transducerFolder()));
    EXPECT_EQ(rate.exitCode, 1);
    EXPECT_EQ(rate.out, "four seven zero nine\n");
    EXPECT_NE(rate.err.find("larkspin: cannot read " + (scratch / "cd.wav") + " as 16 kHz mono wav\n"), std::string::npos);
}

TEST(MediaMode, GivesCuesForWavMp3AndOpus) {
    Scratch scratch;
    std::vector<std::string> files{wav("words16k.wav")};
    if (haveTool("ffmpeg")) {
        for (const char* ext : {"mp3", "opus"}) {
            std::string out = scratch / (std::string("words.") + ext);
            auto made = base::runChild({"ffmpeg", "-loglevel", "error", "-i", wav("words16k.wav"), "-ar", "48000", out});
            ASSERT_EQ(made.exit.code, 0) << made.err;
            files.push_back(out);
        }
    } else {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/setup installs it)";
    }
    for (auto& file : files) {
        auto run = runProgram({"--media-json", file}, "", withModel(transducerFolder()));
        ASSERT_EQ(run.exitCode, 0) << file << ": " << run.err;
        auto cues = speech::Cue::decodeList(run.out);
        ASSERT_TRUE(cues) << run.out;
        ASSERT_EQ(cues->size(), 1u) << run.out;
        EXPECT_EQ(cues->at(0).text, "one two three") << file;
        EXPECT_EQ(cues->at(0).start, 0.0);
        EXPECT_NEAR(cues->at(0).end, 3.0, 0.1) << file;
        EXPECT_FALSE(cues->at(0).speaker);
        EXPECT_EQ(run.out.find('\n'), std::string::npos);
    }
    auto text = runProgram({"--media", wav("pin16k.wav")}, "", withModel(transducerFolder()));
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "four seven zero nine\n");
}

TEST(MediaMode, FailuresAndUsage) {
    Scratch scratch;
    const std::string usage = "usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]\n";
    for (auto args : std::vector<std::vector<std::string>>{
             {"--media-json"}, {"--media", "a", "b"}, {"--media-json", "a", "b", "c", "d"}}) {
        auto run = runProgram(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, usage);
    }
    auto model = withModel(transducerFolder());
    // The recognizer fails to load: a worker tried it first, so this process lives to say so.
    auto corrupt = runProgram({"--media-json", wav("words16k.wav")}, "", withModel(corruptModel(scratch)));
    EXPECT_EQ(corrupt.exitCode, 1);
    EXPECT_EQ(corrupt.err, "Media transcription failed (recognition)\n");
    EXPECT_EQ(corrupt.out, "");

    // Speaker models that are missing or not models: the runtime would end the process on
    // the second kind, so they are tried in a copy of it first.
    writeFile(scratch.path / "seg.onnx", std::string(4096, 'x'));
    writeFile(scratch.path / "emb.onnx", std::string(4096, 'y'));
    for (auto& second : {scratch / "missing.onnx", scratch / "emb.onnx"}) {
        auto speakers = runProgram({"--media-json", wav("words16k.wav"), scratch / "seg.onnx", second}, "", model);
        EXPECT_EQ(speakers.exitCode, 1);
        EXPECT_EQ(speakers.err, "Media transcription failed (speakerModel)\n");
    }

    auto live = scratch.path / "live";
    fs::create_directory(live);
    for (auto& e : fs::directory_iterator(streamingFolder())) fs::copy_file(e.path(), live / e.path().filename());
    auto streaming = runProgram({"--media-json", wav("words16k.wav")}, "", withModel(live.string()));
    EXPECT_EQ(streaming.exitCode, 1);
    EXPECT_EQ(streaming.err, "Media transcription failed (recognition: " + live.string() +
                                 " holds a streaming model, which only live dictation uses; choose an offline model)\n");

    auto unreadable = runProgram({"--media-json", scratch / "nothing.mp4"}, "", model);
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_TRUE(unreadable.err.starts_with("Media transcription failed (")) << unreadable.err;

    if (haveTool("ffmpeg")) {
        std::string silentVideo = scratch / "video.mkv";
        ASSERT_EQ(base::runChild({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=1",
                                  silentVideo})
                      .exit.code,
                  0);
        auto noAudio = runProgram({"--media-json", silentVideo}, "", model);
        EXPECT_EQ(noAudio.exitCode, 1);
        EXPECT_EQ(noAudio.err, "Media transcription failed (noAudio)\n");

        std::string empty = scratch / "empty.wav";
        ASSERT_EQ(base::runChild({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono",
                                  "-t", "0", empty})
                      .exit.code,
                  0);
        auto none = runProgram({"--media-json", empty}, "", model);
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.err, "Media transcription failed (read)\n");
    }
}

TEST(WorkerModes, ExitStatuses) {
    Scratch scratch;
    // The speech worker: no model gives 1 before reading; end of input gives 0.
    auto noModel = runProgram({"--speech-worker"}, "", withModel(scratch / "nowhere"));
    EXPECT_EQ(noModel.exitCode, 1);
    EXPECT_EQ(noModel.out, "");
    auto idle = runProgram({"--speech-worker"}, "", withModel(transducerFolder()));
    EXPECT_EQ(idle.exitCode, 0);
    EXPECT_EQ(idle.err, "");

    // The streaming worker: a wrong argument count or a folder that is not ready gives 2.
    EXPECT_EQ(runProgram({"--stream-worker"}).exitCode, 2);
    EXPECT_EQ(runProgram({"--stream-worker", "a", "b"}).exitCode, 2);
    EXPECT_EQ(runProgram({"--stream-worker", scratch / "nowhere"}).exitCode, 2);
    EXPECT_EQ(runProgram({"--stream-worker", streamingFolder()}).exitCode, 0);

    // Each worker given the other kind of model folder exits 1 and says why, never crashing.
    auto offlineAsStreaming = runProgram({"--stream-worker", transducerFolder()});
    EXPECT_EQ(offlineAsStreaming.exitCode, 1);
    EXPECT_EQ(offlineAsStreaming.err,
              "larkspin: " + transducerFolder() + " holds no streaming model; live dictation needs one\n");
    auto streamingAsOffline = runProgram({"--speech-worker"}, "", withModel(streamingFolder()));
    EXPECT_EQ(streamingAsOffline.exitCode, 1);
    EXPECT_EQ(streamingAsOffline.err, "larkspin: " + streamingFolder() +
                                          " holds a streaming model, which only live dictation uses; choose an offline model\n");
}

TEST(WorkerModes, FramesOnStandardInputAndOutput) {
    auto run = [](std::vector<std::string> args, const std::string& input, const std::string& model) {
        base::ChildOptions options;
        options.environment = testing_support::ScratchHome().environment();
        options.environment["VESK_SPEECH_MODEL"] = modelEnvironment(model);
        std::vector<std::string> argv{testing_support::programPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return base::runChild(argv, input, options);
    };
    auto le32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto samples = [&](const std::string& name) {
        std::ifstream in(wav(name), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::string out;
        for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
            std::int16_t v;
            std::memcpy(&v, bytes.data() + at, 2);
            float f = static_cast<float>(v) / 32768.0f;
            out.append(reinterpret_cast<const char*>(&f), 4);
        }
        return out;
    };
    auto pin = samples("pin16k.wav");
    auto frame = le32(static_cast<std::uint32_t>(pin.size() / 4)) + pin;

    // The speech worker: an empty request, a real one, then an oversized count ends it.
    auto offline = run({"--speech-worker"}, le32(0) + frame + le32(9'680'001), transducerFolder());
    EXPECT_EQ(offline.exit.code, 0);
    EXPECT_EQ(offline.out, le32(0) + le32(20) + "four seven zero nine");

    // The streaming worker: each reply is the text so far; the finish request gives all of
    // it and ends the worker; a count above its limit ends it without a reply.
    auto streaming = run({"--stream-worker", streamingFolder()}, frame + le32(0), "");
    EXPECT_EQ(streaming.exit.code, 0);
    ASSERT_GE(streaming.out.size(), 8u);
    EXPECT_TRUE(streaming.out.ends_with("four seven zero nine")) << streaming.out.substr(8);
    auto refused = run({"--stream-worker", streamingFolder()}, le32(9'616'001), "");
    EXPECT_EQ(refused.exit.code, 0);
    EXPECT_EQ(refused.out, "");
}
