// Audio too short for any model, WAV headers that promise more than is there, named pipes
// and broken model files, through every speech mode: each ends with its status and its
// message, never by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <future>

#include "SpeechFixture.h"
#include "base/FdIO.h"
#include "speech/SpeechClient.h"

using namespace speech_test;
using testing_support::runProgram;

namespace {
// Builds damaged inputs byte by byte, runs the program on them as a child process and compares
// exit code, output and error text, so a crash there becomes a failed expectation and not the end
// of the test run. The WAV helper takes the announced length apart from the real one, and the
// model helper swaps a single file in a copy of a working folder, which leaves one known cause for
// each failure. The middle test instead keeps one worker alive over several requests, first with
// raw frames and then through SpeechClient, where an unchanged pid proves that it survived.
std::string le16(std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// A 16 kHz mono 16-bit WAV holding `samples` samples whose header announces `announced`.
std::string wavOf(std::size_t samples, std::size_t announced) {
    std::string data;
    // The subtraction wraps in unsigned arithmetic and the cast keeps the low 16 bits, which read
    // back as the signed sample: i = 0 gives 64536, that is -1000, and i = 1 gives -963.
    for (std::size_t i = 0; i < samples; ++i) data += le16(static_cast<std::uint16_t>((i * 37) % 2000 - 1000));
    // Kept in 32 bits like the header field: 0x7FFFFFF8 samples give 0xFFFFFFF0 bytes, and adding
    // 36 for the RIFF size then wraps to 20.
    auto bytes = static_cast<std::uint32_t>(2 * announced);
    // The 36 counts what follows the RIFF size field before the samples: 4 bytes of "WAVE", 24 of
    // the format chunk and 8 of the data chunk's header.
    return "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) +
           le16(16) + "data" + le32(bytes) + data;
}

// A copy of `folder` with `file` replaced by `bytes`.
std::string brokenCopy(const Scratch& scratch, const std::string& folder, const std::string& name,
                       const std::string& file, const std::string& bytes) {
    fs::path copy = scratch.path / name;
    fs::create_directories(copy);
    // copy_file throws when the target exists, so each name may be used only once per scratch
    // folder.
    for (auto& e : fs::directory_iterator(folder)) fs::copy_file(e.path(), copy / e.path().filename());
    // The copy can inherit read-only permissions from the installed model, and writeFile could not
    // then replace it. This call also throws if the folder has no such file, so a misspelt name
    // cannot pass as a broken model.
    fs::permissions(copy / file, fs::perms::owner_read | fs::perms::owner_write);
    writeFile(copy / file, bytes);
    return copy.string();
}

// A linear congruential generator: the same seed gives the same bytes in each run, so a failure
// can be repeated. The byte comes from bit 16 upwards because the lowest bits of such a generator
// repeat after a few steps.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (auto& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}
}  // namespace

TEST(HostileAudio, ShortLyingAndPipedFilesThroughEveryMode) {
    Scratch scratch;
    // Nothing opens this pipe for writing, so a plain blocking open for reading would never
    // return.
    ASSERT_EQ(::mkfifo((scratch / "pipe.wav").c_str(), 0600), 0);
    struct Input {
        const char* name;
        std::string path;
        bool readable;  // by the WAV reader of --transcribe
    };
    std::vector<Input> inputs;
    for (std::size_t n : {1, 10, 50}) {
        std::string path = scratch / ("short" + std::to_string(n) + ".wav");
        writeFile(path, wavOf(n, n));
        inputs.push_back({"short", path, true});
    }
    // The header promises 32000 bytes, one second of sound, and 20 are there. The media modes
    // accept such a file as silence while --transcribe refuses it.
    writeFile(scratch / "lying.wav", wavOf(10, 16000));
    inputs.push_back({"header longer than its data", scratch / "lying.wav", false});
    // A data size with its top bit set reads as negative to the runtime's reader.
    writeFile(scratch / "huge.wav", wavOf(100, 0x7FFFFFF8));
    inputs.push_back({"header announcing 4 GiB", scratch / "huge.wav", false});
    inputs.push_back({"named pipe", scratch / "pipe.wav", false});

    auto model = withModel(transducerFolder());
    for (auto& in : inputs) {
        // The label picks the branch, so it must stay equal to the one given to the pipe above.
        const bool pipe = std::string(in.name) == "named pipe";
        // Too short for the model is no speech; a pipe is refused at once.
        for (const char* mode : {"--media", "--media-json"}) {
            auto run = runProgram({mode, in.path}, "", model, std::chrono::seconds(20));
            SCOPED_TRACE(std::string(in.name) + " " + in.path + " " + mode + ": " + run.err);
            if (pipe) {
                EXPECT_EQ(run.exitCode, 1);
                EXPECT_EQ(run.err, "Media transcription failed (cannot open " + in.path + ": not a regular file)\n");
                EXPECT_EQ(run.out, "");
            } else {
                EXPECT_EQ(run.exitCode, 0);
                // Empty text still ends its line, while the JSON form is an empty list with no
                // newline.
                EXPECT_EQ(run.out, std::string(mode) == "--media" ? "\n" : "[]");
            }
        }
        auto run = runProgram({"--transcribe", in.path}, "", model, std::chrono::seconds(20));
        SCOPED_TRACE(std::string(in.name) + " " + in.path + " --transcribe: " + run.err);
        if (in.readable) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, "\n");
            // Searched for, not compared whole, because this mode also writes timings to its error
            // output.
            EXPECT_NE(run.err.find(", same text\n"), std::string::npos);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("larkspin: cannot read " + in.path + " as 16 kHz mono wav\n"), std::string::npos);
        }
    }
}

