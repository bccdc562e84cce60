// The tray icon on a real X display: it docks into a tray host when there is one, and the
// program runs on without one.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"

using testing_support::RunningProgram;

namespace {

bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

std::string windowTree() { return base::runChild({"xwininfo", "-root", "-tree"}).out; }

// Whether a window of class `klass` sits inside a window whose line mentions `host`.
bool nestedIn(const std::string& tree, const std::string& klass, const std::string& host) {
    std::istringstream lines(tree);
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> ancestors;  // indentation, line
    while (std::getline(lines, line)) {
        auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        while (!ancestors.empty() && ancestors.back().first >= indent) ancestors.pop_back();
        if (line.find("\"" + klass + "\")") != std::string::npos)
            for (auto& [i, a] : ancestors)
                if (a.find(host) != std::string::npos) return true;
        ancestors.emplace_back(indent, line);
    }
    return false;
}

// Polls the X server (another process's state, not a timer of ours) until `ready` holds.
template <typename F>
bool eventually(F ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::map<std::string, std::optional<std::string>> realDesktop() { return {{"LARKSPIN_PLATFORM", std::nullopt}}; }

}  // namespace

TEST(Tray, WithoutATrayHostTheProgramRunsAndSaysSoOnce) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (windowTree().find("\"trayer\"") != std::string::npos) GTEST_SKIP() << "a tray host already runs";
    RunningProgram program({}, realDesktop(), false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    const std::string line = "larkspin: no system tray on this desktop; Brisklet runs without its tray icon\n";
    auto first = program.err().find(line);
    EXPECT_NE(first, std::string::npos) << program.err();
    EXPECT_EQ(program.err().find(line, first + 1), std::string::npos);
}

TEST(Tray, TheIconDocksIntoTheTrayHost) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (base::runChild({"sh", "-c", "command -v trayer"}).exit.code != 0) GTEST_SKIP() << "trayer is not installed";
    bool ownTrayer = windowTree().find("\"trayer\"") == std::string::npos;
    std::unique_ptr<base::ChildProcess> trayer;
    if (ownTrayer) {
        base::ChildOptions quiet;
        trayer = base::ChildProcess::start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                            "--height", "24"},
                                           quiet);
        ASSERT_TRUE(trayer);
        ASSERT_TRUE(eventually([] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }));
    }
    RunningProgram program({}, realDesktop(), false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_TRUE(eventually([] { return nestedIn(windowTree(), "Brisklet", "trayer"); })) << windowTree();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(program.err().find("no system tray"), std::string::npos) << program.err();
    if (trayer) trayer->terminate();
}
