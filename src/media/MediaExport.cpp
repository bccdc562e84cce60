/*
 * Picks the engine operation by the job's tab and passes that dispatch to serveMediaJob as the
 * callback for the worker's mode.
 */
#include "media/MediaExport.h"

#include "media/MediaWorker.h"

namespace media {

JobOutcome runMediaJob(const std::filesystem::path& source, const JobOptions& options) {
    // No output directory is passed in any mode, so the default applies.
    switch (options.tab) {
        case StudioTab::optimize:
            return optimizeImage(source, options.imageFormat, options.quality, options.maxDimension,
                                 options.stripMetadata);
        case StudioTab::convert: return convertMedia(source, options.preset);
        case StudioTab::removeBackground: return removeBackground(source);
    }
    return EngineError{EngineError::Kind::unsupportedMediaFormat, {}};
}

int runMediaExportMode() { return serveMediaJob(runMediaJob); }

}  // namespace media
