// Text inserted into another application's field on the real accessibility bus (AT-SPI):
// a Qt window with accessibility on gets it in its line edit, at the caret; a window that
// is not on the bus gets nothing and the clipboard stays as it was; an application that
// stops answering costs a bounded wait on the inserter's thread, never on the main thread.
// A GTK 3 window (tests/support/gtk-text-client.py) gets it in its entry and its text view,
// over the selection or at the caret, and through its Edit > Paste where its focused area
// offers no editable text, with the user's clipboard put back afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <future>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "clipboard/Inserter.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/BlackBox.h"
#include "support/McpPeer.h"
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
        paste = platform::linux_desktop::X11ApplicationPaste::open(&error);
        ASSERT_TRUE(paste) << error;
        pasteboard = platform::linux_desktop::X11Pasteboard::open(&error);
        ASSERT_TRUE(pasteboard) << error;
        listen();
    }
    // Reaches the bus and listens to its focus events from now on, with an inserter over it.
    void listen() {
        inserter.reset();
        bus.reset();
        std::string error;
        bus = AtspiAccessibility::open(&error);
        if (!bus) GTEST_SKIP() << "the accessibility bus did not start: " << error;
        // Reaching the bus may start its launcher, slow on a busy machine.
        if (!eventually([&] { return bus->listening(); }, 30000))
            GTEST_SKIP() << "the accessibility bus did not start (at-spi-bus-launcher)";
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
    // Whether the bus knows the target's focused field; a loaded machine may take seconds.
    bool focusKnown() {
        return eventually([&] { return onBus<bool>([&] { return bus->focusedElement(pid) != nullptr; }).value_or(false); },
                          30000);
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

// The field took the focus before anyone listened on the bus (as when the program starts
// after the application, or the application joins the bus only after showing its window):
// no focus event ever comes, and the application's own tree says where the focus is.
TEST_F(AccessibleInsertion, AFieldFocusedBeforeTheBusWasHeardIsFoundInItsApplication) {
    startTarget(true);
    ASSERT_TRUE(focusKnown()) << "the target never showed its focused field on the bus";
    listen();
    ASSERT_TRUE(bus);
    auto ok = onBus<bool>([&] { return inserter->insertIntoFocused("again", pid); });
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(*ok);
    EXPECT_TRUE(eventually([&] { return output().find("TEXT Hello again\n") != std::string::npos; })) << output();
}

// The GTK window of tests/support/gtk-text-client.py, driven through its standard input.
class GtkInsertion : public AccessibleInsertion {
protected:
    void SetUp() override {
        AccessibleInsertion::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Debian's GTK bindings are built for the system's interpreter, not any other on the path.
        if (!runs({"/usr/bin/python3", "-c",
                   "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"}))
            GTEST_SKIP() << "needs GTK 3's typelib for /usr/bin/python3 (scripts/setup installs gir1.2-gtk-3.0)";
        base::ChildOptions options{.pipeStderr = false, .nullStderr = true};
        // GTK joins the accessibility bus unless told not to.
        options.environment["NO_AT_BRIDGE"] = std::nullopt;
        options.environment["GTK_MODULES"] = std::nullopt;
        auto client = std::filesystem::path(testing_support::testsSourcePath()) / "support/gtk-text-client.py";
        std::string error;
        target = base::ChildProcess::start({"/usr/bin/python3", client.string()}, options, &error);
        ASSERT_TRUE(target) << error;
        pid = static_cast<platform::Pid>(target->pid());
        lines = std::make_unique<testing_support::ChildLines>(*target);
        ASSERT_EQ(lines->next(std::chrono::seconds(20)), std::optional<std::string>("READY"));
        ASSERT_TRUE(eventually([&] { return paste->frontmostPid() == pid; })) << "the GTK window never came to the front";
    }

    void command(const nlohmann::json& words) { ASSERT_TRUE(target->writeStdin(words.dump() + "\n")); }
    nlohmann::json report() {
        command({"report"});
        auto line = lines->next(std::chrono::seconds(10));
        auto out = line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
        return out.is_object() ? out : nlohmann::json::object();
    }
    // How often `widget`'s text has changed.
    int changes(const std::string& widget) {
        return report().value("changes", nlohmann::json::object()).value(widget, -1);
    }
    // Moves the focus to `widget` and waits until the bus has told of it.
    void focus(const std::string& widget) {
        command({"focus", widget});
        ASSERT_TRUE(eventually([&] { return report().value("focus", "") == widget; }));
        ASSERT_TRUE(focusKnown()) << "no focus event came for the " << widget;
    }
    bool insert(const std::string& words) {
        auto ok = onBus<bool>([&] { return inserter->insertIntoFocused(words, pid); });
        return ok.value_or(false);
    }
    // Waits until `widget` holds `expected`; its text as it last was.
    std::string waitFor(const std::string& widget, const std::string& expected) {
        std::string now;
        eventually([&] {
            now = report().value(widget, std::string("(no report)"));
            return now == expected;
        });
        return now;
    }

    std::unique_ptr<testing_support::ChildLines> lines;
};

// Characters, bytes and UTF-16 units all differ in these: "ï" and "é" are two bytes, "✓"
// three, the emoji four bytes and two UTF-16 units.
const std::string kGtkInserted = "caf\xC3\xA9 \xE2\x9C\x93 na\xC3\xAFve";
const std::string kGtkEmoji = "\xF0\x9F\x98\x80";

// Where GTK counts offsets: in characters (code points).
long gtkCharacters(std::string_view utf8) {
    return static_cast<long>(std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

TEST_F(GtkInsertion, TextLandsOnceAtTheCaretOfTheEntryAndTheTextView) {
    struct Case {
        std::string widget, before, after;
    };
    const Case cases[] = {
        {"entry", "na\xC3\xAF" "f " + kGtkEmoji + " ", " ende"},
        {"view", "l\xC3\xADnea \xE2\x86\x92 1\nna\xC3\xAF" "f " + kGtkEmoji + " ", " ende\nzwei"},
    };
    ASSERT_TRUE(putOnClipboard("mine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        focus(c.widget);
        command({"set", c.widget, c.before + c.after});
        auto caret = gtkCharacters(c.before);
        command({"select", c.widget, caret, caret});
        auto before = changes(c.widget);
        EXPECT_TRUE(insert(kGtkInserted));
        EXPECT_EQ(waitFor(c.widget, c.before + kGtkInserted + c.after), c.before + kGtkInserted + c.after);
        // One change only: the text went in once, in one step.
        EXPECT_EQ(changes(c.widget), before + 1);
        // The caret followed the text: the next words go after it, a space between.
        EXPECT_TRUE(insert("encore"));
        EXPECT_EQ(waitFor(c.widget, c.before + kGtkInserted + " encore" + c.after),
                  c.before + kGtkInserted + " encore" + c.after);
    }
    EXPECT_EQ(readClipboard(), "mine");
}

TEST_F(GtkInsertion, ASelectionIsReplaced) {
    const std::string before = "Gr\xC3\xBC\xC3\x9F" "e, " + kGtkEmoji + " ", old = "alte", after = " Welt!";
    const long start = gtkCharacters(before), end = start + gtkCharacters(old);
    ASSERT_TRUE(putOnClipboard("mine"));
    for (const std::string widget : {"entry", "view"}) {
        SCOPED_TRACE(widget);
        focus(widget);
        command({"set", widget, before + old + after});
        command({"select", widget, start, end});
        EXPECT_TRUE(insert(kGtkInserted));
        EXPECT_EQ(waitFor(widget, before + kGtkInserted + after), before + kGtkInserted + after);
    }
    EXPECT_EQ(readClipboard(), "mine");
}

TEST_F(GtkInsertion, AnAreaWithoutEditableTextGetsItThroughEditPasteAndTheClipboardComesBack) {
    ASSERT_TRUE(putOnClipboard("mine"));
    focus("pane");
    EXPECT_TRUE(insert(kGtkInserted));
    EXPECT_EQ(waitFor("pane", kGtkInserted), kGtkInserted);
    auto now = report();
    EXPECT_EQ(now.value("entry", "?"), "");
    EXPECT_EQ(now.value("view", "?"), "");
    // The user's own text comes back once the application has had time to read ours.
    scheduler.advance(Inserter::kRestoreDelay);
    EXPECT_TRUE(eventually([&] { return readClipboard() == "mine"; })) << readClipboard().value_or("(unreadable)");
}

}  // namespace
