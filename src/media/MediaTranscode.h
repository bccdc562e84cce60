#pragma once
// The MPEG-4 and M4A presets on FFmpeg's libraries, linked into the media worker only.
#include <filesystem>
#include <optional>

#include "media/MediaEngine.h"

namespace media {

// Writes "<name>-converted.mp4" (or ".m4a") beside `source` (or in `outputDirectory`): H.264
// fitted within the preset's frame and never enlarged, AAC, the index before the data. It is
// written to a private temporary file moved onto the reserved name when whole. A file without
// the track the preset needs, or none that decodes, is "cannot be exported"; a failed write is
// writeFailed; nothing is left behind either way.
JobOutcome exportMpeg4(const std::filesystem::path& source, ConvertPreset preset,
                       const std::optional<std::filesystem::path>& outputDirectory = std::nullopt);

}  // namespace media
