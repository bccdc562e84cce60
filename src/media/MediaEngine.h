#pragma once
// The studio's engine: stateless operations that each turn one source file into one new
// output file beside it (or in a given folder) and report what was saved. Every operation
// blocks; callers run it on a queue, never on the main thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/ReservedFile.h"

namespace platform {
class ImageTranscoder;
}

namespace media {

enum class ImageFormat { jpeg, heic, png };
inline constexpr ImageFormat kAllImageFormats[] = {ImageFormat::jpeg, ImageFormat::heic, ImageFormat::png};

// The studio's modes; their titles are the tab titles.
enum class StudioTab { optimize, removeBackground, convert };
inline constexpr StudioTab kAllStudioTabs[] = {StudioTab::optimize, StudioTab::removeBackground, StudioTab::convert};

enum class ConvertPreset { mp41080p, mp4720p, mp4Medium, audioM4A, gif, mp3, webm, wav };
inline constexpr ConvertPreset kAllConvertPresets[] = {ConvertPreset::mp41080p, ConvertPreset::mp4720p,
                                                       ConvertPreset::mp4Medium, ConvertPreset::audioM4A,
                                                       ConvertPreset::gif, ConvertPreset::mp3,
                                                       ConvertPreset::webm, ConvertPreset::wav};

std::string_view rawValue(ImageFormat format);   // "jpeg", "heic", "png"
std::string_view extension(ImageFormat format);  // "jpg", "heic", "png"
std::optional<ImageFormat> imageFormatFrom(std::string_view raw);
std::string_view title(StudioTab tab);  // "Optimize Images", ...
std::optional<StudioTab> studioTabFrom(std::string_view title);
std::string_view rawValue(ConvertPreset preset);  // the case name: "mp41080p", ...
std::optional<ConvertPreset> convertPresetFrom(std::string_view raw);

struct JobResult {
    std::filesystem::path source;
    std::filesystem::path output;
    std::int64_t originalBytes = 0;  // measured before the job
    std::int64_t outputBytes = 0;    // measured on the written file
    // Negative when the output is larger; 0 for an empty source.
    int savedPercent() const;
    bool operator==(const JobResult&) const = default;
};

struct EngineError {
    enum class Kind {
        unreadableImage,
        destinationCreationFailed,
        writeFailed,
        noForegroundSubject,
        unsupportedMediaFormat,
        ffmpegNotInstalled,
        exportFailed,
    };
    Kind kind;
    std::string detail;  // exportFailed's text
    // The sentence the studio shows on the file's row.
    std::string message() const;
    bool operator==(const EngineError&) const = default;
};

using JobOutcome = std::variant<JobResult, EngineError>;

// (in − out) ÷ in × 100, to the nearest whole number with halves away from zero; 0 when
// `in` is 0 or less.
int percentSaved(std::int64_t in, std::int64_t out);

// The size of the file at `path`; 0 when it cannot be read or is no regular file.
std::int64_t fileSize(const std::filesystem::path& path);

// Lowercase extensions without the dot.
const std::set<std::string>& imageExtensions();
const std::set<std::string>& mediaExtensions();
bool hasExtensionIn(const std::filesystem::path& path, const std::set<std::string>& set);

// The output name: in `outputDirectory` (else the source's folder), the source's name without
// its extension, `suffix`, then "-2", "-3", ... while the name is taken, then "." `ext`. The
// name is taken at once (see base::ReservedFile), so no other writer can get it.
std::optional<base::ReservedFile> reserveOutput(const std::filesystem::path& source,
                                                const std::optional<std::filesystem::path>& outputDirectory,
                                                std::string_view suffix, std::string_view ext,
                                                base::FileError* error = nullptr);

// Decodes an image with its orientation applied, scales it so that its longer side is at most
// `maxDimension` (none, 0 or less: full size), and encodes it as `format` at `quality`
// (clamped to 0.1 ... 1.0; PNG has none). With `strip` off the EXIF (GPS included), XMP and
// IPTC blocks are carried over with the orientation reset; with it on they are dropped, and
// pixels in another colour space are converted to sRGB first so that they look the same
// without their profile.
JobOutcome optimizeImage(const std::filesystem::path& source, ImageFormat format, double quality,
                         std::optional<int> maxDimension, bool strip,
                         const std::optional<std::filesystem::path>& outputDirectory = std::nullopt);

// Cuts the subject out of its background and writes the whole frame, upright, as
// "<name>-nobg.png" with everything but the subject transparent and no metadata of the source.
// The subject is what GrabCut separates from the colours along the frame's edges, so it works
// for a subject on a distinct background; a picture where nothing stands apart (empty or
// whole-frame cut) fails with noForegroundSubject and writes nothing.
JobOutcome removeBackground(const std::filesystem::path& source,
                            const std::optional<std::filesystem::path>& outputDirectory = std::nullopt);

// Where a local ffmpeg is looked for, in order; no other place (not the search path).
inline const std::filesystem::path kFfmpegPaths[] = {"/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"};
// The first of `candidates` that is an executable file; asked again at every call.
std::optional<std::filesystem::path> findFfmpeg(std::span<const std::filesystem::path> candidates = kFfmpegPaths);
std::string_view extension(ConvertPreset preset);  // "mp4", "m4a", "gif", ...

// Converts a video or audio file by `preset` into "<name>-converted.<ext>": MPEG-4 and M4A
// with FFmpeg's libraries (MediaTranscode.h), the other presets with the local ffmpeg.
// ffmpeg writes a private temporary file that is moved onto the reserved name only when it
// succeeded; its standard input is closed and both paths go over as "file:" URLs, so a name
// is never read as an option or a protocol. MPEG-4 and M4A are H.264 (fitted within the
// preset's frame, never enlarged) and AAC with the index at the start; their failures are
// "cannot be exported", the other presets' ffmpeg's last error line. `ffmpegCandidates` as
// for findFfmpeg.
JobOutcome convertMedia(const std::filesystem::path& source, ConvertPreset preset,
                        const std::optional<std::filesystem::path>& outputDirectory = std::nullopt,
                        std::span<const std::filesystem::path> ffmpegCandidates = kFfmpegPaths);

// Where Windows bitmaps are decoded: libvips reads them only through loaders it does not trust
// with hostile files, which stay off. None (the default): bitmaps are unreadable.
void setBitmapDecoder(const platform::ImageTranscoder* decoder);

// Whether this machine can write `format` (HEIC needs libheif's HEVC encoder at run time).
bool canEncode(ImageFormat format);
// The encoder's quality, 10 ... 100, for a studio quality.
int encoderQuality(double quality);
// Images whose declared pixel count passes this are not decoded.
inline constexpr std::int64_t kMaxImagePixels = 200'000'000;

}  // namespace media
