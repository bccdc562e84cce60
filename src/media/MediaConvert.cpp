// Video and audio conversion through the local ffmpeg, run by the media worker.
#include <algorithm>
#include <vector>

#include "base/ChildProcess.h"
#include "media/MediaEngine.h"
#include "media/MediaTranscode.h"
#include "media/MediaWorker.h"

namespace media {

namespace fs = std::filesystem;

namespace {

// The preset's arguments between the input and the output.
std::vector<std::string> presetArguments(ConvertPreset preset) {
    switch (preset) {
        // Written by FFmpeg's libraries, not the command (MediaTranscode.h).
        case ConvertPreset::mp41080p:
        case ConvertPreset::mp4720p:
        case ConvertPreset::mp4Medium:
        case ConvertPreset::audioM4A: return {};
        // The height of -1 keeps the aspect ratio while the width is fixed: 1920x1080 becomes
        // 960x540, and a smaller 640x480 is enlarged to 960x720.
        case ConvertPreset::gif: return {"-vf", "fps=15,scale=960:-1:flags=lanczos", "-f", "gif"};
        case ConvertPreset::mp3: return {"-vn", "-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"};
        case ConvertPreset::webm:
            // For VP9 a bitrate of 0 makes -crf a pure constant-quality target; a bitrate above 0
            // would cap it.
            return {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-c:a", "libopus", "-f", "webm"};
        case ConvertPreset::wav: return {"-vn", "-c:a", "pcm_s16le", "-f", "wav"};
    }
    return {};
}

// Has to name the same presets for which presetArguments returns an empty list: one left out here
// would go to ffmpeg with no codec or format arguments.
bool isExportPreset(ConvertPreset preset) {
    return preset == ConvertPreset::mp41080p || preset == ConvertPreset::mp4720p ||
           preset == ConvertPreset::mp4Medium || preset == ConvertPreset::audioM4A;
}

// ffmpeg's last non-empty line of standard error, whole; else "exit" and the status.
std::string lastErrorLine(const std::string& err, const base::ChildExit& exit) {
    std::string_view text = err;
    // With "a\nb\n" the first pass finds the newline at 3 with nothing after it and cuts the text
    // to "a\nb"; the second returns "b". The loop condition keeps size() - 1 from wrapping on
    // empty text.
    while (!text.empty()) {
        auto start = text.rfind('\n', text.size() - 1);
        auto line = start == std::string_view::npos ? text : text.substr(start + 1);
        if (!line.empty()) return std::string(line);
        if (start == std::string_view::npos) break;
        text = text.substr(0, start);
    }
    // A child ended by signal 9 gives "exit 137", the number a shell would report; without a
    // signal the exit code is used.
    return "exit " + std::to_string(exit.signal ? 128 + exit.signal : exit.code);
}

}  // namespace

std::string_view extension(ConvertPreset preset) {
    switch (preset) {
        case ConvertPreset::mp41080p:
        case ConvertPreset::mp4720p:
        case ConvertPreset::mp4Medium: return "mp4";
        case ConvertPreset::audioM4A: return "m4a";
        case ConvertPreset::gif: return "gif";
        case ConvertPreset::mp3: return "mp3";
        case ConvertPreset::webm: return "webm";
        case ConvertPreset::wav: return "wav";
    }
    return "mp4";
}

std::optional<fs::path> findFfmpeg(std::span<const fs::path> candidates) {
    for (const auto& path : candidates) {
        std::error_code ec;
        // Follows symbolic links, so a link to the real binary counts as a regular file.
        auto status = fs::status(path, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        auto exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if ((status.permissions() & exec) != fs::perms::none) return path;
    }
    return std::nullopt;
}

JobOutcome convertMedia(const fs::path& source, ConvertPreset preset, const std::optional<fs::path>& outputDirectory,
                        std::span<const fs::path> ffmpegCandidates) {
    // MPEG-4 and M4A need no ffmpeg: the worker links FFmpeg's libraries for them.
    if (isExportPreset(preset)) return exportMpeg4(source, preset, outputDirectory);
    auto originalBytes = fileSize(source);
    auto ffmpeg = findFfmpeg(ffmpegCandidates);
    if (!ffmpeg) return EngineError{EngineError::Kind::ffmpegNotInstalled, {}};
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return EngineError{EngineError::Kind::unsupportedMediaFormat, {}};
    // Reserved only after the ffmpeg and source checks, so those two failures take no name in the
    // folder.
    auto output = reserveOutput(source, outputDirectory, "-converted", extension(preset));
    if (!output) return EngineError{EngineError::Kind::destinationCreationFailed, {}};
    auto temporary = output->temporaryPath();
    announceFile(output->path(), true);
    announceFile(temporary, false);

    // "-n": the private temporary name is never someone else's file to replace.
    std::vector<std::string> argv{ffmpeg->string(), "-nostdin", "-hide_banner", "-nostats", "-loglevel", "error",
                                  "-n", "-i", "file:" + fs::absolute(source).string()};
    // ffmpeg applies options to the file named next, so the preset's go after the input and before
    // the output.
    std::ranges::move(presetArguments(preset), std::back_inserter(argv));
    argv.push_back("file:" + fs::absolute(temporary).string());
    base::ChildOptions how;
    std::string startError;
    auto child = base::ChildProcess::start(argv, how, &startError);
    if (!child) return EngineError{EngineError::Kind::exportFailed, startError};
    // Nothing to read for it: no keystroke reaches it.
    child->closeStdin();
    std::string err;
    auto exit = child->collect(nullptr, &err, std::chrono::hours(24 * 7));
    // fileSize gives 0 for a missing file as well as an empty one, so exit code 0 without data is
    // still a failure; if ffmpeg printed nothing, the detail is then "exit 0".
    bool written = exit.succeeded() && fileSize(temporary) > 0;
    if (!written) {
        // The overload with an error code does not throw when removal fails, so the caller still
        // gets the conversion's own error.
        fs::remove(temporary, ec);
        return EngineError{EngineError::Kind::exportFailed, lastErrorLine(err, exit)};
    }
    // A true result means the temporary file did not become the output.
    if (output->fillFrom()) {
        fs::remove(temporary, ec);
        return EngineError{EngineError::Kind::writeFailed, {}};
    }
    auto path = output->path();
    return JobResult{source, path, originalBytes, fileSize(path)};
}

}  // namespace media
