// File jobs against a stand-in worker (a shell script answering by file name), on the
// manual clock: results in order, each failure's sentence, cancel with SIGTERM then SIGKILL.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "base/Base64.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "support/BlackBox.h"
#include "voice/FileJobs.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// $2 is the file; the worker notes its arguments and model in the log.
const char* kWorker = R"sh(#!/bin/sh
log="$(dirname "$2")/log"
echo "args $*" >> "$log"
echo "model $VESK_SPEECH_MODEL" >> "$log"
case "$(basename "$2")" in
  good*) echo '[{"start":0,"end":1,"text":" hello "},{"start":1,"end":2,"text":"drop"},{"start":2,"end":3,"text":"world"}]' ;;
  loud*) head -c 300000 /dev/zero | tr '\0' e >&2; echo '[{"start":0,"end":1,"text":"loud"}]' ;;
  long*) echo 'worker thread started' >&2; echo 'Media transcription failed (speakerLength)' >&2; exit 1 ;;
  empty*) echo '[]' ;;
  junk*) echo 'not cues' ;;
  crash*) kill -9 $$ ;;
  hang*) trap 'echo term >> "$log"' TERM; echo ready >> "$log"; while :; do :; done ;;
esac
)sh";

struct JobsFixture : ::testing::Test {
    fs::path folder = base::makePrivateTempDirectory("brisklet-file-jobs");
    base::ManualScheduler scheduler;
    base::SerialQueue queue{"larkspin.files"};
    std::vector<voice::Entry> stored;
    std::unique_ptr<voice::FileJobs> jobs;

