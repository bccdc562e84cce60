/*
 * Translates the studio's enum values to text and back, and holds the helpers its operations share
 * for sizes, extensions, error sentences and output names. Each lookup from text walks a kAll
 * array and compares with the matching switch, so a name is written in one place and a value left
 * out of its array is never found. The only lasting state is the two extension sets, built on
 * first use and constant afterwards.
 */
#include "media/MediaEngine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>

namespace media {

namespace fs = std::filesystem;

std::string_view rawValue(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg: return "jpeg";
        case ImageFormat::heic: return "heic";
        case ImageFormat::png: return "png";
    }
    return "jpeg";
}

// JPEG is the one format whose extension differs from its raw value, so imageFormatFrom accepts
// "jpeg" but not "jpg".
std::string_view extension(ImageFormat format) { return format == ImageFormat::jpeg ? "jpg" : rawValue(format); }

std::optional<ImageFormat> imageFormatFrom(std::string_view raw) {
    for (auto f : kAllImageFormats)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

// These texts are also what studioTabFrom compares with, letter for letter, so rewording a title
// changes which text is accepted there.
std::string_view title(StudioTab tab) {
    switch (tab) {
        case StudioTab::optimize: return "Optimize Images";
        case StudioTab::removeBackground: return "Remove Background";
        case StudioTab::convert: return "Convert Video & Audio";
    }
    return "Optimize Images";
}

std::optional<StudioTab> studioTabFrom(std::string_view text) {
    for (auto t : kAllStudioTabs)
        if (title(t) == text) return t;
    return std::nullopt;
}

std::string_view rawValue(ConvertPreset preset) {
    switch (preset) {
        case ConvertPreset::mp41080p: return "mp41080p";
        case ConvertPreset::mp4720p: return "mp4720p";
        case ConvertPreset::mp4Medium: return "mp4Medium";
        case ConvertPreset::audioM4A: return "audioM4A";
        case ConvertPreset::gif: return "gif";
        case ConvertPreset::mp3: return "mp3";
        case ConvertPreset::webm: return "webm";
        case ConvertPreset::wav: return "wav";
    }
    return "mp41080p";
}

std::optional<ConvertPreset> convertPresetFrom(std::string_view raw) {
    for (auto p : kAllConvertPresets)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

int percentSaved(std::int64_t in, std::int64_t out) {
    if (in <= 0) return 0;
    // Both sizes become doubles before the subtraction, so no integer division cuts the fraction.
    // From 8 to 3 bytes is 62.5, rounded to 63; from 8 to 13 is -62.5, rounded to -63.
    double p = (double(in) - double(out)) / double(in) * 100.0;
    return int(std::round(p));  // halves away from zero
}

int JobResult::savedPercent() const { return percentSaved(originalBytes, outputBytes); }

// Only exportFailed reads `detail`; for the other kinds it has no effect on the sentence.
std::string EngineError::message() const {
    switch (kind) {
        case Kind::unreadableImage: return "Could not read image file.";
        case Kind::destinationCreationFailed: return "Could not create destination file for the selected format.";
        case Kind::writeFailed: return "Could not write optimized output file.";
        case Kind::noForegroundSubject: return "No foreground subject detected in this image.";
        case Kind::unsupportedMediaFormat: return "This media file cannot be exported with the selected preset.";
        case Kind::ffmpegNotInstalled:
            return "Install ffmpeg (sudo apt install ffmpeg) to use GIF, WebM, MP3, or WAV presets.";
        case Kind::exportFailed: return "Conversion failed: " + detail;
    }
    return {};
}

std::int64_t fileSize(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return 0;
    auto size = fs::file_size(path, ec);
    // On failure file_size returns the largest unsigned value, so the error code decides before
    // the cast.
    return ec ? 0 : std::int64_t(size);
}

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> set{"png", "jpg", "jpeg", "heic", "heif", "webp", "tif", "tiff", "bmp", "gif"};
    return set;
}

const std::set<std::string>& mediaExtensions() {
    static const std::set<std::string> set{"mov", "mp4", "m4v", "mkv", "webm", "avi",
                                           "m4a", "mp3", "wav", "aac", "flac", "aiff"};
    return set;
}

bool hasExtensionIn(const fs::path& path, const std::set<std::string>& set) {
    auto ext = path.extension().string();
    if (ext.empty()) return false;
    // Drops the dot, so "Photo.JPG" is looked up as "jpg". A name ending in a bare dot leaves an
    // empty string, which neither extension set holds.
    ext.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // of non-ASCII names can be.
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return set.contains(ext);
}

std::optional<base::ReservedFile> reserveOutput(const fs::path& source, const std::optional<fs::path>& outputDirectory,
                                                std::string_view suffix, std::string_view ext, base::FileError* error) {
    auto folder = outputDirectory ? *outputDirectory : source.parent_path();
    // A bare name such as "clip.mov" has an empty parent, which stands for the current folder.
    if (folder.empty()) folder = ".";
    auto stem = source.filename().has_extension() ? source.stem().string() : source.filename().string();
    // A name like ".profile" has no extension to drop.
    if (stem.empty()) stem = source.filename().string();
    auto base = stem + std::string(suffix);
    return base::ReservedFile::reserve(
        folder,
        [&](int n) {
            // For "clip.mov" with "-converted" and "mp4", n = 1 gives "clip-converted.mp4" and n =
            // 2 "clip-converted-2.mp4".
            return n == 1 ? base + "." + std::string(ext) : base + "-" + std::to_string(n) + "." + std::string(ext);
        },
        error);
}

}  // namespace media
