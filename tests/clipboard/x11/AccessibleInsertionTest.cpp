// Text inserted into another application's field on the real accessibility bus (AT-SPI):
// a Qt window with accessibility on gets it in its line edit, at the caret; a window that
// is not on the bus gets nothing and the clipboard stays as it was; an application that
// stops answering costs a bounded wait on the inserter's thread, never on the main thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>
#include <future>
#include <iostream>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "clipboard/Inserter.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/QtTestApp.h"

using namespace clipboard;
using platform::linux_desktop::AtspiAccessibility;

namespace {

// Started again as its own process, this test program is the field text goes into: one
// line edit holding "Hello" with the caret at its end, printing every text it gets.
const bool insertionTargetMode = [] {
    if (!std::getenv("BRISKLET_INSERTION_TARGET")) return false;
    int argc = 1;
    char name[] = "insertion-target";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("insertion target");
    field.setText("Hello");
    field.resize(360, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::cout << "TEXT " << text.toStdString() << std::endl;
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    std::cout << "READY" << std::endl;
    QTimer::singleShot(30000, &app, &QApplication::quit);
    app.exec();
    std::_Exit(0);
}();

bool runs(const std::vector<std::string>& argv) {
    base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
    auto child = base::ChildProcess::start(argv, quiet);
    if (!child) return false;
    auto exit = child->wait(std::chrono::seconds(5));
    return exit && exit->succeeded();
}

std::optional<std::string> readClipboard() {
    base::ChildOptions options{.pipeStdin = false, .nullStderr = true};
    auto xclip = base::ChildProcess::start({"xclip", "-selection", "clipboard", "-o"}, options);
    if (!xclip) return std::nullopt;
    std::string out, err;
    auto exit = xclip->collect(&out, &err, std::chrono::seconds(5));
    if (!exit.succeeded()) return std::nullopt;
    return out;
}

// Waits, bounded, for what another process does, keeping Qt's loop turning.
bool eventually(const std::function<bool()>& done, int ms = 8000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class AccessibleInsertion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
        if (!std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
            GTEST_SKIP() << "needs the accessibility bus (scripts/setup installs at-spi2-core)";
        if (!runs({"xclip", "-version"})) GTEST_SKIP() << "needs xclip (scripts/setup installs it)";
        testing_support::qtApp();
        std::string error;
        bus = AtspiAccessibility::open(&error);
        if (!bus) GTEST_SKIP() << "the accessibility bus did not start: " << error;
        if (!eventually([&] { return bus->listening(); }, 10000))
            GTEST_SKIP() << "the accessibility bus did not start (at-spi-bus-launcher)";
        paste = platform::linux_desktop::X11ApplicationPaste::open(&error);
        ASSERT_TRUE(paste) << error;
        pasteboard = platform::linux_desktop::X11Pasteboard::open(&error);
        ASSERT_TRUE(pasteboard) << error;
        inserter = std::make_unique<Inserter>(InserterNeeds{
            .accessibility = *bus,
            .frontmost = [this] { return paste->frontmostPid(); },
            .onMain =
                [](std::function<void()> step) {
                    step();
                    return true;
                },
            .sleep = [](base::Duration d) { std::this_thread::sleep_for(d); },
            .pasteboard = pasteboard.get(),
            .scheduler = &scheduler});
    }
    void TearDown() override {
        if (target) {
            target->signal(SIGCONT);
            target->terminate(std::chrono::seconds(2));
        }
        inserter.reset();
        bus.reset();
    }

    // Starts the target window, with or without accessibility, and waits until it is in front.
    void startTarget(bool accessible) {
        base::ChildOptions options{.environment = {{"BRISKLET_INSERTION_TARGET", "1"}}, .pipeStdin = false};
        // Without it the window stays off the bus (nothing here asks for a screen reader).
        options.environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] =
            accessible ? std::optional<std::string>("1") : std::nullopt;
        std::string error;
        target = base::ChildProcess::start({program_invocation_name}, options, &error);
        ASSERT_TRUE(target) << error;
        pid = static_cast<platform::Pid>(target->pid());
        ASSERT_TRUE(eventually([&] { return output().find("READY") != std::string::npos; }));
        ASSERT_TRUE(eventually([&] { return paste->frontmostPid() == pid; })) << "the target never came to the front";
    }
    // Runs `job` on the bus's thread and waits for it, bounded.
    template <typename T>
    std::optional<T> onBus(std::function<T()> job, int seconds = 10) {
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        bus->perform([promise, job] { promise->set_value(job()); });
        if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) return std::nullopt;
        return future.get();
    }
    bool focusKnown() {
        return eventually([&] { return onBus<bool>([&] { return bus->focusedElement(pid) != nullptr; }).value_or(false); });
    }
    const std::string& output() {
        pollfd ready{target->stdoutFd(), POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            auto n = ::read(target->stdoutFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    bool putOnClipboard(const std::string& content) {
        base::ChildOptions inputOnly{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
        auto xclip = base::ChildProcess::start({"xclip", "-selection", "clipboard", "-i"}, inputOnly);
        if (!xclip || !xclip->writeStdin(content)) return false;
        xclip->closeStdin();
        auto exit = xclip->wait(std::chrono::seconds(5));
        return exit && exit->succeeded() && eventually([&] { return readClipboard() == content; });
    }

    base::ManualScheduler scheduler;
    std::unique_ptr<AtspiAccessibility> bus;
    std::unique_ptr<platform::linux_desktop::X11ApplicationPaste> paste;
    std::unique_ptr<platform::linux_desktop::X11Pasteboard> pasteboard;
    std::unique_ptr<Inserter> inserter;
    std::unique_ptr<base::ChildProcess> target;
    platform::Pid pid = 0;
    std::string text;
};

}  // namespace

TEST_F(AccessibleInsertion, LandsAtTheCaretOfAnAccessibleLineEdit) {
    startTarget(true);
    ASSERT_TRUE(focusKnown()) << "no focus event came from the target";
    ASSERT_TRUE(putOnClipboard("mine"));
    // "Hello" ends in a letter: one space, then the text; the emoji is two UTF-16 units.
    auto ok = onBus<bool>([&] { return inserter->insertIntoFocused("w\xC3\xB6rld \xF0\x9F\x98\x80", pid); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(eventually([&] { return output().find("TEXT Hello w\xC3\xB6rld \xF0\x9F\x98\x80\n") != std::string::npos; }))
        << output();
    // The caret followed: the next insertion lands after it, the field read across the emoji.
    auto second = onBus<bool>([&] { return inserter->insertIntoFocused("again", pid); });
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(*second);
    EXPECT_TRUE(eventually([&] {
        return output().find("TEXT Hello w\xC3\xB6rld \xF0\x9F\x98\x80 again\n") != std::string::npos;
    })) << output();
    EXPECT_EQ(readClipboard(), "mine");
}

TEST_F(AccessibleInsertion, AWindowWithoutAccessibilityGetsNothingAndTheClipboardStays) {
    startTarget(false);
    ASSERT_TRUE(putOnClipboard("mine"));
    auto before = pasteboard->changeCount();
    auto ok = onBus<bool>([&] { return inserter->insertIntoFocused("words", pid); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_FALSE(*ok);
    EXPECT_EQ(pasteboard->changeCount(), before);
    EXPECT_EQ(readClipboard(), "mine");
    EXPECT_EQ(output().find("TEXT"), std::string::npos) << output();
}

TEST_F(AccessibleInsertion, AnApplicationThatStopsAnsweringIsGivenUpOnWithoutHoldingTheMainThread) {
    startTarget(true);
    ASSERT_TRUE(focusKnown()) << "no focus event came from the target";
    target->signal(SIGSTOP);
    std::optional<bool> result;
    inserter->insertIntoFocusedAsync("words", pid, [&](bool ok) { result = ok; });
    // The call came back at once; the answer follows through the main thread's scheduler.
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(eventually(
        [&] {
            scheduler.runPending();
            return result.has_value();
        },
        10000))
        << "the insertion never ended";
    EXPECT_EQ(result, std::optional<bool>(false));
}
