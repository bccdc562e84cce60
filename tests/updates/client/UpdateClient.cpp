// The running copy in the whole-update tests: the program's updates subsystem as the program
// wires it (its own process id, detached starts, the hand-over to `--finish-update` of the
// entry executable as it quits), with the test's feed, key and certificate in place of the
// build's. It checks, installs what the feed offers, and then either quits for the hand-over
// ("quitting") or reports the failure ("failed: ...") and stays running until its input ends.
//
//   brisklet_update_client FEED-URL CA-FILE ENTRY-EXECUTABLE INSTALL-ROOT
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/linux/UpdateHandover.h"
#include "updates/UpdatesRuntime.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: brisklet_update_client FEED-URL CA-FILE ENTRY-EXECUTABLE INSTALL-ROOT\n";
        return 2;
    }
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    updates::UpdateSettings settings;
    settings.host = "127.0.0.1";
    settings.releaseKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";  // RFC 8032 TEST 1
    settings.version = "1.4.0";
    settings.build = 3;
    settings.feedAddress = argv[1];
    settings.caFile = argv[2];
    bool quit = false;
    updates::UpdatesRuntime runtime({scheduler, defaults, settings, argv[4], argv[3], platform::ownProcessId(),
                                     platform::startDetachedProgram, [&quit] { quit = true; }});
    using Kind = updates::UpdateState::Kind;
    auto& checker = runtime.checker;
    auto runWhile = [&](auto busy) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             busy() && std::chrono::steady_clock::now() < end;) {
            scheduler.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    checker.check(false);
    runWhile([&] { return checker.state().kind == Kind::checking; });
    if (checker.state().kind != Kind::available || !checker.state().manifest) {
        std::cout << "check: " << static_cast<int>(checker.state().kind) << " " << checker.state().text << std::endl;
        return 3;
    }
    checker.installAndRelaunch(*checker.state().manifest);
    runWhile([&] { return !quit && checker.state().kind == Kind::installing; });
    if (quit) {
        std::cout << "quitting" << std::endl;
        return 0;
    }
    std::cout << "failed: " << checker.state().text << std::endl;
    // The old copy goes on running.
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 1;
}
