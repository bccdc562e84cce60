// Conversion through ffmpeg: a stand-in that logs its arguments, and real conversions of a
// short generated clip to every preset, read back with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Paths.h"
#include "base/ChildProcess.h"
#include "media/MediaEngine.h"

namespace fs = std::filesystem;
using media::ConvertPreset;
using media::EngineError;
using media::JobResult;

namespace {

// Reads in binary mode, as it serves both the argument log and finished media files. A file that
// cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Convert : ::testing::Test {
    fs::path dir = base::makePrivateTempDirectory("media-convert-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::ranges::sort(names);
        return names;
    }
    // A clip made by the real ffmpeg: 1 s of test picture, with a tone unless `silent`.
    fs::path clip(const std::string& name, int w, int h, bool silent = false) {
        // The arguments go to the program as a list, with no shell between, so spaces in `name`
        // need no quoting.
        std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi",
                                      "-i", "testsrc=duration=1:size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=10"};
        // ffmpeg applies options to the file that follows them. Both inputs must therefore come
        // before the codec options, and the output path is added last.
        if (!silent) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
        // MPEG-4 Part 2 video and PCM sound differ from the h264 and aac expected of the MP4
        // presets, so a plain copy of the streams would not pass.
        argv.insert(argv.end(), {"-c:v", "mpeg4", "-q:v", "5"});
        if (!silent) argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
        auto path = dir / name;
        argv.push_back(path.string());
        auto run = base::runChild(argv);
        EXPECT_TRUE(run.exit.succeeded()) << run.err;
        return path;
    }
    // ffprobe's "codec_type,codec_name,width,height" per stream, one line each.
    static std::string streams(const fs::path& file) {
        auto run = base::runChild({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                   "stream=codec_type,codec_name,width,height", "-of", "csv=p=0", file.string()});
        return run.out;
    }
};

TEST_F(Convert, TheCommandLineKeepsNamesWholeAndAFailureLeavesNothing) {
    auto log = dir / "args.log";
    auto standIn = dir / "bin" / "ffmpeg";
    fs::create_directories(standIn.parent_path());
    // The script logs each argument on its own line, tries to read a line from standard input,
    // writes a partial file to its last argument without the `file:` prefix, prints its messages
    // and exits with 1. It thus imitates a conversion that fails after output has begun.
    std::ofstream(standIn) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
                           << "'\nread -r line && echo 'read a key' >&2\n"
                              "for last; do :; done\necho partial > \"${last#file:}\"\n"
                              "printf 'frame=1\\nclip: Invalid data found when processing input\\n\\n' >&2\nexit 1\n";
    fs::permissions(standIn, fs::perms::owner_all);
    // The leading dash, the space and the line break each test that the name is passed as one
    // argument and not taken for an option.
    auto source = dir / "-y clip\none.mov";
    std::ofstream(source) << "not really a clip";
    // The first place has no program, so reaching the script shows that the search goes on to the
    // next candidate.
    const fs::path candidates[] = {dir / "missing" / "ffmpeg", standIn};

    // The reason given is the last line of the error output that is not blank: the trailing empty
    // line is passed over, and the progress line `frame=1` is not chosen.
    EXPECT_EQ(media::convertMedia(source, ConvertPreset::gif, std::nullopt, candidates),
              media::JobOutcome(EngineError{EngineError::Kind::exportFailed, "clip: Invalid data found when processing input"}));
    // The script did write a partial file, so this listing shows that it was removed and that no
    // reserved name remains.
    EXPECT_EQ(entries(), (std::vector<std::string>{"-y clip\none.mov", "args.log", "bin"}));
    auto args = readAll(log);
    EXPECT_TRUE(args.starts_with("-nostdin\n")) << args;
    // The source's own line break appears in the log too, so the search text holds the full path
    // as it is. The `file:` prefix keeps ffmpeg from reading the name as an option or another
    // protocol.
    EXPECT_NE(args.find("\n-i\nfile:" + source.string() + "\n-vf\nfps=15,scale=960:-1:flags=lanczos\n"), std::string::npos)
        << args;
    // No argument may consist of -y alone, which would let ffmpeg overwrite files. The source name
    // also contains -y, but its log line begins with `file:` and does not match.
    EXPECT_EQ(args.find("\n-y\n"), std::string::npos) << args;

    // The MPEG-4 presets answer that the file cannot be exported.
    EXPECT_EQ(media::convertMedia(source, ConvertPreset::mp4720p, std::nullopt, candidates),
              media::JobOutcome(EngineError{EngineError::Kind::unsupportedMediaFormat, {}}));
    // Without ffmpeg at either place nothing is written.
    const fs::path none[] = {dir / "missing" / "ffmpeg"};
    EXPECT_EQ(media::convertMedia(source, ConvertPreset::wav, std::nullopt, none),
              media::JobOutcome(EngineError{EngineError::Kind::ffmpegNotInstalled, {}}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"-y clip\none.mov", "args.log", "bin"}));
}

