#pragma once
// An X server of the test's own, for tests that change or kill the server: the shared test
// display stays as the other tests expect it. Xvfb picks a free display number and writes it
// to standard output; an empty `display` means Xvfb did not start.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/ChildProcess.h"
#include "support/BlackBox.h"

namespace testing_support {

struct PrivateXServer {
    // `extra`: more of Xvfb's options, such as "-extension", "Composite" for a server without one.
    explicit PrivateXServer(const std::string& screenSize = "640x480x24", const std::vector<std::string>& extra = {}) {
        base::ChildOptions options;
        options.pipeStdin = false;
        options.pipeStderr = false;
        options.nullStderr = true;
        std::vector<std::string> argv{"Xvfb", "-displayfd", "1", "-screen", "0", screenSize, "-nolisten", "tcp"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        server = base::ChildProcess::start(argv, options);
        if (!server) return;
        if (auto number = firstOutputLine(*server, std::chrono::seconds(10))) display = ":" + *number;
    }
    std::unique_ptr<base::ChildProcess> server;
    std::string display;
};

}  // namespace testing_support
