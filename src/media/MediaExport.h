#pragma once
// The media worker's engine side: the operation of each studio mode, and the worker's
// `--media-export` mode around it. Only the media executable links it.
#include <filesystem>

#include "media/StudioModel.h"

namespace media {

// The engine operation of the job's mode; blocks.
JobOutcome runMediaJob(const std::filesystem::path& source, const JobOptions& options);

// One job from standard input to standard output (see MediaWorker.h).
int runMediaExportMode();

}  // namespace media
