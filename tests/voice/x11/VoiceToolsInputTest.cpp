// The voice tools window under real pointer input on the X11 test desktop, where outside
// input meets it: a double click on a row's "Delete" or "Dismiss" takes that one row and not
// the one that moves up under the pointer, and a tool server answering "initialize" nested
// 100,000 deep, asked through the History row's "Actions…" sheet, is an unreadable reply.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "settings/ui/Details.h"
#include "support/HttpPeer.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "voice/VoiceRuntime.h"
#include "voice/ui/VoiceToolsView.h"

// Named: the folder's test files share one translation unit in the unity build.
namespace voice_tools_input {

namespace fs = std::filesystem;

// Lets Qt and the runtime's posted work run until `done` holds; the X server and the window
// manager answer on their own time.
bool settles(base::ManualScheduler& scheduler, const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms && !done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        scheduler.runPending();
    }
    return done();
}

// Where the last button release the application received was, before any widget's own filter.
struct Releases : QObject {
    Releases() { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) last = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
    }
    QPoint last{-1, -1};
};

struct Pointer {
    Pointer() : c(xcb_connect(nullptr, nullptr)) { root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }
    ~Pointer() { xcb_disconnect(c); }
    void moveTo(QPoint at) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
    }
    // `delayMs`: how long the server waits before this press (XTest's own delay).
    void click(std::uint32_t delayMs = 0) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, delayMs, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, 20, root, 0, 0, 0);
        xcb_flush(c);
    }
    // A user's double click: the second press a fifth of a second after the first release,
    // inside the double-click time, by which the window has redrawn the list.
    void doubleClick(QPoint at) {
        moveTo(at);
        click();
        click(200);
    }
    xcb_connection_t* c;
    xcb_window_t root;
};

struct VoiceToolsInput : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        testing_support::qtApp();
        auto options = dictation::readVoiceOptions(desk.defaults);
        options.keepHistory = true;
        dictation::saveVoiceOptions(desk.defaults, options);
        std::ofstream(folder / "worker") << "#!/bin/sh\necho '[{\"start\":0,\"end\":1,\"text\":\"from a file\"}]'\n";
        fs::permissions(folder / "worker", fs::perms::owner_all);
        voice = std::make_unique<voice::VoiceRuntime>(voice::VoiceRuntimeNeeds{
            desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true, base::SerialQueue::Mode::Inline,
            (folder / "worker").string()});
    }
    void TearDown() override {
        details.closeAll();
        settles(desk.scheduler, [] { return false; }, 100);
        voice.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void show(const char* section) {
        window = voice::ui::showVoiceTools(details, {.voice = *voice, .defaults = desk.defaults,
                                                     .pasteboard = &desk.sim.pasteboard});
        ASSERT_TRUE(settles(desk.scheduler, [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        auto* button = window->findChild<QPushButton*>(QString("section-") + section);
        ASSERT_TRUE(button);
        pointer.moveTo(button->mapToGlobal(button->rect().center()));
        pointer.click();
        ASSERT_TRUE(settles(desk.scheduler, [&] { return button->isChecked() && visibleRows() > 0; }));
    }
    int visibleRows() {
        int n = 0;
        for (auto* row : window->findChildren<QWidget*>("entry")) n += row->isVisible();
        return n;
    }
    QPushButton* firstVisible(const char* name) {
        for (auto* row : window->findChildren<QWidget*>("entry"))
            if (row->isVisible())
                if (auto* b = row->findChild<QPushButton*>(name); b && b->isVisible()) return b;
        return nullptr;
    }
    // A click on the window's bare margin: once its release arrives, every event before it has
    // been handled.
    void handledUpTo(Releases& releases) {
        const QPoint margin = window->mapToGlobal(QPoint(3, window->height() - 3));
        pointer.moveTo(margin);
        pointer.click(100);
        ASSERT_TRUE(settles(desk.scheduler, [&] { return releases.last == margin; })) << "the window never took the later click";
    }

    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-input");
    std::unique_ptr<voice::VoiceRuntime> voice;
    settings::ui::Details details;
    QWidget* window = nullptr;
    Pointer pointer;
};

TEST_F(VoiceToolsInput, ADoubleClickOnDeleteOrDismissTakesOneRow) {
    for (const char* text : {"third note", "second note", "first note"}) voice->keepTranscript(text, 2, text);
    voice->transcribeFiles({folder / "a.wav", folder / "b.wav", folder / "c.wav"}, false);
    for (int i = 0; i < 1000 && voice->fileJobs().busy(); ++i) {
        voice->drain();
        desk.scheduler.runPending();
    }
    ASSERT_EQ(voice->fileJobs().files().size(), 3u);
    ASSERT_EQ(voice->history().entries().size(), 6u);

    struct Case {
        const char* section;
        const char* button;
        std::function<std::size_t()> left;
    } cases[] = {
        {"History", "delete", [&] { return voice->history().entries().size(); }},
        {"Files", "dismissFile", [&] { return voice->fileJobs().files().size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        const auto before = c.left();
        show(c.section);
        if (HasFatalFailure()) return;
        auto* first = firstVisible(c.button);
        ASSERT_TRUE(first);
        const int rowsBefore = visibleRows();
        Releases releases;
        pointer.doubleClick(first->mapToGlobal(first->rect().center()));
        ASSERT_TRUE(settles(desk.scheduler, [&] { return c.left() < before; })) << "the first click took nothing";
        handledUpTo(releases);
        EXPECT_EQ(c.left(), before - 1);
        EXPECT_EQ(visibleRows(), rowsBefore - 1);
        details.closeAll();
        settles(desk.scheduler, [] { return false; }, 100);
    }
}

TEST_F(VoiceToolsInput, ADeeplyNestedToolServerReplyThroughTheActionsSheet) {
    testing_support::HttpPeer peer;
    ASSERT_TRUE(peer.started());
    const int depth = 100000;
    std::string deep = std::string(depth, '[') + std::string(depth, ']');
    peer.reply("deep initialize", 200, "application/json",
               R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25","deep":)" + deep + "}}");
    voice->keepTranscript("send this to a tool", 2, "Tool note");
    show("History");
    if (HasFatalFailure()) return;
    auto* actions = firstVisible("actions");
    ASSERT_TRUE(actions);
    pointer.moveTo(actions->mapToGlobal(actions->rect().center()));
    pointer.click();
    QDialog* sheet = nullptr;
    ASSERT_TRUE(settles(desk.scheduler, [&] {
        sheet = window->findChild<QDialog*>("transcriptActions");
        return sheet && sheet->windowHandle() && sheet->windowHandle()->isExposed();
    })) << "the Actions sheet never showed";
    auto* url = sheet->findChild<QLineEdit*>("serverUrl");
    auto* list = sheet->findChild<QPushButton*>("listTools");
    ASSERT_TRUE(url && list);
    QTest::keyClicks(url, QString::fromStdString(peer.base() + "/deep/mcp"));
    pointer.moveTo(list->mapToGlobal(list->rect().center()));
    pointer.click();
    auto* message = sheet->findChild<QLabel*>("message");
    ASSERT_TRUE(message);
    EXPECT_TRUE(settles(desk.scheduler, [&] { return message->text() == "Check the server, credentials and protocol version."; }))
        << message->text().toStdString();
    auto asked = peer.nextRequest();
    ASSERT_TRUE(asked);
    EXPECT_EQ(nlohmann::json::parse(asked->body).value("method", ""), "initialize");
}

}  // namespace voice_tools_input
