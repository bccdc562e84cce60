// The media studio's engine against Debian's own tools on the same input in the same run: each
// of our jobs runs as the program runs it (one media worker process per job), each peer as its
// command. A 24-megapixel photo to JPEG at Q 82 and 2560 px (vipsthumbnail for the time, cjpeg
// of the same pixels for the size), to PNG (optipng -o2), to HEIC (heif-enc -q 82); a 20 s 4K
// clip to the 1080p MPEG-4 preset and a minute of sound to M4A (ffmpeg with the same
// arguments); the background cut on its own. Then 100 photos through the studio window under
// X11: the longest stretch the main thread's scheduler went without a turn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BenchProgram.h"
#include "base/ChildProcess.h"
#include "base/Defaults.h"
#include "base/Paths.h"
#include "media/MediaEngine.h"
#include "media/MediaRuntime.h"
#include "media/MediaWorker.h"
#include "media/ui/StudioView.h"
#include "platform/linux/QtMainScheduler.h"
#include "settings/SettingsRuntime.h"
#include "support/QtTestApp.h"

namespace {

namespace fs = std::filesystem;
using MediaClock = std::chrono::steady_clock;

double secondsSince(MediaClock::time_point start) {
    return std::chrono::duration<double>(MediaClock::now() - start).count();
}

// Runs a command to its end; false when it could not start or failed.
// Runs a tool to its end; on a failure `why` says how it ended and what it printed.
bool runTool(const std::vector<std::string>& argv, std::string* why = nullptr) {
    base::ChildOptions how;
    how.pipeStdin = false;
    how.pipeStdout = false;
    how.nullStdout = true;
    std::string error;
    auto child = base::ChildProcess::start(argv, how, &error);
    if (!child) {
        if (why) *why = argv[0] + " could not start: " + error;
        return false;
    }
    std::string err;
    auto exit = child->collect(nullptr, &err, std::chrono::minutes(10));
    if (!exit.succeeded() && why) {
        if (err.size() > 300) err = err.substr(err.size() - 300);
        *why = argv[0] + (exit.timedOut ? std::string(" did not finish in 10 minutes")
                          : exit.signal ? " was ended by signal " + std::to_string(exit.signal)
                                        : " exited with " + std::to_string(exit.code)) +
               ": " + (err.empty() ? "it printed nothing" : err);
    }
    return exit.succeeded();
}

bool haveTool(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"})
        if (fs::exists(std::string(dir) + name)) return true;
    return false;
}

// The inputs, made once per run with ffmpeg in a private folder.
struct MediaInputs {
    fs::path folder = base::makePrivateTempDirectory("brisklet-media-bench");
    fs::path photo = folder / "photo.jpg";          // 6000×4000, a test pattern with sensor-like grain
    fs::path pixels2560 = folder / "pixels.ppm";    // the photo at 2560 px, for cjpeg
    fs::path png2560 = folder / "pixels.png";       // the same, quickly compressed, for optipng and heif-enc
    fs::path discs = folder / "discs.jpg";          // 4000×3000, two discs on a gradient
    fs::path clip = folder / "clip.mp4";            // 20 s of 3840×2160 at 30 fps with a tone
    fs::path sound = folder / "sound.wav";          // 60 s of stereo tones
    bool imagesMade = false, clipMade = false;
    ~MediaInputs() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    static MediaInputs& get() {
        static MediaInputs inputs;
        return inputs;
    }
    bool images() {
        if (imagesMade) return true;
        imagesMade =
            runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc2=s=6000x4000:d=1,noise=alls=14:allf=t", "-frames:v", "1", "-q:v", "2", photo.string()}) &&
            runTool({"vipsthumbnail", photo.string(), "--size", "2560", "-o", pixels2560.string()}) &&
            runTool({"vipsthumbnail", photo.string(), "--size", "2560", "-o", png2560.string() + "[compression=1]"}) &&
            runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "color=s=4000x3000:d=1,format=rgb24,geq="
                     "r='if(lt(hypot(X-1100,Y-1500),650)+lt(hypot(X-2900,Y-1400),550),235,40+X*120/W)':"
                     "g='if(lt(hypot(X-1100,Y-1500),650)+lt(hypot(X-2900,Y-1400),550),60,90+Y*80/H)':"
                     "b='if(lt(hypot(X-1100,Y-1500),650)+lt(hypot(X-2900,Y-1400),550),30,160)'",
                     "-frames:v", "1", "-q:v", "2", discs.string()});
        return imagesMade;
    }
    bool media() {
        if (clipMade) return true;
        clipMade = runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=s=3840x2160:r=30:d=20", "-f", "lavfi", "-i", "sine=f=440:d=20", "-c:v", "libx264",
                            "-preset", "ultrafast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                            clip.string()}) &&
                   runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=f=440:d=60", "-f", "lavfi", "-i", "sine=f=660:d=60", "-filter_complex",
                            "[0:a][1:a]amerge=inputs=2", "-c:a", "pcm_s16le", sound.string()});
        return clipMade;
    }
};