TEST(HostileAudio, AShortRequestIsNoSpeechAndTheWorkerStays) {
    // The worker's frames: each short request is answered with no text, then a real one.
    std::string input;
    // A frame is a sample count followed by that many 4-byte floats, so n = 10 makes 4 + 40 bytes.
    for (std::uint32_t n : {1u, 10u, 50u, 79u}) input += le32(n) + std::string(4 * n, '\0');
    auto pin = speech::Speech::readWave(wav("pin16k.wav"))->samples;
    input += le32(static_cast<std::uint32_t>(pin.size())) +
             std::string(reinterpret_cast<const char*>(pin.data()), 4 * pin.size());
    base::ChildOptions options;
    options.environment = testing_support::ScratchHome().environment();
    options.environment["VESK_SPEECH_MODEL"] = modelEnvironment(transducerFolder());
    auto worker = base::runChild({testing_support::programPath(), "--speech-worker"}, input, options);
    EXPECT_EQ(worker.exit.signal, 0);
    EXPECT_EQ(worker.exit.code, 0);
    // Replies use the same shape with a byte count: four empty ones, then 20 for the 20 characters
    // of the text.
    EXPECT_EQ(worker.out, le32(0) + le32(0) + le32(0) + le32(0) + le32(20) + "four seven zero nine");

    // Through the client, as dictation asks: the same worker answers every one.
    speech::SpeechClient client({testing_support::programPath(),
                                 [] { return speech::LocalModel{transducerFolder(), "", false}; }, {}});
    // Makes the callback interface blocking: get waits until the callback has delivered its value.
    auto ask = [&](std::vector<float> samples) {
        std::promise<std::optional<std::string>> done;
        client.transcribe(std::move(samples), nullptr, [&](auto text) { done.set_value(text); });
        return done.get_future().get();
    };
    EXPECT_EQ(ask(pin), "four seven zero nine");
    // Read only after the first answer, when a worker has certainly been started.
    auto first = client.workerPid();
    for (std::size_t n : {1, 10, 50}) {
        // An empty string is an answer; a missing value would not compare equal to it.
        EXPECT_EQ(ask(std::vector<float>(n, 0.25f)), "") << n;
        EXPECT_EQ(client.workerPid(), first) << n;
    }
}

TEST(HostileAudio, BrokenModelFilesGiveStatusOne) {
    Scratch scratch;
    struct Case {
        const char* name;
        std::string offline, streaming;  // the broken copies
    };
    std::vector<Case> cases{
        {"encoder of random bytes",
         brokenCopy(scratch, transducerFolder(), "enc", "encoder.onnx", randomBytes(4096, 1)),
         brokenCopy(scratch, streamingFolder(), "senc", "encoder.onnx", randomBytes(4096, 2))},
        {"tokens of random bytes",
         brokenCopy(scratch, transducerFolder(), "tok", "tokens.txt", randomBytes(3000, 3)),
         brokenCopy(scratch, streamingFolder(), "stok", "tokens.txt", randomBytes(3000, 4))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a good model, empty input ends this worker with 0, so the 1 comes from loading.
        auto worker = runProgram({"--speech-worker"}, "", withModel(c.offline));
        EXPECT_EQ(worker.exitCode, 1) << worker.err;
        EXPECT_EQ(worker.err, "larkspin: the speech model failed to load\n");

        auto stream = runProgram({"--stream-worker", c.streaming});
        EXPECT_EQ(stream.exitCode, 1) << stream.err;
        // Either refusal will do: a junk encoder may no longer be recognizable as a streaming one,
        // while junk tokens leave the encoder intact.
        EXPECT_TRUE(stream.err == "larkspin: the streaming model in " + c.streaming + " failed to load\n" ||
                    stream.err == "larkspin: " + c.streaming + " holds no streaming model; live dictation needs one\n")
            << stream.err;

        auto transcribe = runProgram({"--transcribe", wav("words16k.wav")}, "", withModel(c.offline));
        EXPECT_EQ(transcribe.exitCode, 1);
        EXPECT_EQ(transcribe.err, "larkspin: model failed to load\n");

        auto media = runProgram({"--media-json", wav("words16k.wav")}, "", withModel(c.offline));
        EXPECT_EQ(media.exitCode, 1);
        EXPECT_EQ(media.err, "Media transcription failed (recognition)\n");
        EXPECT_EQ(media.out, "");
    }
}
