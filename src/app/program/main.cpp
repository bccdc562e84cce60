// The executable's entry: a command-line mode runs and exits, or the tray program starts.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Modes.h"
#include "app/Output.h"
#include "app/ui/TrayProgram.h"
#include "base/Defaults.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/SignalPipe.h"

namespace {
// Everything that must outlive the process is written by now (settings are written as they
// change). Ending here, without running exit handlers, keeps Qt's D-Bus thread from printing
// about types torn down under it: a start that finds Brisklet running must say nothing.
[[noreturn]] void finish(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

// The quitting signals are caught before any library's constructors run (loading the
// libraries takes a noticeable part of a second): from the first moment they mean an
// orderly quit. Runs from the executable's pre-initialisation array, so only system calls.
void catchQuitSignalsFirst(int, char**, char**) { platform::linux_desktop::SignalPipe::catchEarly(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*catchFirst)(int, char**, char**) = catchQuitSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();

    std::vector<std::string> args(argv, argv + argc);
    auto choice = app::chooseMode(args);
    // The tray program quits in order on SIGTERM, SIGINT and SIGHUP, also when one comes
    // before it is ready to act on it; every other mode ends as the signal says.
    if (choice.mode != app::Mode::Application) platform::linux_desktop::SignalPipe::letGo();
    switch (choice.mode) {
        case app::Mode::MediaUsage:
            app::writeErrorLine("usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]");
            return 2;
        case app::Mode::StreamWorkerUsage:
            return 2;
        default:
            break;
    }

    // The workers and media transcription need no desktop: they start without one.
    if (choice.mode == app::Mode::SpeechWorker || choice.mode == app::Mode::StreamWorker ||
        choice.mode == app::Mode::Media) {
        app::ModeContext worker{platform::Desktop{}, base::Defaults::standard(), platform::ownExecutablePath(argv[0])};
        if (choice.mode == app::Mode::SpeechWorker) finish(app::runSpeechWorker(worker));
        if (choice.mode == app::Mode::StreamWorker) finish(app::runStreamWorker(choice.args.at(0), worker));
        finish(app::runMediaMode(choice.args, worker));
    }

    std::string error;
    auto host = platform::openDesktop(&error);
    if (!host) {
        app::writeErrorLine("larkspin: " + error);
        return 1;
    }
    if (choice.mode == app::Mode::Application) finish(app::ui::runTrayProgram(argc, argv, *host, choice.args));

    app::ModeContext context{host->desktop(), base::Defaults::standard(), platform::ownExecutablePath(argv[0]),
                             host->simulated() ? std::string() : host->displayProblem()};
    switch (choice.mode) {
        case app::Mode::Energy: finish(app::runEnergyMode(choice.args, context));
        case app::Mode::List: finish(app::runListMode(context));
        case app::Mode::Snap: finish(app::runSnapMode(choice.args.at(0), context));
        case app::Mode::Media: finish(app::runMediaMode(choice.args, context));
        case app::Mode::StreamWorker: finish(app::runStreamWorker(choice.args.at(0), context));
        case app::Mode::SpeechWorker: finish(app::runSpeechWorker(context));
        case app::Mode::Transcribe: finish(app::runTranscribeMode(choice.args, context));
        default: finish(2);
    }
}
