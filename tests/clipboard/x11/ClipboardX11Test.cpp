// Clipboard history on the real X11 desktop: copies by other X clients are recorded with the
// application in front as their source, a concealed copy is not, and an entry chosen in the
// panel is written back and pasted into another application's window by Ctrl+V.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "support/McpPeer.h"
#include "support/QtTestApp.h"
#include "support/BlackBox.h"
#include "base/Paths.h"
#include "clipboard/ClipboardRuntime.h"
#include "clipboard/PlainPasteAction.h"
#include "clipboard/ui/ClipboardPanel.h"
#include "clipboard/ui/HtmlText.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/QtImageTranscoder.h"
#include "platform/linux/X11ApplicationPaste.h"
#include "platform/linux/X11Pasteboard.h"

using namespace clipboard;

namespace {

// Started again as its own process, this test program is the paste target: one text field
// that prints every text it is given.
const bool pasteTargetMode = [] {
    if (!std::getenv("BRISKLET_CLIPBOARD_PASTE_TARGET")) return false;
    int argc = 1;
    char name[] = "paste-target";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle("paste target");
    field.resize(360, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::cout << "TEXT " << text.toStdString() << std::endl;
    });
    field.show();
    field.activateWindow();
    std::cout << "READY" << std::endl;
    QTimer::singleShot(30000, &app, &QApplication::quit);
    app.exec();
    std::_Exit(0);
}();

// Started again with BRISKLET_CLIPBOARD_MARKED_COPY, this test program is a password manager
// of its own: it offers the text with the "secret" hint beside it on CLIPBOARD and serves it
// until its standard input closes.
const bool markedCopyMode = [] {
    const char* text = std::getenv("BRISKLET_CLIPBOARD_MARKED_COPY");
    if (!text) return false;
    std::string error;
    auto vault = platform::linux_desktop::X11Pasteboard::open(&error);
    auto bytes = [](std::string_view s) { return platform::Bytes(s.begin(), s.end()); };
    if (!vault || !vault->write({{{{"UTF8_STRING", bytes(text)}, {"text/plain;charset=utf-8", bytes(text)},
                                   {"x-kde-passwordManagerHint", bytes("secret")}}}})) {
        std::cout << "FAILED " << error << std::endl;
        std::_Exit(1);
    }
    std::cout << "READY" << std::endl;
    char ignored;
    while (::read(0, &ignored, 1) > 0) {
    }
    std::_Exit(0);
}();

QApplication& qtApp() { return testing_support::qtApp(); }

// The helpers run through our own child processes rather than a shell: no quoting, and
// ThreadSanitizer follows a plain fork where it loses track of the shell's spawn.
bool hasProgram(const char* name) {
    base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
    return base::ChildProcess::start({name, "-version"}, quiet) != nullptr;
}

bool exitsCleanly(const std::vector<std::string>& command) {
    auto r = base::runChild(command, {}, {}, std::chrono::seconds(20));
    return r.startError.empty() && r.exit.succeeded();
}