// One job through a media worker, as the studio runs it; the output is removed afterwards.
struct OurRun {
    double seconds = 0;
    std::int64_t bytes = 0;
    std::string error;
};
OurRun runOurs(const fs::path& source, const media::JobOptions& options) {
    media::MediaWorkers workers(LARKSPIN_MEDIA_EXECUTABLE);
    auto start = MediaClock::now();
    auto outcome = workers.run(source, options);
    OurRun run{secondsSince(start), 0, {}};
    if (auto* result = std::get_if<media::JobResult>(&outcome)) {
        run.bytes = result->outputBytes;
        std::error_code ec;
        fs::remove(result->output, ec);
    } else {
        run.error = std::get<media::EngineError>(outcome).message();
    }
    return run;
}

// A peer command, timed; its output file is measured and removed.
struct PeerRun {
    double seconds = 0;
    std::int64_t bytes = 0;
    bool ok = false;
    std::string error;  // why it is not ok
};
PeerRun runPeer(const std::vector<std::string>& argv, const fs::path& output) {
    std::error_code ec;
    fs::remove(output, ec);
    auto start = MediaClock::now();
    std::string why;
    bool ok = runTool(argv, &why);
    PeerRun run{secondsSince(start), media::fileSize(output), ok && media::fileSize(output) > 0, why};
    if (ok && !run.ok) run.error = argv[0] + " wrote no output file";
    fs::remove(output, ec);
    return run;
}

media::JobOptions imageJob(media::ImageFormat format) {
    media::JobOptions options;
    options.tab = media::StudioTab::optimize;
    options.imageFormat = format;
    options.quality = 0.82;
    options.maxDimension = 2560;
    options.stripMetadata = false;
    return options;
}

bool needTools(benchmark::State& state, std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (!haveTool(tool)) {
            state.SkipWithError((std::string(tool) + " is not installed (scripts/setup installs it)").c_str());
            return false;
        }
    if (!MediaInputs::get().images()) {
        state.SkipWithError("could not make the test photo with ffmpeg and vipsthumbnail");
        return false;
    }
    return true;
}

// Sets the figures: seconds and bytes of both, and the two ratios (ours ÷ theirs).
void report(benchmark::State& state, const std::vector<OurRun>& ours, const std::vector<PeerRun>& theirs) {
    std::vector<double> a, b;
    for (auto& r : ours) a.push_back(r.seconds);
    for (auto& r : theirs) b.push_back(r.seconds);
    double ourTime = bench_support::median(a), theirTime = bench_support::median(b);
    state.counters["ours_ms"] = ourTime * 1000;
    state.counters["peer_ms"] = theirTime * 1000;
    state.counters["time_ratio"] = theirTime > 0 ? ourTime / theirTime : 0;
    if (!ours.empty() && !theirs.empty()) {
        state.counters["ours_bytes"] = double(ours.back().bytes);
        state.counters["peer_bytes"] = double(theirs.back().bytes);
        state.counters["size_ratio"] = theirs.back().bytes > 0 ? double(ours.back().bytes) / theirs.back().bytes : 0;
    }
}