    JobsFixture() {
        std::ofstream(folder / "worker") << kWorker;
        fs::permissions(folder / "worker", fs::perms::owner_all);
        jobs = std::make_unique<voice::FileJobs>(voice::FileJobs::Needs{
            scheduler, queue, (folder / "worker").string(), [this](const voice::Entry& e) { stored.push_back(e); }});
    }
    ~JobsFixture() override {
        jobs.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path file(const std::string& name) { return folder / name; }
    voice::FileJobSnapshot snapshot() {
        voice::FileJobSnapshot s;
        s.modelJson = R"({"id":"digits"})";
        s.rewrite = [](const std::string& text) { return text == "drop" ? std::string(" \n") : text; };
        return s;
    }
    void runToEnd() {
        for (int i = 0; i < 1000 && jobs->busy(); ++i) {
            queue.drain();
            scheduler.runPending();
        }
        ASSERT_FALSE(jobs->busy());
    }
    std::string log() {
        std::ifstream in(folder / "log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits for the worker to write `text` (it runs on its own; no timer of ours is involved).
    bool logShows(const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST(MediaFailure, SentenceFromTheWorkersOwnLine) {
    struct Case {
        const char* err;
        const char* sentence;
    } cases[] = {
        {"Media transcription failed (speakerLength)\n", "Speaker labeling is limited to one hour per file (talk.m4a)."},
        {"Media transcription failed (noAudio)\n", "No audio track found in talk.m4a."},
        {"Media transcription failed (speakerModel)\n", "Speaker labeling models could not be loaded for talk.m4a."},
        {"Media transcription failed (recognition)\n", "Speech model failed while transcribing talk.m4a."},
        {"onnxruntime thread pool started\nMedia transcription failed (read)\n",
         "Could not decode audio samples from talk.m4a."},
        {"onnxruntime thread pool started\n", "Could not transcribe talk.m4a. Check the audio track and model files."},
        {"recognition noAudio\n", "Could not transcribe talk.m4a. Check the audio track and model files."},
        {"", "Could not transcribe talk.m4a. Check the audio track and model files."},
    };
    for (const auto& c : cases) EXPECT_EQ(voice::mediaFailureMessage(c.err, "talk.m4a"), c.sentence) << c.err;
}

TEST_F(JobsFixture, ThreeFilesTheSecondFailing) {
    auto s = snapshot();
    s.speakerArguments = {"/models/seg.onnx", ""};
    jobs->transcribe({file("good one.wav"), file("long.m4a"), file("loud.mp3")}, s);
    EXPECT_TRUE(jobs->busy());
    EXPECT_EQ(jobs->status(), "1 of 3   good one.wav");
    // A second list while one runs is dropped, not queued.
    jobs->transcribe({file("empty.wav")}, snapshot());
    runToEnd();
    ASSERT_EQ(jobs->files().size(), 2u);
    EXPECT_EQ(jobs->files()[0].title, "loud");
    EXPECT_EQ(jobs->files()[1].title, "good one");
    EXPECT_EQ(jobs->files()[1].cues,
              (std::vector<speech::Cue>{{0, 1, "hello", std::nullopt}, {2, 3, "world", std::nullopt}}));
    EXPECT_TRUE(voice::isEntryId(jobs->files()[0].id));
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(jobs->problem(), "Speaker labeling is limited to one hour per file (long.m4a).");
    EXPECT_EQ(jobs->status(), "");
    EXPECT_EQ(log().find("empty.wav"), std::string::npos);
    EXPECT_NE(log().find("args --media-json " + file("long.m4a").string() + " /models/seg.onnx "), std::string::npos);
    EXPECT_NE(log().find("model " + base::encodeBase64(std::vector<std::uint8_t>{'{', '"', 'i', 'd', '"', ':', '"', 'd',
                                                                                 'i', 'g', 'i', 't', 's', '"', '}'})),
              std::string::npos);
}

TEST_F(JobsFixture, EachFailureHasItsSentence) {
    struct Case {
        const char* name;
        const char* problem;
    } cases[] = {
        {"empty.wav", "No speech detected in empty.wav."},
        {"junk.wav", "Could not transcribe junk.wav. Check the audio track and model files."},
        {"crash.wav", "Could not transcribe crash.wav. Check the audio track and model files."},
    };
    for (const auto& c : cases) {
        jobs->transcribe({file(c.name)}, snapshot());
        runToEnd();
        EXPECT_EQ(jobs->problem(), c.problem);
    }
    EXPECT_TRUE(jobs->files().empty());
    // An empty list leaves the last sentence.
    jobs->transcribe({}, snapshot());
    EXPECT_FALSE(jobs->busy());
    EXPECT_EQ(jobs->problem(), cases[2].problem);
}

TEST_F(JobsFixture, CancelDuringTheFirstFileTermsThenKillsThatWorker) {
    jobs->transcribe({file("hang.wav"), file("good.wav"), file("good2.wav")}, snapshot());
    ASSERT_TRUE(logShows("ready"));
    jobs->cancel();
    ASSERT_TRUE(logShows("term"));  // SIGTERM came, and the worker ignores it
    EXPECT_TRUE(jobs->busy());
    scheduler.advance(voice::kWorkerKillGrace);
    runToEnd();
    EXPECT_TRUE(jobs->files().empty());
    EXPECT_EQ(jobs->problem(), "");
    EXPECT_EQ(jobs->status(), "");
    EXPECT_EQ(log().find("good.wav"), std::string::npos);
}

TEST_F(JobsFixture, NoExecutableStartsNothing) {
    voice::FileJobs none({scheduler, queue, "", nullptr});
    none.transcribe({file("good.wav")}, snapshot());
    EXPECT_FALSE(none.busy());
}

}  // namespace

// The program's own worker on files too short for any model, a header that promises more
// than is there, and a pipe: no speech, no speech, the general sentence, each at once.
TEST_F(JobsFixture, TheSpeechWorkerOnTinyAudioAndAPipe) {
    if (!fs::exists(testing_support::programPath())) GTEST_SKIP() << "the program is not built";
    voice::FileJobs real(voice::FileJobs::Needs{scheduler, queue, testing_support::programPath(),
                                                [this](const voice::Entry& e) { stored.push_back(e); }});
    auto wavOf = [](std::uint32_t samples, std::uint32_t announced) {
        auto le = [](std::uint32_t v, int bytes) { return std::string(reinterpret_cast<const char*>(&v), bytes); };
        return "RIFF" + le(36 + 2 * announced, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4) +
               le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(2 * announced, 4) + std::string(2 * samples, '\x10');
    };
    std::ofstream(file("short.wav"), std::ios::binary) << wavOf(10, 10);
    std::ofstream(file("lying.wav"), std::ios::binary) << wavOf(10, 16000);
    ASSERT_EQ(::mkfifo(file("pipe.wav").c_str(), 0600), 0);
    auto s = snapshot();
    s.modelJson = R"({"folder":")" + testing_support::fixturePath("speech/digits-transducer") +
                  R"(","language":"","translate":false})";
    struct Case {
        const char* name;
        std::string problem;
    };
    for (auto& c : std::vector<Case>{{"short.wav", "No speech detected in short.wav."},
                                     {"lying.wav", "No speech detected in lying.wav."},
                                     {"pipe.wav", "Could not transcribe pipe.wav. Check the audio track and model files."}}) {
        real.transcribe({file(c.name)}, s);
        for (int i = 0; i < 6000 && real.busy(); ++i) {
            queue.drain();
            scheduler.runPending();
            if (real.busy()) std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(real.busy()) << c.name;
        EXPECT_EQ(real.problem(), c.problem) << c.name;
    }
    EXPECT_TRUE(stored.empty());
}