// Puts `text` on the CLIPBOARD selection from another X client. xclip stays behind to serve
// the selection, holding any pipe it was given, so only its input is a pipe and its output
// goes to the null device.
bool copyWithXclip(std::string_view text, const std::string& type = {}) {
    base::ChildOptions inputOnly{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
    std::vector<std::string> command{"xclip", "-selection", "clipboard", "-i"};
    if (!type.empty()) command.insert(command.end(), {"-t", type});
    auto xclip = base::ChildProcess::start(command, inputOnly);
    if (!xclip || !xclip->writeStdin(text)) return false;
    xclip->closeStdin();
    auto exit = xclip->wait(std::chrono::seconds(5));
    return exit && exit->succeeded();
}

// Waits, bounded, for something another process does.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class ClipboardX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        if (!hasProgram("xclip")) GTEST_SKIP() << "needs xclip (scripts/setup installs it)";
        unsetenv("LARKSPIN_PLATFORM");
        qtApp();
        std::string error;
        host = platform::openDesktop(&error);
        ASSERT_TRUE(host) << error;
        desktop = host->desktop();
        if (!desktop.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        pasteboard = platform::linux_desktop::X11Pasteboard::open(&error);
        ASSERT_TRUE(pasteboard) << error;
        paste = platform::linux_desktop::X11ApplicationPaste::open(&error);
        ASSERT_TRUE(paste) << error;
        // As the program joins them: terminals that paste PRIMARY get what we offer there.
        paste->setOfferAsPrimary([p = pasteboard.get()] { return p->offerAsPrimary(); });
        runtime = std::make_unique<ClipboardRuntime>(ClipboardNeeds{
            .scheduler = scheduler,
            .defaults = defaults,
            .pasteboard = pasteboard.get(),
            .apps = desktop.apps,
            .trust = desktop.trust,
            .workspace = desktop.workspaceEvents,
            .transcoder = &transcoder,
            .paste = paste.get(),
            .pinsPath = folder / "clipboard-pins.json",
            .historyPath = folder / "clipboard-history.json",
            .makePanel = [this](ClipboardHistory& h) { return ui::ClipboardPanel::make(h, desktop.installedApps); },
        });
    }
    void TearDown() override {
        if (target) target->terminate(std::chrono::seconds(2));
        history.reset();
        runtime.reset();
        std::filesystem::remove_all(folder);
    }

    // Starts the paste target and waits until it is the application in front.
    void startTarget() {
        base::ChildOptions options{.environment = {{"BRISKLET_CLIPBOARD_PASTE_TARGET", "1"}}, .pipeStdin = false};
        std::string error;
        target = base::ChildProcess::start({program_invocation_name}, options, &error);
        ASSERT_TRUE(target) << error;
        ASSERT_TRUE(waitFor([&] { return targetOutput().find("READY") != std::string::npos; }));
        auto pid = static_cast<platform::Pid>(target->pid());
        ASSERT_TRUE(waitFor([&] {
            auto front = desktop.apps->frontmost();
            if (front && front->pid == pid) return true;
            desktop.apps->activate(pid);
            return false;
        })) << "the paste target never came to the front";
    }
    // What the target printed so far; reads only what is there.
    const std::string& targetOutput() {
        pollfd ready{target->stdoutFd(), POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            auto n = ::read(target->stdoutFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            output.append(buffer, static_cast<std::size_t>(n));
        }
        return output;
    }
    // The announced changes, then the read's result on the main thread; the clock stays.
    void tick() {
        scheduler.runPending();
        runtime->readerQueue().drain();
        scheduler.runPending();
    }
    void waitForChange(std::int64_t from) {
        ASSERT_TRUE(waitFor([&] { return pasteboard->changeCount() != from; })) << "no selection change was seen";
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    std::filesystem::path folder = base::makePrivateTempDirectory("clipx11");
    std::unique_ptr<platform::DesktopHost> host;
    platform::Desktop desktop;
    std::unique_ptr<platform::linux_desktop::X11Pasteboard> pasteboard;
    std::unique_ptr<platform::linux_desktop::X11ApplicationPaste> paste;
    platform::linux_desktop::QtImageTranscoder transcoder;
    std::unique_ptr<ClipboardRuntime> runtime;
    std::unique_ptr<ClipboardHistory> history;
    std::unique_ptr<base::ChildProcess> target;
    std::string output;
};

TEST_F(ClipboardX11, RecordsAnotherClientsCopyWithItsSourceButNotAConcealedOne) {
    startTarget();
    history = runtime->makeHistory({.startWatcher = true, .seedCurrent = false});

    auto before = pasteboard->changeCount();
    ASSERT_TRUE(copyWithXclip("copied by xclip"));
    waitForChange(before);
    ASSERT_TRUE(waitFor([&] {
        tick();
        return !history->store().items.empty();
    })) << "the copy was never recorded";
    const auto& entry = history->store().items.front();
    EXPECT_EQ(entry.clip.text, "copied by xclip");
    auto front = desktop.apps->app(static_cast<platform::Pid>(target->pid()));
    ASSERT_TRUE(front);
    EXPECT_FALSE(front->bundleId.empty());
    EXPECT_EQ(entry.sourceBundleID, front->bundleId);

    // Another client offers a password with the concealed marker beside it.
    std::string error;
    auto vault = platform::linux_desktop::X11Pasteboard::open(&error);
    ASSERT_TRUE(vault) << error;
    before = pasteboard->changeCount();
    auto bytes = [](std::string_view s) { return platform::Bytes(s.begin(), s.end()); };
    ASSERT_TRUE(vault->write({{{{"UTF8_STRING", bytes("hunter2")}, {"x-kde-passwordManagerHint", bytes("secret")}}}}));
    waitForChange(before);
    // The types and data really travel between the two clients.
    auto types = pasteboard->itemTypes();
    ASSERT_TRUE(types);
    ASSERT_EQ(types->size(), 1u);
    EXPECT_NE(std::find((*types)[0].begin(), (*types)[0].end(), "x-kde-passwordManagerHint"), (*types)[0].end());
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(history->store().items.size(), 1u);
    EXPECT_EQ(history->store().items.front().clip.text, "copied by xclip");
}

TEST_F(ClipboardX11, AChosenEntryIsPastedIntoTheAppInFrontAndNotRecordedTwice) {
    ASSERT_TRUE(copyWithXclip("older copy"));
    startTarget();
    history = runtime->makeHistory({.startWatcher = true, .seedCurrent = true});
    ASSERT_TRUE(waitFor([&] {
        runtime->readerQueue().drain();
        scheduler.runPending();
        return !history->store().items.empty();
    }));
    auto before = pasteboard->changeCount();
    ASSERT_TRUE(copyWithXclip("newer copy"));
    waitForChange(before);
    ASSERT_TRUE(waitFor([&] {
        tick();
        return history->store().items.size() == 2;
    }));

    // Opened over the target, the panel's Ctrl+2 chooses the older copy.
    history->open();
    auto* panel = static_cast<ui::ClipboardPanel*>(history->panelHost());
    ASSERT_TRUE(panel->isOpen());
    panel->window()->onQuickSelect(1);
    EXPECT_FALSE(panel->isOpen());
    ASSERT_TRUE(waitFor([&] { return targetOutput().find("TEXT older copy") != std::string::npos; }, 8000))
        << "the target never received the paste; it printed: " << output;

    // Other clients read what we wrote while we own the selection.
    auto read = base::runChild({"xclip", "-selection", "clipboard", "-o"}, {}, {}, std::chrono::seconds(5));
    ASSERT_TRUE(read.exit.succeeded()) << read.startError << read.err;
    EXPECT_EQ(read.out, "older copy");

    // Our own write-back is not recorded as a new copy.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(history->store().items.size(), 2u);
    EXPECT_EQ(history->store().items.front().clip.text, "older copy");
    EXPECT_EQ(history->lastObservedChangeCount(), pasteboard->changeCount());
    runtime->pasteQueue().drain();
}

// xterm's desktop file is debian-xterm.desktop (found by its StartupWMClass), and xterm pastes
// PRIMARY with Shift+Insert: Ctrl+V would reach the shell as a literal control character.
TEST_F(ClipboardX11, AnEntryChosenOverXtermIsPastedWithTheKeysXtermTakes) {
    if (!hasProgram("xterm")) GTEST_SKIP() << "needs xterm (scripts/setup installs it)";
    auto received = folder / "xterm-received";
    std::string text = "pasted into xterm";
    // The shell in xterm writes the first bytes it is given, unbuffered, to a file.
    base::ChildOptions quiet{.pipeStdin = false, .pipeStdout = false, .pipeStderr = false, .nullStderr = true};
    target = base::ChildProcess::start({"xterm", "-e", "sh", "-c", "stty raw -echo; head -c " +
                                                                     std::to_string(text.size()) + " > \"$0\"",
                                        received.string()},
                                       quiet);
    ASSERT_TRUE(target);
    auto pid = static_cast<platform::Pid>(target->pid());
    ASSERT_TRUE(waitFor([&] {
        auto front = desktop.apps->frontmost();
        if (front && front->pid == pid) return true;
        desktop.apps->activate(pid);
        return false;
    })) << "xterm never came to the front";
    auto app = desktop.apps->app(pid);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleId, "debian-xterm");

    history = runtime->makeHistory({.startWatcher = true, .seedCurrent = false});
    auto before = pasteboard->changeCount();
    ASSERT_TRUE(copyWithXclip(text));
    waitForChange(before);
    ASSERT_TRUE(waitFor([&] {
        tick();
        return !history->store().items.empty();
    }));
    // xclip goes away, so only our write-back can answer xterm.
    ASSERT_TRUE(copyWithXclip("something else"));
    ASSERT_TRUE(waitFor([&] {
        tick();
        return history->store().items.size() == 2;
    }));

    history->open();
    history->quickSelect(1);
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        return std::filesystem::file_size(received, ec) >= text.size() && !ec;
    }, 8000)) << "xterm never received the paste";
    std::ifstream in(received);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, text);
    runtime->pasteQueue().drain();
}

