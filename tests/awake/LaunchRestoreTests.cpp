// The tray program restores the saved Keep Awake session at launch and keeps it at quit.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/BlackBox.h"

namespace awake_tests {

namespace {

// Ties the test and the program to one defaults file in a scratch home: the test writes it before
// launch, environment() points the child's XDG_CONFIG_HOME at it, and read() sees what the program
// left there. Declare it before RunningProgram, so that the folder is destroyed only after the
// program object.
struct ProgramDefaults {
    testing_support::ScratchHome home;
    std::filesystem::path file() const { return home.path + "/.config/com.corvantis.larkspin/defaults.json"; }
    void write(const nlohmann::json& values) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << values.dump();
    }
    nlohmann::json read() const {
        std::ifstream in(file());
        auto j = nlohmann::json::parse(in, nullptr, false);
        // Exceptions are off in the parse above, so a missing, empty or half-written file counts
        // as having no keys and waitFor can poll while the program is saving.
        return j.is_discarded() ? nlohmann::json::object() : j;
    }
    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"XDG_CONFIG_HOME", home.path + "/.config"}};
    }
    // Waits for the program to make `done` true of its defaults.
    bool waitFor(const std::function<bool(const nlohmann::json&)>& done) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(read())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TEST(LaunchRestore, AtLaunchStartsASessionThatOutlivesTheQuit) {
    ProgramDefaults defaults;
    // No saved session is written here, so a record that appears must come from the launch itself.
    defaults.write({{"keepAwakeAtLaunch", true}, {"onboardingCompleted", true}});
    testing_support::RunningProgram program({}, defaults.environment());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(defaults.waitFor([](auto& d) { return d.contains("keepAwakeSavedSession"); })) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
    // Read only after the exit, so the record shown is the one that survived the quit.
    auto record = defaults.read().value("keepAwakeSavedSession", nlohmann::json());
    EXPECT_EQ(record, (nlohmann::json{{"indefinite", true}, {"source", "Manual session"}}));
}

TEST(LaunchRestore, AnExpiredRecordIsDeletedAtLaunch) {
    ProgramDefaults defaults;
    // An end time 60 seconds in the past makes the record expired before the program even starts.
    defaults.write({{"keepAwakeSavedSession", {{"indefinite", false}, {"untilEpoch", epochNow() - 60}, {"source", "URL link"}}},
                    {"onboardingCompleted", true}});
    testing_support::RunningProgram program({}, defaults.environment());
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(defaults.waitFor([](auto& d) { return !d.contains("keepAwakeSavedSession"); })) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
}

}  // namespace awake_tests
