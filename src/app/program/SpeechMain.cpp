// The speech executable: the two workers the tray program starts, media transcription and
// the recognition timing. Only this program links the recognition and media engines; the
// `larkspin` entry hands these modes over to it.
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Modes.h"
#include "app/Output.h"
#include "base/Defaults.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/ProcMemory.h"

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();

    std::vector<std::string> args(argv, argv + argc);
    auto choice = app::chooseMode(args);
    platform::linux_desktop::ProcMemory memory;
    platform::Desktop desktop;
    desktop.memory = &memory;
    // The workers it starts are this executable too.
    app::ModeContext context{desktop, base::Defaults::standard(), platform::ownExecutablePath(argv[0])};
    switch (choice.mode) {
        case app::Mode::SpeechWorker: app::finishProcess(app::runSpeechWorker(context));
        case app::Mode::StreamWorker: app::finishProcess(app::runStreamWorker(choice.args.at(0), context));
        case app::Mode::Media: app::finishProcess(app::runMediaMode(choice.args, context));
        case app::Mode::Transcribe: app::finishProcess(app::runTranscribeMode(choice.args, context));
        case app::Mode::MediaUsage:
            app::writeErrorLine("usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]");
            return 2;
        default:
            app::writeErrorLine("usage: larkspin-speech --speech-worker | --stream-worker FOLDER | --media FILE | --transcribe FILE.wav...");
            return 2;
    }
}
