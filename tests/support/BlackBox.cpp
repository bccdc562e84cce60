/*
 * Starts the program under test in a throwaway home and hands back its exit code and output.
 * runProgram covers one complete run, while RunningProgram keeps a child alive so that a test can
 * wait for text on standard error and then stop it with a signal. Both build the child's
 * environment in layers, beginning with the ScratchHome folders and ending with the caller's
 * entries, so the caller wins. Text read while waiting stays in the same buffer that stop() later
 * passes to collect(). Fixture and program paths come from environment variables, with compiled-in
 * values as the fallback.
 */
#include "support/BlackBox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Paths.h"

namespace testing_support {

std::string programPath() {
    const char* p = std::getenv("LARKSPIN_EXECUTABLE");
    // Only an unset variable selects the compiled-in path.
    return p ? p : LARKSPIN_BUILT_EXECUTABLE;
}

std::string fixturePath(const std::string& name) {
    const char* p = std::getenv("LARKSPIN_TEST_FIXTURES");
    return std::string(p ? p : LARKSPIN_SOURCE_FIXTURES) + "/" + name;
}

// Takes the parent of the compiled-in fixtures folder, so LARKSPIN_TEST_FIXTURES has no influence
// here.
std::string testsSourcePath() { return std::filesystem::path(LARKSPIN_SOURCE_FIXTURES).parent_path().string(); }

ScratchHome::ScratchHome() : path(base::makePrivateTempDirectory("larkspin-test-home").string()) {
    std::error_code ec;
    // Only the runtime folder is created here; environment() merely names the configuration, data,
    // cache and state folders.
    std::filesystem::create_directory(path + "/run", ec);
    std::filesystem::permissions(path + "/run", std::filesystem::perms::owner_all, ec);
}

ScratchHome::~ScratchHome() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

std::map<std::string, std::optional<std::string>> ScratchHome::environment() const {
    return {{"HOME", path},
            {"XDG_CONFIG_HOME", path + "/.config"},
            {"XDG_DATA_HOME", path + "/.local/share"},
            {"XDG_CACHE_HOME", path + "/.cache"},
            {"XDG_STATE_HOME", path + "/.local/state"},
            {"XDG_RUNTIME_DIR", path + "/run"}};
}

ProgramRun runProgram(const std::vector<std::string>& args, const std::string& simState,
                      std::map<std::string, std::optional<std::string>> environment,
                      std::chrono::milliseconds timeout) {
    ScratchHome home;
    base::ChildOptions options;
    options.environment = home.environment();
    options.environment["LARKSPIN_PLATFORM"] = "sim";
    if (!simState.empty()) {
        auto file = home.path + "/sim-state.json";
        // The temporary stream closes at the end of this statement, so the state is fully written
        // before the program starts.
        std::ofstream(file) << simState;
        options.environment["LARKSPIN_SIM_STATE"] = file;
    }
    // Applied last so that a test can replace any value set above, including the home folders and
    // the platform.
    for (auto& [k, v] : environment) options.environment[k] = v;
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = base::runChild(argv, {}, options, timeout);
    // A program that could not be started gives -1, with the reason appended to err. The scratch
    // home is removed on return, so files written there can't be examined afterwards.
    return {run.startError.empty() ? run.exit.code : -1, run.out, run.err + run.startError};
}

}  // namespace testing_support

#include <poll.h>
#include <unistd.h>

namespace testing_support {

RunningProgram::RunningProgram(const std::vector<std::string>& args,
                               std::map<std::string, std::optional<std::string>> environment, bool simulated,
                               const std::string& executable) {
    base::ChildOptions options;
    options.environment = home_.environment();
    if (simulated) options.environment["LARKSPIN_PLATFORM"] = "sim";
    options.environment["LARKSPIN_LOG_STDERR"] = "1";
    options.environment["LARKSPIN_SKIP_ONBOARDING"] = "1";
    for (auto& [k, v] : environment) options.environment[k] = v;
    std::vector<std::string> argv{executable.empty() ? programPath() : executable};
    argv.insert(argv.end(), args.begin(), args.end());
    // On failure child_ stays null and err_ receives the reason. The other methods check for that
    // null before they use the child.
    child_ = base::ChildProcess::start(argv, options, &err_);
}

RunningProgram::~RunningProgram() {
    // Runs before the members are destroyed, so the program is told to end while its home folder
    // still exists.
    if (child_ && child_->running()) child_->terminate(std::chrono::seconds(5));
}

pid_t RunningProgram::pid() const { return child_ ? child_->pid() : -1; }

bool RunningProgram::waitForError(const std::string& text, std::chrono::milliseconds timeout) {
    if (!child_) return false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Searches everything gathered so far, so text that arrived during an earlier wait matches at
    // once without another read.
    while (err_.find(text) == std::string::npos) {
        // Recomputed on each pass, so a program that keeps printing other text can't extend the
        // wait beyond the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{child_->stderrFd(), POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        auto n = ::read(child_->stderrFd(), buffer, sizeof buffer);
        if (n <= 0) return false;  // the program ended
        err_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

int RunningProgram::stop(int signal, std::chrono::milliseconds timeout) {
    if (!child_) return -1;
    child_->signal(signal);
    // Standard output is first read here; waitForError() drains only standard error.
    auto exit = child_->collect(&out_, &err_, timeout);
    return exit.code;
}

bool haveSessionBus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as no bus.
    return bus && *bus;
}

std::optional<std::string> firstOutputLine(base::ChildProcess& child, std::chrono::milliseconds timeout) {
    std::string text;
    pollfd p{child.stdoutFd(), POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
        char buffer[512];
        auto n = ::read(child.stdoutFd(), buffer, sizeof buffer);
        if (n <= 0) break;
        // One read may bring more than the first line, and the surplus is dropped: "4567\nmore"
        // yields "4567". Callers that go on reading this stream need a child that pauses after its
        // first line.
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.find('\n') == std::string::npos) return std::nullopt;
    return text.substr(0, text.find('\n'));
}

}  // namespace testing_support