// Another client copies HTML only; plain paste leaves its text alone on the clipboard and
// pastes it into the application in front, recorded once by the history as the program's own.
TEST_F(ClipboardX11, AnHtmlCopyIsPastedAsPlainTextIntoTheAppInFront) {
    startTarget();
    history = runtime->makeHistory({.startWatcher = true, .seedCurrent = false});
    auto before = pasteboard->changeCount();
    ASSERT_TRUE(copyWithXclip("<p><b>Invoice</b> <i>2041</i> <a href=\"https://x.org\">due</a></p>", "text/html"));
    waitForChange(before);
    for (int i = 0; i < 3; ++i) tick();

    std::vector<std::string> notices;
    PlainPasteAction action({.pasteboard = *pasteboard,
                             .defaults = defaults,
                             .apps = desktop.apps,
                             .trust = desktop.trust,
                             .keyboard = desktop.keyboardTap,
                             .history = [this] { return history.get(); },
                             .paster = [this] { return runtime->paster(); },
                             .notice = [&](const std::string& t) { notices.push_back(t); },
                             .htmlToText = ui::htmlToPlainText});
    action.pasteCurrent();
    EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
    ASSERT_TRUE(waitFor([&] { return targetOutput().find("TEXT Invoice 2041 due") != std::string::npos; }, 8000))
        << "the target never received the plain text; it printed: " << output;

    // Other clients now find only plain text.
    auto targets = base::runChild({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, {}, {}, std::chrono::seconds(5));
    ASSERT_TRUE(targets.exit.succeeded()) << targets.startError << targets.err;
    EXPECT_EQ(targets.out.find("text/html"), std::string::npos) << targets.out;
    auto read = base::runChild({"xclip", "-selection", "clipboard", "-o"}, {}, {}, std::chrono::seconds(5));
    ASSERT_TRUE(read.exit.succeeded()) << read.startError << read.err;
    EXPECT_EQ(read.out, "Invoice 2041 due");
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_FALSE(history->store().items.empty());
    EXPECT_EQ(history->store().items.front().clip.text, "Invoice 2041 due");
    EXPECT_EQ(history->lastObservedChangeCount(), pasteboard->changeCount());
    runtime->pasteQueue().drain();
}

// A password manager's copy, marked "secret", over an xterm and over a GTK 3 entry: plain paste
// says there is no text, types nothing, leaves the copy and its marker as they were, and the
// history neither holds nor stores it. A plain copy pasted the same way next arrives alone,
// so nothing came before it.
TEST_F(ClipboardX11, PlainPasteLeavesAMarkedPasswordAlone) {
    const bool gtk = exitsCleanly({"/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"});
    const bool xterm = hasProgram("xterm");
    if (!gtk && !xterm) GTEST_SKIP() << "needs xterm or GTK 3's typelib for /usr/bin/python3 (scripts/setup installs both)";
    const std::string secret = "hunter2-secret";
    const std::string later = "plain after";
    for (std::string kind : {"xterm", "gtk"}) {
        SCOPED_TRACE(kind);
        if ((kind == "gtk" && !gtk) || (kind == "xterm" && !xterm)) continue;
        auto received = folder / ("received-" + kind);
        std::unique_ptr<testing_support::ChildLines> lines;
        base::ChildOptions quiet;
        quiet.pipeStdin = quiet.pipeStdout = quiet.pipeStderr = false;
        quiet.nullStderr = true;
        if (kind == "xterm") {
            // The shell writes the first bytes it is given to a file, as they come.
            target = base::ChildProcess::start({"xterm", "-e", "sh", "-c",
                                                "stty raw -echo; head -c " + std::to_string(later.size()) + " > \"$0\"",
                                                received.string()},
                                               quiet);
        } else {
            base::ChildOptions options;
            options.pipeStderr = false;
            options.nullStderr = true;
            auto client = std::filesystem::path(testing_support::testsSourcePath()) / "support/gtk-text-client.py";
            target = base::ChildProcess::start({"/usr/bin/python3", client.string()}, options);
            ASSERT_TRUE(target);
            lines = std::make_unique<testing_support::ChildLines>(*target);
            ASSERT_EQ(lines->next(std::chrono::seconds(20)), std::optional<std::string>("READY"));
        }
        ASSERT_TRUE(target);
        auto pid = static_cast<platform::Pid>(target->pid());
        ASSERT_TRUE(waitFor([&] {
            auto front = desktop.apps->frontmost();
            if (front && front->pid == pid) return true;
            desktop.apps->activate(pid);
            return false;
        }, 20000)) << kind << " never came to the front";
        // The GTK entry's text, as the window reports it.
        auto entryText = [&]() -> std::string {
            if (!target->writeStdin("[\"report\"]\n")) return "(gone)";
            auto line = lines->next(std::chrono::seconds(10));
            auto report = line ? nlohmann::json::parse(*line, nullptr, false) : nlohmann::json();
            return report.is_object() ? report.value("entry", std::string("(no report)")) : "(no report)";
        };
        auto typed = [&]() -> std::string {
            if (kind == "gtk") return entryText();
            std::ifstream in(received);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };

        history = runtime->makeHistory({.startWatcher = true, .seedCurrent = false});
        auto before = pasteboard->changeCount();
        base::ChildOptions served;
        served.environment = {{"BRISKLET_CLIPBOARD_MARKED_COPY", secret}};
        served.pipeStderr = false;
        served.nullStderr = true;
        auto vault = base::ChildProcess::start({program_invocation_name}, served);
        ASSERT_TRUE(vault);
        ASSERT_EQ(testing_support::ChildLines(*vault).next(std::chrono::seconds(20)), std::optional<std::string>("READY"));
        waitForChange(before);
        for (int i = 0; i < 3; ++i) tick();

        std::vector<std::string> notices;
        PlainPasteAction action({.pasteboard = *pasteboard,
                                 .defaults = defaults,
                                 .apps = desktop.apps,
                                 .trust = desktop.trust,
                                 .keyboard = desktop.keyboardTap,
                                 .history = [this] { return history.get(); },
                                 .paster = [this] { return runtime->paster(); },
                                 .notice = [&](const std::string& t) { notices.push_back(t); },
                                 .htmlToText = ui::htmlToPlainText});
        action.pasteCurrent();
        EXPECT_EQ(notices, std::vector<std::string>{std::string(kPlainPasteNoText)});
        runtime->pasteQueue().drain();

        // The copy is still the password manager's, marker and all.
        auto targets = base::runChild({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, {}, {}, std::chrono::seconds(5));
        ASSERT_TRUE(targets.exit.succeeded()) << targets.startError << targets.err;
        EXPECT_NE(targets.out.find("x-kde-passwordManagerHint"), std::string::npos) << targets.out;
        for (int i = 0; i < 3; ++i) tick();
        for (const auto& item : history->store().items) EXPECT_EQ(item.clip.text.find(secret), std::string::npos);

        // A plain copy next: it alone reaches the window.
        before = pasteboard->changeCount();
        ASSERT_TRUE(copyWithXclip(later));
        waitForChange(before);
        for (int i = 0; i < 3; ++i) tick();
        notices.clear();
        action.pasteCurrent();
        std::string got;
        EXPECT_TRUE(waitFor([&] { return (got = typed()).size() >= later.size(); }, 10000)) << "nothing arrived";
        EXPECT_EQ(got, later);
        runtime->pasteQueue().drain();
        runtime->historyQueue().drain();
        EXPECT_EQ(base::readFile(folder / "clipboard-history.json").value_or("").find(secret), std::string::npos);
        EXPECT_NE(base::readFile(folder / "clipboard-history.json").value_or("").find(later), std::string::npos);

        vault->closeStdin();
        vault->wait(std::chrono::seconds(5));
        target->terminate(std::chrono::seconds(2));
        target.reset();
        history.reset();
    }
}

}  // namespace
