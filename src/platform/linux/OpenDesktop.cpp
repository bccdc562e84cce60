/*
 * Decides which desktop the program runs on, the real Linux one or a simulated one, and assembles
 * its parts. openDesktop() makes one of two hosts; the host owns the parts, and its desktop()
 * fills a Desktop with plain pointers to them. Those pointers are valid only while the host lives.
 * Parts that need the X server are null, or replaced by a version that does without it, when no X
 * session could be opened, so code using a Desktop has to check the pointers that can be null.
 */
#include "platform/linux/OpenDesktop.h"

#include "platform/linux/BlueZBluetooth.h"
#include "platform/linux/CanberraSounds.h"
#include "platform/linux/LibsecretStore.h"
#include "platform/linux/CommandLineDesktop.h"
#include "platform/linux/DBusFileManager.h"
#include "platform/linux/DevI2cPorts.h"
#include "platform/linux/FirstUseParts.h"
#include "platform/linux/LogindBacklight.h"
#include "platform/linux/RandrScreenDimmer.h"
#include "platform/linux/QtDescriptorWatch.h"
#include "platform/linux/DBusInstanceBus.h"
#include "platform/linux/InotifyFileEvents.h"
#include "platform/linux/MountTableVolumes.h"
#include "platform/linux/NetworkManagerNetwork.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseAudioOutput.h"
#include "platform/linux/PulseAudioPlayback.h"
#include "platform/linux/PulseSystemAudioCapture.h"
#include "platform/linux/RandrDisplayOutputs.h"
#include "platform/linux/UdevUsbDevices.h"
#include "platform/linux/X11IdleTime.h"
#include "platform/linux/DesktopFileApps.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/QtLocaleClock.h"
#include "platform/linux/ProcSystemLoad.h"
#include "platform/linux/ExecSelfLauncher.h"
#include "platform/linux/InotifyFolderWatch.h"
#include "platform/linux/ProcessSetup.h"
#include "platform/linux/XdgDesktopEntries.h"
#include "platform/linux/QuietDesktopEvents.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11KeyboardTap.h"
#include "platform/linux/PsiMemoryPressure.h"
#include "platform/linux/X11AppIcons.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/linux/X11WorkspaceEvents.h"
#include "platform/linux/X11PointerMonitor.h"
#include "platform/linux/SignalPipe.h"
#include "platform/linux/ProcMemory.h"
#include "platform/linux/X11System.h"
#include "platform/linux/X11Windows.h"
#include "platform/linux/QtImageTranscoder.h"
#include "platform/linux/TesseractRecognizer.h"
#include "platform/linux/QtScreenPicker.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/X11DragWatch.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/sim/SimDesktop.h"
#include "platform/SleepRelay.h"