bool failedRun(benchmark::State& state, const OurRun& ours, const PeerRun& theirs) {
    if (!ours.error.empty()) {
        state.SkipWithError(("our job failed: " + ours.error).c_str());
        return true;
    }
    if (!theirs.ok) {
        state.SkipWithError(("the peer failed: " + theirs.error).c_str());
        return true;
    }
    return false;
}

// JPEG at Q 82, 2560 px: our time against vipsthumbnail's on the same file; our size against
// cjpeg's of the same pixels (cjpeg's run is not timed: it starts from decoded pixels).
void BM_MediaJpegAgainstVipsthumbnailAndCjpeg(benchmark::State& state) {
    if (!needTools(state, {"vipsthumbnail", "cjpeg"})) return;
    auto& in = MediaInputs::get();
    auto out = in.folder / "peer.jpg";
    std::vector<OurRun> ours;
    std::vector<PeerRun> theirs;
    for (auto _ : state) {
        ours.push_back(runOurs(in.photo, imageJob(media::ImageFormat::jpeg)));
        theirs.push_back(runPeer({"vipsthumbnail", in.photo.string(), "--size", "2560", "-o", out.string() + "[Q=82]"}, out));
        if (failedRun(state, ours.back(), theirs.back())) return;
    }
    report(state, ours, theirs);
    auto cjpeg = runPeer({"cjpeg", "-quality", "82", "-outfile", out.string(), in.pixels2560.string()}, out);
    if (!cjpeg.ok) {
        state.SkipWithError(("the peer failed: " + cjpeg.error).c_str());
        return;
    }
    state.counters["cjpeg_bytes"] = double(cjpeg.bytes);
    state.counters["cjpeg_size_ratio"] = cjpeg.bytes > 0 ? double(ours.back().bytes) / cjpeg.bytes : 0;
}
BENCHMARK(BM_MediaJpegAgainstVipsthumbnailAndCjpeg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// PNG at 2560 px from the photo against `optipng -o2` of the same pixels as a PNG.
void BM_MediaPngAgainstOptipng(benchmark::State& state) {
    if (!needTools(state, {"optipng"})) return;
    auto& in = MediaInputs::get();
    auto out = in.folder / "peer-optipng.png";
    std::vector<OurRun> ours;
    std::vector<PeerRun> theirs;
    for (auto _ : state) {
        ours.push_back(runOurs(in.photo, imageJob(media::ImageFormat::png)));
        theirs.push_back(runPeer({"optipng", "-quiet", "-o2", "-out", out.string(), in.png2560.string()}, out));
        if (failedRun(state, ours.back(), theirs.back())) return;
    }
    report(state, ours, theirs);
}
BENCHMARK(BM_MediaPngAgainstOptipng)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// HEIC at 0.82 and 2560 px from the photo against `heif-enc -q 82` of the same pixels.
void BM_MediaHeicAgainstHeifEnc(benchmark::State& state) {
    if (!needTools(state, {"heif-enc"})) return;
    auto& in = MediaInputs::get();
    auto out = in.folder / "peer.heic";
    std::vector<OurRun> ours;
    std::vector<PeerRun> theirs;
    for (auto _ : state) {
        ours.push_back(runOurs(in.photo, imageJob(media::ImageFormat::heic)));
        theirs.push_back(runPeer({"heif-enc", "-q", "82", "-o", out.string(), in.png2560.string()}, out));
        if (failedRun(state, ours.back(), theirs.back())) return;
    }
    report(state, ours, theirs);
}
BENCHMARK(BM_MediaHeicAgainstHeifEnc)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The arguments our presets hand ffmpeg, for the peer's run of the same conversion.
std::vector<std::string> ffmpegRun(const fs::path& in, const std::vector<std::string>& preset, const fs::path& out) {
    std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "error",
                                  "-y", "-i", "file:" + in.string()};
    argv.insert(argv.end(), preset.begin(), preset.end());
    argv.push_back("file:" + out.string());
    return argv;
}

