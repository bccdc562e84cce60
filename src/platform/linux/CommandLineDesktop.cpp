/*
 * Chooses and builds the desktop for command-line runs, either the X11 one or a simulated one, by
 * an environment variable. Both hosts own their parts and hand out a Desktop of plain pointers to
 * them, so a host must outlive each Desktop taken from it. The simulated host is built from a
 * world that is loaded first, and a failed load stops the opening; a missing X display does not,
 * and is reported by the host itself.
 */
#include "platform/linux/CommandLineDesktop.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "base/AtomicFile.h"
#include "base/JsonReading.h"
#include "platform/linux/InstanceCaller.h"
#include "platform/linux/ProcSystemLoad.h"
#include "platform/linux/ProcMemory.h"
#include "platform/linux/X11System.h"
#include "platform/linux/X11Windows.h"
#include "platform/sim/SimDesktop.h"

namespace platform {

namespace {

class CommandLineLinuxHost final : public DesktopHost {
public:
    // Each step depends on the one before: without a connection there is no window model, and
    // without both there are no windows, applications or screens. With `windows` false no
    // connection is tried, so displayProblem() stays empty.
    explicit CommandLineLinuxHost(bool windows) {
        if (windows) x_ = linux_desktop::XcbSession::open(&problem_);
        if (x_) model_ = linux_desktop::X11WindowModel::open();
        if (x_ && model_) {
            windows_ = std::make_unique<linux_desktop::X11Windows>(x_, *model_);
            apps_ = std::make_unique<linux_desktop::X11Apps>(x_, *windows_, *model_);
            screens_ = std::make_unique<linux_desktop::X11Screens>(x_);
        }
        // Built even when x_ is null, so trust is present in the Desktop in either case.
        trust_ = std::make_unique<linux_desktop::X11Trust>(x_);
    }
    Desktop desktop() override {
        // The applications, windows and screens are null here when the display was not opened, so
        // callers must check them before use.
        Desktop d{apps_.get(), windows_.get(), screens_.get(), trust_.get(), &memory_, &instance_, nullptr};
        d.load = &load_;
        return d;
    }
    bool simulated() const override { return false; }
    std::string displayProblem() const override { return problem_; }

private:
    std::string problem_;
    std::shared_ptr<linux_desktop::XcbSession> x_;
    // windows_ and apps_ are built on references to this model. Members are destroyed in reverse
    // order, so it has to stay declared before them, as windows_ has to before apps_.
    std::unique_ptr<linux_desktop::X11WindowModel> model_;
    std::unique_ptr<linux_desktop::X11Windows> windows_;
    std::unique_ptr<linux_desktop::X11Apps> apps_;
    std::unique_ptr<linux_desktop::X11Screens> screens_;
    std::unique_ptr<linux_desktop::X11Trust> trust_;
    linux_desktop::ProcMemory memory_;
    linux_desktop::InstanceCaller instance_;
    linux_desktop::ProcSystemLoad load_;
};

// The simulated windows, with the real instance name and the real processes, as the tray
// program's simulated desktop has them.
class CommandLineSimHost final : public DesktopHost {
public:
    // The process id in the loaded state is replaced by the real one, whatever the file said.
    explicit CommandLineSimHost(sim::SimWorld world) : sim_(std::move(world)) { sim_.world.selfPid = ::getpid(); }
    Desktop desktop() override {
        auto d = sim_.desktop();
        d.instance = &instance_;
        d.load = &load_;
        return d;
    }
    bool simulated() const override { return true; }
    std::string displayProblem() const override { return {}; }

private:
    sim::SimDesktop sim_;
    linux_desktop::InstanceCaller instance_;
    linux_desktop::ProcSystemLoad load_;
};

}  // namespace

// Only the exact text "sim" counts; an unset variable, an empty one or "SIM" selects the X11
// desktop.
bool simulatedDesktopChosen() {
    const char* kind = std::getenv("LARKSPIN_PLATFORM");
    return kind && std::string_view(kind) == "sim";
}

std::optional<sim::SimWorld> simulatedWorld(std::string* error) {
    const char* file = std::getenv("LARKSPIN_SIM_STATE");
    // An empty value is treated like an unset one, giving the basic world rather than a read
    // error.
    if (!file || !*file) return sim::SimWorld::basic();
    base::FileError readError;
    auto text = base::readFile(file, &readError);
    if (!text) {
        if (error) *error = readError.message;
        return std::nullopt;
    }
    // Shared by the parse and content errors, so that both name the file; `error` may be null.
    auto failed = [&](const std::string& why) -> std::optional<sim::SimWorld> {
        if (error) *error = std::string("cannot load the simulated desktop from ") + file + ": " + why;
        return std::nullopt;
    };
    std::string why;
    auto state = base::parseJson(*text, &why);
    if (!state) return failed(why);
    // fromJson throws for a state it cannot use; the exception is turned into the same empty
    // result as a parse error.
    try {
        return sim::SimWorld::fromJson(*state);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

// Null comes only from the simulated branch, which also ignores `windows`. On the X11 branch
// `error` is left untouched, so the caller has to ask displayProblem().
std::unique_ptr<DesktopHost> openCommandLineDesktop(std::string* error, bool windows) {
    if (simulatedDesktopChosen()) {
        auto world = simulatedWorld(error);
        if (!world) return nullptr;
        return std::make_unique<CommandLineSimHost>(std::move(*world));
    }
    return std::make_unique<CommandLineLinuxHost>(windows);
}

}  // namespace platform