namespace platform {

namespace {

// Owns every part of the real desktop. Members are destroyed in reverse order of declaration, so a
// part that holds a reference or plain pointer to another has to be declared after it. Moving a
// member can leave such a part pointing at something already destroyed.
class LinuxHost final : public DesktopHost {
public:
    // A failed X session does not stop the construction: the D-Bus, audio, file and other parts
    // are plain members and exist either way, while the X11 parts held by pointer depend on the
    // tests below.
    LinuxHost() {
        // This is set on the class, not on one model, and therefore comes before a model is
        // opened.
        linux_desktop::X11WindowModel::setMainLoopWatch(linux_desktop::watchOnQtMainLoop);
        // The text open() leaves in problem_ is what displayProblem() later returns.
        x_ = linux_desktop::XcbSession::open(&problem_);
        if (x_) model_ = linux_desktop::X11WindowModel::open();
        // These parts come as a group. If the session opens but the window model does not, apps,
        // windows, app icons, screens and the dimmer all stay null, while the parts below that
        // need only x_ are still made.
        if (x_ && model_) {
            // The windows come first because X11Apps keeps to the same X11Windows object and takes
            // it by reference on the next line.
            windows_ = std::make_unique<linux_desktop::X11Windows>(x_, *model_);
            apps_ = std::make_unique<linux_desktop::X11Apps>(x_, *windows_, *model_);
            appIcons_ = std::make_unique<linux_desktop::X11AppIcons>(*model_);
            screens_ = std::make_unique<linux_desktop::X11Screens>(x_);
            dimmer_ = std::make_unique<linux_desktop::RandrScreenDimmer>();
        }
        // Trust, the keyboard tap and the pointer watch are made even when x_ is null, so their
        // pointers in Desktop are never null. desktop() relies on this when it calls trust_
        // without a test.
        trust_ = std::make_unique<linux_desktop::X11Trust>(x_, linux_desktop::watchOnQtMainLoop);
        keyboardTap_ = std::make_unique<linux_desktop::X11KeyboardTap>(x_);
        pointer_ = std::make_unique<linux_desktop::X11PointerWatch>(x_);
        // Unlike the pointer watch above, the monitor exists only with a session, so
        // d.pointerMonitor can be null.
        if (x_) pointerMonitor_ = std::make_unique<linux_desktop::X11PointerMonitor>();
        if (x_) {
            pasteboard_ = linux_desktop::X11Pasteboard::open(nullptr);
            // The wrapper receives a function that opens the drag watch, not an opened one, so
            // nothing is opened on this line by the host itself.
            dragWatch_ = std::make_unique<linux_desktop::FirstUseDragWatch>(
                [] { return linux_desktop::X11DragWatch::open(nullptr); });
            // The lambda captures the pasteboard as a plain pointer. That holds because
            // pasteboard_ is declared before applicationPaste_ and so is destroyed after it;
            // replacing pasteboard_ later would leave the lambda with a dangling pointer.
            applicationPaste_ = std::make_unique<linux_desktop::FirstUseApplicationPaste>(
                [p = pasteboard_.get()]() -> std::unique_ptr<ApplicationPaste> {
                    auto paste = linux_desktop::X11ApplicationPaste::open(nullptr);
                    // Either side may have failed to open. Without a pasteboard the paste object
                    // is still returned, only without the hook that offers the content as the
                    // primary selection.
                    if (paste && p) paste->setOfferAsPrimary([p] { return p->offerAsPrimary(); });
                    return paste;
                },
                &linux_desktop::X11ApplicationPaste::menusReachableHere);
            // The result is stored as it comes; if it is null, d.accessibility is null too.
            accessibility_ = linux_desktop::AtspiAccessibility::open(nullptr);
        }
        // X11 reports no sleep: logind's reaches the workspace's listeners through the relay.
        sleepRelay_ = std::make_unique<SleepRelay>(
            x_ ? static_cast<WorkspaceEvents&>(x11Events_) : workspaceEvents_, &sessionEvents_);
    }
    // Hands out pointers and no ownership, so the host must outlive each Desktop it returns. Call
    // it once the Qt application exists, since it attaches parts to the main loop before filling
    // in the fields.
    Desktop desktop() override {
        // The host is made before the Qt application, whose main loop the trust and the
        // window model watch.
        trust_->watchMainLoop(linux_desktop::watchOnQtMainLoop);
        // There is no model without an X session, or when the model itself failed to open.
        if (model_) model_->watchMainLoop();
        // These seven go in by position and must follow the order of Desktop's first fields. The
        // ones after them are set by name, and a field not set here keeps its default.
        Desktop d{apps_.get(), windows_.get(), screens_.get(), trust_.get(), &memory_, &instance_, &signals_};
        d.keyboardTap = keyboardTap_.get();
        d.pointer = pointer_.get();
        d.pointerMonitor = pointerMonitor_.get();
        // Listeners get the relay, not x11Events_ or workspaceEvents_ directly; otherwise they
        // would miss the sleep events that come from logind.
        d.workspaceEvents = sleepRelay_.get();
        // The two captures are different classes, so one side is cast to the shared base to give
        // the conditional a single type. The result is never null, even without a session.
        d.windowCapture = x_ ? static_cast<WindowCapture*>(&x11Capture_) : &windowCapture_;
        d.appIcons = appIcons_.get();
        d.memoryPressure = &psiPressure_;
        d.selfLauncher = &selfLauncher_;
        d.installedApps = &installedApps_;
        d.folderWatch = &folderWatch_;
        d.entries = &entries_;
        d.power = &power_;
        d.powerSources = &powerSources_;
        d.sessionEvents = &sessionEvents_;
        d.load = &load_;
        d.sounds = &sounds_;
        d.secrets = &secrets_;
        d.pasteboard = pasteboard_.get();
        d.dragWatch = dragWatch_.get();
        d.applicationPaste = applicationPaste_.get();
        d.accessibility = accessibility_.get();
        d.imageTranscoder = &transcoder_;
        d.network = &network_;
        d.volumes = &volumes_;
        d.audioOutput = &audio_;
        d.microphone = &microphone_;
        d.playback = &playback_;
        d.systemAudio = &systemAudio_;
        d.usbDevices = &usb_;
        d.bluetooth = &bluetooth_;
        // displays_ always exists as a member, but is offered only with an X session. The same
        // goes for idle_ and picker_ below: null tells the caller that the feature is not there.
        d.displayOutputs = x_ ? &displays_ : nullptr;
        d.idleTime = x_ ? &idle_ : nullptr;
        d.fileEvents = &files_;
        d.localeClock = &localeClock_;
        d.screenDimmer = dimmer_.get();
        d.backlight = &backlight_;
        d.fileManager = &fileManager_;
        d.i2cPorts = &i2cPorts_;
        d.textRecognizer = &recognizer_;
        d.screenPicker = x_ ? &picker_ : nullptr;
        return d;
    }
    bool simulated() const override { return false; }
    // Returns the text from the constructor's attempt to open the X session; it is not refreshed
    // later.
    std::string displayProblem() const override { return problem_; }

private:
    std::string problem_;
    // Shared with the window, app, screen, trust, keyboard and pointer parts. It is declared ahead
    // of them, as is model_, which several of them take by reference.
    std::shared_ptr<linux_desktop::XcbSession> x_;
    std::unique_ptr<linux_desktop::X11WindowModel> model_;
    std::unique_ptr<linux_desktop::X11Windows> windows_;
    std::unique_ptr<linux_desktop::X11Apps> apps_;
    std::unique_ptr<linux_desktop::X11AppIcons> appIcons_;
    std::unique_ptr<linux_desktop::X11Screens> screens_;
    std::unique_ptr<linux_desktop::X11Trust> trust_;
    linux_desktop::ProcMemory memory_;
    linux_desktop::DBusInstanceBus instance_;
    linux_desktop::SignalPipe signals_;
    std::unique_ptr<linux_desktop::X11KeyboardTap> keyboardTap_;
    std::unique_ptr<linux_desktop::X11PointerWatch> pointer_;
    std::unique_ptr<linux_desktop::X11PointerMonitor> pointerMonitor_;
    // Source for the sleep relay when x_ is null; x11Events_ serves when there is a session. Both
    // are always constructed, and the relay holds on to just one of them.
    linux_desktop::QuietWorkspaceEvents workspaceEvents_;
    linux_desktop::X11WorkspaceEvents x11Events_;
    // Given out as the window capture when x_ is null, in place of x11Capture_.
    linux_desktop::MissingWindowCapture windowCapture_;
    linux_desktop::X11WindowCapture x11Capture_;
    linux_desktop::PsiMemoryPressure psiPressure_;
    linux_desktop::ExecSelfLauncher selfLauncher_;
    linux_desktop::DesktopFileApps installedApps_;
    linux_desktop::InotifyFolderWatch folderWatch_;
    linux_desktop::XdgDesktopEntries entries_{siblingExecutable("larkspin")};
    linux_desktop::LogindPower power_;
    linux_desktop::UPowerSources powerSources_;
    linux_desktop::LogindSessionEvents sessionEvents_;
    linux_desktop::QtLocaleClock localeClock_;
    linux_desktop::ProcSystemLoad load_;
    linux_desktop::CanberraSounds sounds_;
    linux_desktop::LibsecretStore secrets_;
    // Has to stay above applicationPaste_, whose opening function keeps a plain pointer to this
    // object.
    std::unique_ptr<linux_desktop::X11Pasteboard> pasteboard_;
    std::unique_ptr<linux_desktop::FirstUseDragWatch> dragWatch_;
    std::unique_ptr<linux_desktop::FirstUseApplicationPaste> applicationPaste_;
    std::unique_ptr<linux_desktop::AtspiAccessibility> accessibility_;
    linux_desktop::QtImageTranscoder transcoder_;
    linux_desktop::TesseractRecognizer recognizer_;
    linux_desktop::QtScreenPicker picker_;
    linux_desktop::NetworkManagerNetwork network_;
    linux_desktop::MountTableVolumes volumes_;
    linux_desktop::PulseAudioOutput audio_;
    linux_desktop::PulseAudioCapture microphone_;
    linux_desktop::PulseAudioPlayback playback_;
    linux_desktop::PulseSystemAudioCapture systemAudio_;
    linux_desktop::UdevUsbDevices usb_;
    linux_desktop::BlueZBluetooth bluetooth_;
    linux_desktop::RandrDisplayOutputs displays_;
    linux_desktop::X11IdleTime idle_;
    std::unique_ptr<linux_desktop::RandrScreenDimmer> dimmer_;
    linux_desktop::LogindBacklight backlight_;
    linux_desktop::DBusFileManager fileManager_;
    linux_desktop::DevI2cPorts i2cPorts_;
    linux_desktop::InotifyFileEvents files_;
    // Declared last so that it is destroyed first, while the workspace and session event sources
    // it was built on still exist.
    std::unique_ptr<SleepRelay> sleepRelay_;
};

// The simulated desktop for whole-program runs: the windows are in memory, but the
// instance name and signals are real, so single-instance and quitting behave as they do.
class SimHost final : public DesktopHost {
public:
    // The world takes this process's real id, so that it agrees with the real instance, signal and
    // load parts that desktop() puts in.
    explicit SimHost(sim::SimWorld world) : sim_(std::move(world)) { sim_.world.selfPid = ::getpid(); }
    // Starts from the simulation's full set and overwrites selected fields with real parts;
    // whatever is not overwritten stays simulated. As with the Linux host, the pointers last only
    // as long as this object.
    Desktop desktop() override {
        auto d = sim_.desktop();
        d.instance = &instance_;
        d.terminationSignals = &signals_;
        d.selfLauncher = &selfLauncher_;
        // Links and starting at login go through the user's real desktop files.
        d.entries = &entries_;
        // Other processes are real ones: "--energy" samples the running instance.
        d.load = &load_;
        // Files are real too: the shared layouts folder is watched for real.
        d.folderWatch = &folderWatch_;
        return d;
    }
    bool simulated() const override { return true; }
    // No X session is opened here, so there is no problem to report.
    std::string displayProblem() const override { return {}; }

private:
    sim::SimDesktop sim_;
    linux_desktop::DBusInstanceBus instance_;
    linux_desktop::SignalPipe signals_;
    linux_desktop::ExecSelfLauncher selfLauncher_;
    linux_desktop::ProcSystemLoad load_;
    linux_desktop::InotifyFolderWatch folderWatch_;
    linux_desktop::XdgDesktopEntries entries_{siblingExecutable("larkspin")};
};

}  // namespace

// Null comes back only when the simulation was chosen and its world could not be made;
// simulatedWorld() is given error for the reason. On the real path error is not touched and a host
// is returned even without a display, so callers have to ask displayProblem() about that.
std::unique_ptr<DesktopHost> openDesktop(std::string* error) {
    if (simulatedDesktopChosen()) {
        auto world = simulatedWorld(error);
        if (!world) return nullptr;
        // The world is moved into the host, which then owns it; the local copy must not be used
        // afterwards.
        return std::make_unique<SimHost>(std::move(*world));
    }
    return std::make_unique<LinuxHost>();
}

}  // namespace platform
