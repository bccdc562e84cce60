// The command-line program: the entry hands it every start that is neither a plain start of
// the tray program nor an engine's. It runs the light modes itself (usage errors, --list,
// --snap, --energy, an update's last step) and hands links to a running instance, or to a
// tray program that takes this process's place when none runs.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/Links.h"
#include "app/Modes.h"
#include "app/Output.h"
#include "base/Defaults.h"
#include "platform/linux/CommandLineDesktop.h"
#include "platform/linux/InstanceCaller.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/UpdateHandover.h"
#include "platform/linux/XdgDesktopEntries.h"
#include "updates/UpdateHandover.h"

namespace {
// The quitting signals are held from the first moment, before any library's constructors
// run: the tray program acts on them in order once it is ready, the other modes let them end
// the process as usual. Runs from the executable's pre-initialisation array: system calls only.
void holdQuitSignalsFirst(int, char**, char**) { platform::holdTerminationSignals(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*holdFirst)(int, char**, char**) = holdQuitSignalsFirst;

// Runs `executable` (beside this one) in this process's place with the same arguments.
int become(const char* executable, char** argv) {
    std::string error;
    platform::replaceWithSibling(executable, argv, &error);
    app::writeErrorLine("larkspin: cannot start " + std::string(executable) + ": " + error);
    return 1;
}

// A start of the tray program. While one runs it takes the links, and a start without
// arguments asks it to show its settings window (the way back when its tray icon is hidden);
// otherwise the tray program takes this process's place.
int startTray(char** argv, const std::vector<std::string>& args) {
    // A relaunch waits in the tray program for the old instance to let go of the name.
    if (platform::environmentValue("LARKSPIN_RELAUNCHED") != "1") {
        // Ctrl+C ends a start that waits on a running instance that does not answer; held
        // again below before the tray program takes this process's place.
        platform::releaseTerminationSignals();
        platform::linux_desktop::InstanceCaller instance;
        if (auto pid = instance.runningInstance()) {
            auto links = app::linkArguments(args);
            if ((links.empty() && !args.empty()) || instance.handOverLinks(links)) return 0;
            // Stopped or stuck: the links would be lost silently.
            app::writeErrorLine("larkspin: the running Brisklet (process " + std::to_string(*pid) + ") does not answer; " +
                                (links.empty() ? "its settings window was not shown" : "the links were not opened"));
            return 1;
        }
        platform::holdTerminationSignals();
    }
    return become(app::kTrayProgram, argv);
}

// "--finish-update": started by a quitting program whose update is in place.
int finishUpdate(const std::vector<std::string>& args) {
    auto request = updates::handoverRequestOf(args);
    if (!request) {
        app::writeErrorLine("usage: larkspin --finish-update OLD-PID NEW-TREE OLD-EXECUTABLE");
        return 2;
    }
    updates::HandoverSteps steps;
    steps.waitForExit = platform::waitForProcessExit;
    steps.start = platform::startDetachedProgram;
    steps.instanceRunning = [] { return platform::linux_desktop::InstanceCaller().runningInstance().has_value(); };
    steps.pointEntriesAt = [](const std::string& executable) {
        platform::linux_desktop::XdgDesktopEntries entries(executable);
        entries.installLinkHandler();
        if (entries.launchesAtLogin()) entries.setLaunchAtLogin(true);
    };
    steps.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    return updates::finishUpdate(*request, steps);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignoreBrokenPipes();

    std::vector<std::string> args(argv, argv + argc);
    auto choice = app::chooseMode(args);
    // Only the tray program keeps them held (across the exec) until it can act on them.
    if (choice.mode != app::Mode::Application) platform::releaseTerminationSignals();
    switch (choice.mode) {
        case app::Mode::Application: return startTray(argv, choice.args);
        case app::Mode::MediaUsage:
            app::writeErrorLine("usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]");
            return 2;
        case app::Mode::StreamWorkerUsage: return 2;
        case app::Mode::FinishUpdate: return finishUpdate(choice.args);
        // The engines and their workers need no desktop (the entry hands them over itself).
        case app::Mode::Media:
        case app::Mode::StreamWorker:
        case app::Mode::SpeechWorker:
        case app::Mode::Transcribe:
        case app::Mode::MediaExport: return become(app::programFor(choice).c_str(), argv);
        case app::Mode::Snap:
            if (!app::snapActionKnown(choice.args.at(0))) return app::snapUsage();
            break;
        default: break;
    }

    std::string error;
    // Sampling the running instance needs no display.
    auto host = platform::openCommandLineDesktop(&error, choice.mode != app::Mode::Energy);
    if (!host) {
        app::writeErrorLine("larkspin: " + error);
        return 1;
    }
    app::ModeContext context{host->desktop(), base::Defaults::standard(), platform::ownExecutablePath(argv[0]),
                             host->simulated() ? std::string() : host->displayProblem()};
    switch (choice.mode) {
        case app::Mode::Energy: app::finishProcess(app::runEnergyMode(choice.args, context));
        case app::Mode::List: app::finishProcess(app::runListMode(context));
        case app::Mode::Snap: app::finishProcess(app::runSnapMode(choice.args.at(0), context));
        default: app::finishProcess(2);
    }
}
