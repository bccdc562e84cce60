// The media executable: the worker that runs one studio job (an image optimised, a video or
// audio file converted) for the tray program. Only this program links libvips (and of Qt
// only the image readers, for Windows bitmaps); the
// `larkspin` entry hands its mode over to it.
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Output.h"
#include "base/BackgroundPriority.h"
#include "media/MediaExport.h"
#include "media/MediaEngine.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/QtImageTranscoder.h"

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();
    auto choice = app::chooseMode(std::vector<std::string>(argv, argv + argc));
    if (choice.mode != app::Mode::MediaExport) {
        app::writeErrorLine("usage: larkspin-media --media-export < JOB");
        return 2;
    }
    // A studio job is background work: the program that started it keeps the processor first.
    base::runInBackground();
    // Bitmaps through Qt's reader (its image classes only, no toolkit or display).
    static const platform::linux_desktop::QtImageTranscoder bitmaps;
    media::setBitmapDecoder(&bitmaps);
    return media::runMediaExportMode();
}
