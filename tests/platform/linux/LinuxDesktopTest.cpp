// The Linux implementations that need no window manager of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/Paths.h"
#include "platform/linux/DesktopFiles.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/QtDescriptorWatch.h"
#include "platform/linux/QtLocaleClock.h"
#include "platform/linux/QtMainScheduler.h"
#include "platform/linux/ProcMemory.h"
#include "platform/linux/X11System.h"
#include "support/PrivateXServer.h"

namespace fs = std::filesystem;

TEST(QtLocaleClock, EachLocaleWritesTheTimeOfDayInItsOwnForm) {
    struct Case {
        const char* locale;
        int hour, minute;
        const char* shown;
    };
    // Five past midnight is the telling case: a 12-hour clock writes hour 0 as 12, a 24-hour one
    // pads it to 00.
    for (auto c : {Case{"en_US", 14, 15, "2:15 PM"}, Case{"en_US", 0, 5, "12:05 AM"}, Case{"de_DE", 14, 15, "14:15"},
                   Case{"de_DE", 0, 5, "00:05"}, Case{"C", 14, 15, "14:15"}, Case{"C", 0, 5, "00:05"}}) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.shown);
        EXPECT_EQ(platform::linux_desktop::QtLocaleClock(c.locale).shortTime(c.hour, c.minute), c.shown);
    }
}

