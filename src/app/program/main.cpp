// The executable's entry: a command-line mode runs and exits, or the tray program starts.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Modes.h"
#include "app/Output.h"
#include "app/ui/TrayProgram.h"
#include "base/Defaults.h"
#include "platform/linux/OpenDesktop.h"

namespace {
std::string executablePath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return argv0;
    return std::string(buffer, static_cast<std::size_t>(n));
}
}  // namespace

int main(int argc, char** argv) {
    // A write to a closed pipe must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    auto choice = app::chooseMode(args);
    switch (choice.mode) {
        case app::Mode::MediaUsage:
            app::writeErrorLine("usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]");
            return 2;
        case app::Mode::StreamWorkerUsage:
            return 2;
        default:
            break;
    }

    std::string error;
    auto host = platform::openDesktop(&error);
    if (!host) {
        app::writeErrorLine("larkspin: " + error);
        return 1;
    }
    if (choice.mode == app::Mode::Application) return app::ui::runTrayProgram(argc, argv, *host, choice.args);

    app::ModeContext context{host->desktop(), base::Defaults::standard(), executablePath(argv[0])};
    switch (choice.mode) {
        case app::Mode::Energy: return app::runEnergyMode(choice.args, context);
        case app::Mode::List: return app::runListMode(context);
        case app::Mode::Snap: return app::runSnapMode(choice.args.at(0), context);
        case app::Mode::Media: return app::runMediaMode(choice.args, context);
        case app::Mode::StreamWorker: return app::runStreamWorker(choice.args.at(0), context);
        case app::Mode::SpeechWorker: return app::runSpeechWorker(context);
        case app::Mode::Transcribe: return app::runTranscribeMode(choice.args, context);
        default: return 2;
    }
}
