#include "app/ui/TrayProgram.h"

#include <QApplication>
#include <QTimer>

#include "app/Links.h"
#include "app/Output.h"
#include "app/ui/TrayApp.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "platform/linux/DisplayLoss.h"
#include "platform/linux/ProcessEnvironment.h"
#include "platform/linux/QtMainScheduler.h"

namespace app::ui {

namespace {
// How long a relaunched instance waits for the old one to quit.
constexpr int kRelaunchWaitMs = 10000;

// Qt's own warnings go to the system log with ours, not to the terminal: a start that
// finds Brisklet already running must leave without a word.
void routeQtMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
    base::log("Qt: {}", message.toStdString());
}
}  // namespace

int runTrayProgram(int argc, char** argv, platform::DesktopHost& host, const std::vector<std::string>& args) {
    if (!host.simulated()) {
        if (auto problem = host.displayProblem(); !problem.empty()) {
            writeErrorLine("larkspin: " + problem);
            return 1;
        }
    } else if (platform::environmentValue("DISPLAY").value_or("").empty()) {
        // The simulated desktop runs anywhere; Qt then draws off screen.
        platform::setEnvironmentValue("QT_QPA_PLATFORM", "offscreen");
    }

    qInstallMessageHandler(routeQtMessages);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brisklet"));
    QApplication::setQuitOnLastWindowClosed(false);

    auto desktop = host.desktop();
    auto links = linkArguments(args);
    if (desktop.instance->available()) {
        // A relaunch (after a setting that needs one) waits for the old instance to let the
        // name go, instead of finding it still running and leaving none.
        bool waitForOld = platform::environmentValue("LARKSPIN_RELAUNCHED") == "1";
        if (waitForOld) platform::removeEnvironmentValue("LARKSPIN_RELAUNCHED");
        if (!(waitForOld ? desktop.instance->claimWaiting(kRelaunchWaitMs) : desktop.instance->claim())) {
            // Another instance runs: it gets our links (a start without arguments asks it to
            // show its settings window, the way back when its tray icon is hidden), and we leave
            // without a word, unless it does not answer (stopped or stuck).
            if ((!links.empty() || args.empty()) && !desktop.instance->handOverLinks(links)) {
                auto pid = desktop.instance->runningInstance();
                writeErrorLine("larkspin: the running Brisklet" + (pid ? " (process " + std::to_string(*pid) + ")" : std::string()) +
                               " does not answer; " + (links.empty() ? "its settings window was not shown" : "the links were not opened"));
                return 1;
            }
            return 0;
        }
    } else {
        base::log("no session bus; cannot tell whether Brisklet already runs");
    }

    // Links opened anywhere on the desktop reach this program from now on.
    if (desktop.entries) desktop.entries->installLinkHandler();

    platform::linux_desktop::QtMainScheduler scheduler;
    TrayApp tray(scheduler, base::Defaults::standard(), desktop, platform::processEnvironment(), [] { QApplication::quit(); });
    auto& program = tray.program();

    auto stop = [&] {
        program.terminate();
        desktop.instance->release();
        base::log("stopped");
    };
    // A display that goes away takes the same way out, with exit code 1.
    platform::linux_desktop::quitWhenDisplayIsLost(stop);

    QTimer::singleShot(0, [&] { program.launch(links, host.simulated()); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] { program.terminate(); });
    application.exec();
    stop();
    return 0;
}

}  // namespace app::ui