TEST_F(Convert, EveryPresetWritesItsFormatBesideTheClip) {
    if (!media::findFfmpeg() || !fs::exists("/usr/bin/ffprobe")) GTEST_SKIP() << "no ffmpeg on this machine";
    auto source = clip("clip one.mov", 640, 360);
    struct Row {
        ConvertPreset preset;
        std::string name, streams;
    };
    // The order of the rows matters: three presets write .mp4, so the second and third get -2 and
    // -3, while each other extension starts afresh. The GIF preset scales to a width of 960, so
    // 640 × 360 grows to 960 × 540. In the expected text the codec's name stands before the
    // stream's type.
    const Row rows[] = {
        // Never enlarged: the 640×360 clip stays at its size in every MPEG-4 preset but the smallest.
        {ConvertPreset::mp41080p, "clip one-converted.mp4", "h264,video,640,360\naac,audio\n"},
        {ConvertPreset::mp4720p, "clip one-converted-2.mp4", "h264,video,640,360\naac,audio\n"},
        {ConvertPreset::mp4Medium, "clip one-converted-3.mp4", "h264,video,640,360\naac,audio\n"},
        {ConvertPreset::audioM4A, "clip one-converted.m4a", "aac,audio\n"},
        {ConvertPreset::gif, "clip one-converted.gif", "gif,video,960,540\n"},
        {ConvertPreset::mp3, "clip one-converted.mp3", "mp3,audio\n"},
        {ConvertPreset::webm, "clip one-converted.webm", "vp9,video,640,360\nopus,audio\n"},
        {ConvertPreset::wav, "clip one-converted.wav", "pcm_s16le,audio\n"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto outcome = media::convertMedia(source, row.preset);
        auto* result = std::get_if<JobResult>(&outcome);
        ASSERT_TRUE(result) << std::get<EngineError>(outcome).message();
        EXPECT_EQ(result->output, dir / row.name);
        EXPECT_EQ(result->outputBytes, std::int64_t(fs::file_size(result->output)));
        auto probed = streams(result->output);
        // csv lists width and height only for video streams; trailing commas for audio vary.
        std::erase(probed, '\r');
        // Turns `aac,audio,` at a line's end into `aac,audio`. The search starts again after each
        // removal, so several commas in a row disappear one by one.
        for (auto pos = probed.find(",\n"); pos != std::string::npos; pos = probed.find(",\n")) probed.erase(pos, 1);
        EXPECT_EQ(probed, row.streams);
        if (row.preset == ConvertPreset::mp41080p || row.preset == ConvertPreset::audioM4A) {
            auto bytes = readAll(result->output);
            // With `moov` ahead of `mdat`, a player can start before it has the whole file. If
            // `moov` were missing, find would return its largest value and the check would fail.
            EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "the index comes first";
        }
    }
    auto names = entries();
    // Names beginning with a dot would be working files left over from a conversion.
    EXPECT_EQ(std::ranges::count_if(names, [](auto& n) { return n.starts_with("."); }), 0) << "no temporary left";
}

TEST_F(Convert, AClipTooBigIsFittedAndWhatCannotBeExportedSaysSo) {
    if (!media::findFfmpeg()) GTEST_SKIP() << "no ffmpeg on this machine";
    // The clip has no sound, which the audio preset below relies on, and it is taller than the 720
    // lines the first preset allows.
    auto big = clip("big.mov", 1000, 800, true);
    // MPEG-4 is written by the linked libraries: no ffmpeg needed.
    const fs::path none[] = {dir / "missing" / "ffmpeg"};
    auto outcome = media::convertMedia(big, ConvertPreset::mp4720p, std::nullopt, none);
    ASSERT_TRUE(std::holds_alternative<JobResult>(outcome));
    // The height sets the scale: 720 / 800 = 0.9, so the width becomes 1000 × 0.9 = 900. The
    // output has a single stream because the clip is silent.
    EXPECT_EQ(streams(std::get<JobResult>(outcome).output), "h264,video,900,720\n");
    // No sound to keep, and no media at all.
    EXPECT_EQ(media::convertMedia(big, ConvertPreset::audioM4A),
              media::JobOutcome(EngineError{EngineError::Kind::unsupportedMediaFormat, {}}));
    std::ofstream(dir / "notes.mp4") << "plain text";
    EXPECT_EQ(media::convertMedia(dir / "notes.mp4", ConvertPreset::mp41080p),
              media::JobOutcome(EngineError{EngineError::Kind::unsupportedMediaFormat, {}}));
    // One conversion succeeded, so one output is there. The two refused ones left neither an empty
    // file nor a reserved name.
    EXPECT_EQ(entries(), (std::vector<std::string>{"big-converted.mp4", "big.mov", "notes.mp4"}));
}

}  // namespace