TEST(QtMainScheduler, PostedWorkRunsOnTheEventLoopUnlessCancelled) {
    // QCoreApplication keeps a reference to argc, so the variable must outlive the application
    // object.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    platform::linux_desktop::QtMainScheduler scheduler;
    std::vector<int> ran;
    scheduler.post([&] { ran.push_back(1); });
    auto cancelled = scheduler.post([&] { ran.push_back(2); });
    // Joining at once means the post from the other thread is complete before the loop turns,
    // which makes the expected order 1, 3 certain.
    std::thread([&] { scheduler.post([&] { ran.push_back(3); }); }).join();
    scheduler.cancel(cancelled);
    EXPECT_TRUE(ran.empty());  // nothing runs before the loop turns
    QCoreApplication::processEvents();
    // A second turn would bring out an item that runs twice or a cancelled one that was merely
    // late.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(QtMainScheduler, TimersLongerThanQtCountsWaitInsteadOfFiringAtOnce) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    platform::linux_desktop::QtMainScheduler scheduler;
    std::vector<std::string> fired;
    scheduler.after(std::chrono::milliseconds(0), [&] { fired.push_back("now"); });
    // A signed 32-bit count of milliseconds ends at 2147483647, about 24.8 days. Thirty days are
    // 2592000000 ms, which would wrap to a negative interval.
    scheduler.after(std::chrono::hours(24 * 30), [&] { fired.push_back("30 days"); });
    scheduler.after(std::chrono::hours(24 * 400), [&] { fired.push_back("400 days"); });
    // The largest duration there is: adding it to the current time, or rounding it up, would
    // overflow.
    scheduler.after(base::Duration::max(), [&] { fired.push_back("forever"); });
    scheduler.every(std::chrono::hours(24 * 400), [&] { fired.push_back("every 400 days"); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, (std::vector<std::string>{"now"}));
}

TEST(DesktopFiles, FindsAnApplicationByItsWindowClass) {
    auto dir = base::makePrivateTempDirectory("desktop-files");
    fs::create_directories(dir / "applications");
    std::ofstream(dir / "applications" / "org.example.Notes.desktop")
        << "[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\n[Desktop Action new]\nName=New\n";
    // Named unlike its windows: found by the class its StartupWMClass gives.
    std::ofstream(dir / "applications" / "debian-xterm.desktop")
        << "# comment\n[Desktop Entry]\nName=XTerm\nCategories=System;TerminalEmulator;\nStartupWMClass=XTerm\n";
    // No StartupWMClass here; its TerminalEmulator category is what sets it apart from Notes when
    // the paste keys are chosen.
    std::ofstream(dir / "applications" / "org.example.Console.desktop")
        << "[Desktop Entry]\nName=Console\nCategories=GTK;System;TerminalEmulator;\n";
    // Entries are looked up in the "applications" folder below each data directory, hence the
    // subfolder made above.
    setenv("XDG_DATA_DIRS", dir.c_str(), 1);
    auto entry = platform::linux_desktop::findDesktopEntry("notes", "Notes");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Notes");
    // Neither the translated Name[de] nor the Name in the later action group may replace the
    // entry's own name.
    EXPECT_EQ(entry->name, "Notes");
    EXPECT_FALSE(platform::linux_desktop::findDesktopEntry("unknown", "Unknown"));
    auto xterm = platform::linux_desktop::findDesktopEntry("xterm", "XTerm");
    ASSERT_TRUE(xterm);
    EXPECT_EQ(xterm->id, "debian-xterm");
    EXPECT_TRUE(xterm->terminal);

    // The keys that paste: PRIMARY's Shift+Insert for xterm, the terminal keys for other
    // terminals, Ctrl+V elsewhere.
    using platform::linux_desktop::PasteKeys;
    // The key may be a desktop file's id or a window class: "XTerm" names no file here but is the
    // StartupWMClass of debian-xterm, so both give the same keys. "Unknown" matches nothing and
    // gets the default.
    for (auto [id, keys] : std::initializer_list<std::pair<const char*, PasteKeys>>{
             {"debian-xterm", PasteKeys::shiftInsert},
             {"XTerm", PasteKeys::shiftInsert},
             {"org.example.Console", PasteKeys::ctrlShiftV},
             {"org.example.Notes", PasteKeys::ctrlV},
             {"Unknown", PasteKeys::ctrlV},
         }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(platform::linux_desktop::pasteKeysFor(id), keys);
    }
    // The environment belongs to the whole process, so later tests would otherwise search a
    // directory that is gone.
    unsetenv("XDG_DATA_DIRS");
    fs::remove_all(dir);
}

TEST(ProcMemory, ReadsThisProcessFootprint) {
    auto f = platform::linux_desktop::ProcMemory().footprint();
    ASSERT_TRUE(f);
    EXPECT_GT(f->current, 0u);
    // The peak is a high-water mark, so it can equal the current size but not lie below it.
    EXPECT_GE(f->peak, f->current);
}

// Runs the main loop until `done` holds, at most 10 s (openbox starting or quitting).
template <typename Predicate>
bool trustSettlesTo(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        // The condition is tested before the deadline, so a state reached during the last pause
        // still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending; without the pause this loop would
        // spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(X11Trust, FollowsAWindowManagerThatStartsAndQuitsWithoutAskingTheServer) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
    if (!std::filesystem::exists("/usr/bin/openbox")) GTEST_SKIP() << "needs openbox";
    int argc = 1;
    char name[] = "trust_test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> ownApp;
    // Qt allows one application object per process, so one is made only if none exists. `argc` and
    // `argv` are declared earlier because it refers to them for its whole life.
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, argv);

    // A server of the test's own: the shared display's window manager stays.
    testing_support::PrivateXServer server;
    if (server.display.empty()) GTEST_SKIP() << "Xvfb did not start";
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    std::string sharedDisplay = std::getenv("DISPLAY");
    ::setenv("DISPLAY", server.display.c_str(), 1);
    // A destructor puts the shared display back on every way out, including the early returns of
    // the ASSERT macros below.
    struct RestoreDisplay {
        std::string display;
        ~RestoreDisplay() { ::setenv("DISPLAY", display.c_str(), 1); }
    } restore{sharedDisplay};

    auto session = platform::linux_desktop::XcbSession::open(nullptr);
    ASSERT_TRUE(session);
    // Made before the main loop could be watched, as the program's is, then asked to watch it.
    platform::linux_desktop::X11Trust trust(session, [](int, std::function<void()>) {
        // An empty watch stands for a main loop that cannot be watched yet.
        return std::unique_ptr<platform::linux_desktop::DescriptorWatch>();
    });
    EXPECT_FALSE(trust.watching());
    EXPECT_FALSE(trust.observeChanges([] {})) << "a trust that asks the server cannot tell of changes";
    trust.watchMainLoop(platform::linux_desktop::watchOnQtMainLoop);
    ASSERT_TRUE(trust.watching());
    EXPECT_FALSE(trust.isTrusted()) << "a bare X server has no window manager";
    int changes = 0;
    EXPECT_TRUE(trust.observeChanges([&] { ++changes; }));

    // Asking costs no request: the answer is kept.
    auto before = trust.requestsSent();
    // If each question went to the server, the count below would grow by at least 100.
    for (int i = 0; i < 100; ++i) (void)trust.isTrusted();
    EXPECT_EQ(trust.requestsSent() - before, 1u) << "only the counting request itself";

    base::ChildOptions options;
    options.pipeStdin = false;
    options.pipeStdout = false;
    options.pipeStderr = false;
    options.nullStdout = true;
    options.nullStderr = true;
    options.environment["DISPLAY"] = server.display;
    // The second round shows that the trust goes on watching after a window manager has quit, and
    // notices the next one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto openbox = base::ChildProcess::start({"openbox", "--sm-disable"}, options);
        ASSERT_TRUE(openbox);
        EXPECT_TRUE(trustSettlesTo([&] { return trust.isTrusted(); })) << "openbox started and was not seen";
        // Round 0 expects 1 after the start and 2 after the end, round 1 expects 3 and 4. The
        // exact totals also catch a change that is told twice.
        EXPECT_EQ(changes, 2 * round + 1) << "the start was told";
        openbox->signal(SIGTERM);
        // The process has to be gone before the next wait, so that its exit is what the trust
        // reacts to.
        EXPECT_TRUE(openbox->awaitEnd(std::chrono::seconds(10)));
        EXPECT_TRUE(trustSettlesTo([&] { return !trust.isTrusted(); })) << "openbox quit and was still seen";
        EXPECT_EQ(changes, 2 * round + 2) << "the end was told";
    }
    // The observer refers to `changes`, which is declared after `trust` and so destroyed before
    // it. Clearing the observer keeps it from being called with a dead reference.
    trust.observeChanges(nullptr);
    // Without a main loop to watch on, each question asks the server again; openbox leaves the
    // property naming its gone check window, which is no window manager.
    platform::linux_desktop::X11Trust asking(session);
    EXPECT_FALSE(asking.watching());
    EXPECT_FALSE(asking.isTrusted());
}

TEST(X11Desktop, ADisplayWithAnEwmhWindowManagerIsTrustedAndHasScreens) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (CI runs this under Xvfb with openbox)";
    unsetenv("LARKSPIN_PLATFORM");
    std::string error;
    auto host = platform::openDesktop(&error);
    // The reason openDesktop wrote into `error` is printed if there is no host; going on would
    // dereference null.
    ASSERT_TRUE(host) << error;
    auto desktop = host->desktop();
    EXPECT_TRUE(desktop.trust->isTrusted());
    auto screens = desktop.screens->screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_FALSE(screens[0].frame.isEmpty());
    EXPECT_FALSE(screens[0].visibleFrame.isEmpty());
    // The work area lies within the screen.
    EXPECT_EQ(screens[0].frame.intersected(screens[0].visibleFrame), screens[0].visibleFrame);
}
