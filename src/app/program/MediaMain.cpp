// The media executable: the worker that runs one studio job (an image optimised, a video or
// audio file converted) for the tray program. Only this program links libvips; the
// `larkspin` entry hands its mode over to it.
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Output.h"
#include "media/MediaExport.h"
#include "platform/linux/ProcessSetup.h"

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();
    auto choice = app::chooseMode(std::vector<std::string>(argv, argv + argc));
    if (choice.mode != app::Mode::MediaExport) {
        app::writeErrorLine("usage: larkspin-media --media-export < JOB");
        return 2;
    }
    return media::runMediaExportMode();
}