void BM_MediaMp41080pAgainstFfmpeg(benchmark::State& state) {
    if (!haveTool("ffmpeg") || !MediaInputs::get().media()) {
        state.SkipWithError("ffmpeg is not installed (scripts/setup installs it)");
        return;
    }
    auto& in = MediaInputs::get();
    auto out = in.folder / "peer.mp4";
    media::JobOptions options;
    options.tab = media::StudioTab::convert;
    options.preset = media::ConvertPreset::mp41080p;
    std::vector<std::string> preset{"-map", "0:v:0", "-map", "0:a:0?", "-vf",
                                    "scale=w='min(1920\\,iw)':h='min(1080\\,ih)':force_original_aspect_ratio=decrease:"
                                    "force_divisible_by=2",
                                    "-c:v", "libx264", "-preset", "medium", "-crf", "21", "-pix_fmt", "yuv420p",
                                    "-c:a", "aac", "-b:a", "160k", "-movflags", "+faststart", "-f", "mp4"};
    std::vector<OurRun> ours;
    std::vector<PeerRun> theirs;
    for (auto _ : state) {
        ours.push_back(runOurs(in.clip, options));
        theirs.push_back(runPeer(ffmpegRun(in.clip, preset, out), out));
        if (failedRun(state, ours.back(), theirs.back())) return;
    }
    report(state, ours, theirs);
}
BENCHMARK(BM_MediaMp41080pAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MediaM4aAgainstFfmpeg(benchmark::State& state) {
    if (!haveTool("ffmpeg") || !MediaInputs::get().media()) {
        state.SkipWithError("ffmpeg is not installed (scripts/setup installs it)");
        return;
    }
    auto& in = MediaInputs::get();
    auto out = in.folder / "peer.m4a";
    media::JobOptions options;
    options.tab = media::StudioTab::convert;
    options.preset = media::ConvertPreset::audioM4A;
    std::vector<std::string> preset{"-map", "0:a:0", "-vn", "-c:a", "aac", "-b:a", "192k",
                                    "-movflags", "+faststart", "-f", "ipod"};
    std::vector<OurRun> ours;
    std::vector<PeerRun> theirs;
    for (auto _ : state) {
        ours.push_back(runOurs(in.sound, options));
        theirs.push_back(runPeer(ffmpegRun(in.sound, preset, out), out));
        if (failedRun(state, ours.back(), theirs.back())) return;
    }
    report(state, ours, theirs);
}
BENCHMARK(BM_MediaM4aAgainstFfmpeg)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The background cut of a 12-megapixel photo (two discs on a gradient), through the worker.
void BM_MediaRemoveBackground12Mp(benchmark::State& state) {
    if (!needTools(state, {})) return;
    auto& in = MediaInputs::get();
    media::JobOptions options;
    options.tab = media::StudioTab::removeBackground;
    std::vector<double> times;
    for (auto _ : state) {
        auto run = runOurs(in.discs, options);
        if (!run.error.empty()) {
            state.SkipWithError(("the cut failed: " + run.error).c_str());
            return;
        }
        times.push_back(run.seconds);
        state.counters["png_bytes"] = double(run.bytes);
    }
    state.counters["ours_ms"] = bench_support::median(times) * 1000;
}
BENCHMARK(BM_MediaRemoveBackground12Mp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time the calling thread has used, in milliseconds.
double mainThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// 100 photos (1600×1200 JPEGs) dropped into the studio window and optimised to JPEG at 1280 px
// with the program's scheduler on Qt's event loop: rows, previews and the run's answers all
// reach the main thread. A 1 ms timer on the scheduler measures the longest gap between two
// of its turns while the run lasts (the goal: no stretch over 16 ms), and the most processor time
// the main thread used between two turns (on a loaded machine a gap can be mostly waiting).
void BM_MediaHundredImagesMainThreadStall(benchmark::State& state) {
    if (!bench_support::haveDisplay(state)) return;
    auto folder = base::makePrivateTempDirectory("brisklet-media-hundred");
    auto first = folder / "photo-000.jpg";
    if (!runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=s=1600x1200:d=1,noise=alls=14:allf=t", "-frames:v", "1", "-q:v", "3", first.string()})) {
        state.SkipWithError("could not make the test photo with ffmpeg");
        return;
    }
    std::vector<fs::path> photos{first};
    for (int i = 1; i < 100; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
        fs::copy_file(first, folder / name, fs::copy_options::overwrite_existing);
        photos.push_back(folder / name);
    }
    testing_support::qtApp();
    platform::linux_desktop::QtMainScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings{{scheduler, defaults}};
    double longest = 0, longestBusy = 0, runSeconds = 0;
    int turns = 0;
    for (auto _ : state) {
        auto runtime = std::make_unique<media::MediaRuntime>(
            media::MediaNeeds{.scheduler = scheduler, .executable = LARKSPIN_MEDIA_EXECUTABLE, .job = {}}, settings);
        runtime->setShowWindow([] {});
        auto view = std::make_unique<media::ui::StudioView>(*runtime);
        view->resize(640, 720);
        view->show();
        // The empty window is on screen and drawn before the files come: its first drawing is
        // not the queue's.
        QElapsedTimer shown;
        shown.start();
        while (!(view->windowHandle() && view->windowHandle()->isExposed()) && shown.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        while (shown.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
        runtime->model.setMaxDimension(1280);
        auto last = MediaClock::now();
        double lastCpu = mainThreadCpuMs();
        base::ScheduledTask tick;
        tick.every(scheduler, std::chrono::milliseconds(1), [&] {
            auto now = MediaClock::now();
            double gapMs = std::chrono::duration<double, std::milli>(now - last).count();
            // The turn of the drop itself: queuing, the run's start and the first drawing of the rows.
            if (turns == 0) state.counters["first_turn_ms"] = gapMs;
            longest = std::max(longest, gapMs);
            // The main thread's own work since the last turn: a gap it spent waiting for a
            // processor on a busy machine is not time it was kept busy.
            double cpu = mainThreadCpuMs();
            longestBusy = std::max(longestBusy, cpu - lastCpu);
            lastCpu = cpu;
            last = now;
            ++turns;
        });
        auto start = MediaClock::now();
        // As a drop: the files are queued, then the primary button runs them.
        runtime->open(media::StudioTab::optimize, photos);
        state.counters["queue_100_ms"] = std::chrono::duration<double, std::milli>(MediaClock::now() - start).count();
        runtime->model.runAll();
        QElapsedTimer limit;
        limit.start();
        // Waits for events between them (the tick wakes it every millisecond): the overload with a
        // time limit drops WaitForMoreEvents and would spin, taking a processor from the run.
        while ((runtime->model.processing() || last < start) && limit.elapsed() < 600'000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        runSeconds = secondsSince(start);
        tick.cancel();
        int done = 0;
        for (auto& item : runtime->model.items()) done += item.status == media::StudioItem::Status::done;
        state.counters["done"] = done;
        view.reset();
        runtime.reset();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_busy_ms"] = longestBusy;
    state.counters["run_s"] = runSeconds;
    state.counters["scheduler_turns"] = turns;
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_MediaHundredImagesMainThreadStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// One child start and reap (`/bin/true`), as the studio starts each worker job, with this
// process holding the argument's megabytes of touched memory: a start that copied the page
// tables would grow with it.
void BM_MediaChildStartTrue(benchmark::State& state) {
    std::vector<char> resident(static_cast<std::size_t>(state.range(0)) << 20);
    for (std::size_t i = 0; i < resident.size(); i += 4096) resident[i] = 1;
    base::ChildOptions options{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false};
    for (auto _ : state) {
        auto child = base::ChildProcess::start({"/bin/true"}, options);
        if (!child) {
            state.SkipWithError("could not start /bin/true");
            return;
        }
        benchmark::DoNotOptimize(child->wait(std::chrono::seconds(5)));
    }
    benchmark::DoNotOptimize(resident.data());
}
BENCHMARK(BM_MediaChildStartTrue)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond)->UseRealTime();
