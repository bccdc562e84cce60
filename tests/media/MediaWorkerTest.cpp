// Jobs through the media worker: what goes over its pipes, the real worker on a real image,
// and workers that crash or are stopped half-way.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/Paths.h"
#include "media/MediaWorker.h"

namespace fs = std::filesystem;
using media::EngineError;
using media::JobOptions;
using media::JobResult;

namespace {

struct Worker : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("media-worker-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // A stand-in worker: a shell script with `body` after reading its job.
    std::string standIn(const std::string& body) {
        auto path = dir / "worker.sh";
        // `cat` reads the job to its end before the body runs, so the sender can finish writing
        // and close the pipe. What the body prints to standard output then reaches the caller as
        // the worker's reports. A second call in the same test would replace the first script.
        std::ofstream(path) << "#!/bin/sh\ncat >/dev/null\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
};

TEST(MediaWorkerFields, JobsAndOutcomesCrossWhole) {
    JobOptions options{.tab = media::StudioTab::convert,
                       .imageFormat = media::ImageFormat::heic,
                       .quality = 0.37,
                       .maxDimension = 1280,
                       .stripMetadata = false,
                       .preset = media::ConvertPreset::webm};
    // These names hold spaces, a line break, a leading dash and characters beyond ASCII, so a
    // format split at lines or blanks would not bring them back whole.
    for (fs::path name : {"/tmp/a b.jpg", "/tmp/line\nbreak.png", "/tmp/-y.mov", "/tmp/ünï 😀.heic"}) {
        auto job = media::decodeJob(media::encodeJob(name, options));
        ASSERT_TRUE(job) << name;
        EXPECT_EQ(job->first, name);
        EXPECT_EQ(job->second.tab, options.tab);
        EXPECT_EQ(job->second.imageFormat, options.imageFormat);
        EXPECT_EQ(job->second.quality, options.quality);
        EXPECT_EQ(job->second.maxDimension, options.maxDimension);
        EXPECT_EQ(job->second.stripMetadata, options.stripMetadata);
        EXPECT_EQ(job->second.preset, options.preset);
    }
    // A missing limit has to come back as missing, not as a number such as 0.
    options.maxDimension.reset();
    EXPECT_EQ(media::decodeJob(media::encodeJob("/x.png", options))->second.maxDimension, std::nullopt);

    media::JobOutcome outcomes[] = {JobResult{"/a/b c.png", "/a/b c-optimized.jpg", 1000, 250},
                                    EngineError{EngineError::Kind::exportFailed, "moov atom not found"},
                                    EngineError{EngineError::Kind::noForegroundSubject, {}}};
    for (auto& outcome : outcomes) {
        auto bytes = media::encodeOutcome(outcome);
        EXPECT_EQ(media::decodeOutcome(bytes), outcome);
        // A worker that ended mid-answer answered nothing.
        EXPECT_EQ(media::decodeOutcome(bytes.substr(0, bytes.size() - 1)), std::nullopt);
    }
    EXPECT_EQ(media::decodeOutcome(""), std::nullopt);
    // The length of 10 is given because the text contains zero bytes: six for the first part and
    // four for the second. The fields are complete, yet an error numbered 99 is refused instead of
    // being turned into an unknown kind.
    EXPECT_EQ(media::decodeOutcome(std::string("error\0" "99\0\0", 10)), std::nullopt);
}

TEST_F(Worker, TheMediaExecutableOptimizesAnImageBesideItsOriginal) {
    vips_init("tests");
    VipsImage* noise = nullptr;
    // Noise saved at quality 100 makes a large JPEG, so a smaller picture at quality 0.5 is sure
    // to take fewer bytes, as checked below.
    vips_gaussnoise(&noise, 320, 200, nullptr);
    // The leading dash checks that the worker does not take the file's name for an option.
    auto source = dir / "-photo one.jpg";
    ASSERT_EQ(vips_image_write_to_file(noise, source.c_str(), "Q", 100, nullptr), 0);
    g_object_unref(noise);

    media::MediaWorkers workers(LARKSPIN_MEDIA_EXECUTABLE);
    auto outcome = workers.run(source, {.quality = 0.5, .maxDimension = 100});
    auto* result = std::get_if<JobResult>(&outcome);
    ASSERT_TRUE(result) << std::get<EngineError>(outcome).message();
    EXPECT_EQ(result->output, dir / "-photo one-optimized.jpg");
    EXPECT_EQ(result->outputBytes, fs::file_size(result->output));
    EXPECT_LT(result->outputBytes, result->originalBytes);

    // Not an image: the engine's own answer comes back.
    std::ofstream(dir / "notes.jpg") << "plain text";
    EXPECT_EQ(workers.run(dir / "notes.jpg", {}), media::JobOutcome(EngineError{EngineError::Kind::unreadableImage, {}}));
}

TEST_F(Worker, AWorkerThatCrashesFailsItsJobAndLeavesNoHalfFile) {
    // The script reports the files it is about to use as pairs of a word and a path, each ended by
    // a zero byte, and then kills itself. The caller has to clean up from those reports, as the
    // worker no longer can.
    auto placeholder = dir / "clip-converted.mp4", temporary = dir / ".clip-converted.mp4.part";
    auto full = dir / "kept.mp4";
    // This file is reported as reserved as well but has content, while the placeholder is empty.
    // That difference decides which of the two is deleted.
    std::ofstream(full) << "finished earlier";
    media::MediaWorkers workers(standIn("printf 'reserved\\0%s\\0temporary\\0%s\\0reserved\\0%s\\0' '" +
                                        placeholder.string() + "' '" + temporary.string() + "' '" + full.string() +
                                        "'\n: > '" + placeholder.string() + "'\necho half > '" + temporary.string() +
                                        "'\nkill -SEGV $$"));
    // The error after a crash depends on the kind of job: a conversion reports an unsupported
    // format, while the default options used below report an unreadable image.
    JobOptions convert{.tab = media::StudioTab::convert};
    EXPECT_EQ(workers.run(dir / "clip.mov", convert),
              media::JobOutcome(EngineError{EngineError::Kind::unsupportedMediaFormat, {}}));
    EXPECT_FALSE(fs::exists(placeholder));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(full));  // a reservation already filled is no half file

    // A worker program that cannot be started gives an ordinary error outcome too, not an
    // exception.
    EXPECT_EQ(media::MediaWorkers((dir / "missing").string()).run(dir / "a.png", {}),
              media::JobOutcome(EngineError{EngineError::Kind::unreadableImage, {}}));
}

TEST_F(Worker, StoppingEndsTheWorkerAndWhatItStartedAndEveryLaterJob) {
    // The script leaves its temporary file in place, starts a long sleep in the background,
    // records the sleep's process id and waits. Killing the shell alone would leave that sleep
    // running.
    auto temporary = dir / ".out.part", started = dir / "started";
    // The worker's own child (a converter) is in its process group and goes with it.
    media::MediaWorkers workers(standIn("printf 'temporary\\0%s\\0' '" + temporary.string() + "'\necho x > '" +
                                        temporary.string() + "'\nsleep 600 &\necho $! > '" + started.string() +
                                        "'\nwait"));
    media::JobOutcome outcome;
    // run blocks until the job ends, so it needs a thread of its own while this one calls stop.
    // `outcome` is read only after the join.
    std::thread job([&] { outcome = workers.run(dir / "a.png", {}); });
    auto running = [&] {
        std::error_code ec;
        auto size = fs::file_size(started, ec);
        // The shell creates the file before echo fills it, so its existence is not enough. A size
        // above zero shows that writing has begun and the child was started.
        return !ec && size > 0;
    };
    // Waits up to 2000 × 5 ms, about ten seconds, so a slow machine passes and a broken script
    // does not hang the test.
    for (int i = 0; i < 2000 && !running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    workers.stop();
    job.join();
    EXPECT_TRUE(std::holds_alternative<EngineError>(outcome));
    EXPECT_FALSE(fs::exists(temporary));
    std::string pid;
    std::ifstream(started) >> pid;
    ASSERT_FALSE(pid.empty());
    // Reaped by nobody but gone from the group: no process of that id is still sleeping.
    std::string state;
    // The third field of the stat file is the process state, as in `123 (sleep) S`, so two fields
    // are skipped. An ended process may remain as a zombie, Z, until it is reaped, and that counts
    // as gone. The state is cleared on each pass because a failed read would leave the previous
    // value.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string skip;
        state.clear();
        if (stat >> skip >> skip >> state; state.empty() || state == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << state;
    // Stopping is lasting: a job given to the same object afterwards gets an error at once instead
    // of a new worker that would sleep for ten minutes.
    EXPECT_EQ(workers.run(dir / "b.png", {}), media::JobOutcome(EngineError{EngineError::Kind::unreadableImage, {}}));
}

}  // namespace
