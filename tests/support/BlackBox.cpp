#include "support/BlackBox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Paths.h"

namespace testing_support {

std::string programPath() {
    const char* p = std::getenv("LARKSPIN_EXECUTABLE");
    return p ? p : "larkspin";
}

std::string fixturePath(const std::string& name) {
    const char* p = std::getenv("LARKSPIN_TEST_FIXTURES");
    return std::string(p ? p : "tests/fixtures") + "/" + name;
}

ScratchHome::ScratchHome() : path(base::makePrivateTempDirectory("larkspin-test-home").string()) {}

ScratchHome::~ScratchHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::map<std::string, std::optional<std::string>> ScratchHome::environment() const {
    return {{"HOME", path},
            {"XDG_CONFIG_HOME", path + "/.config"},
            {"XDG_DATA_HOME", path + "/.local/share"}};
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
        std::ofstream(file) << simState;
        options.environment["LARKSPIN_SIM_STATE"] = file;
    }
    for (auto& [k, v] : environment) options.environment[k] = v;
    std::vector<std::string> argv{programPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = base::runChild(argv, {}, options, timeout);
    return {run.startError.empty() ? run.exit.code : -1, run.out, run.err + run.startError};
}

}  // namespace testing_support
