// The voice tools window on the X11 test desktop, driven as a user drives it: opened through
// the detail-window host, a section chosen and the history searched with XTest clicks and keys.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "settings/ui/Details.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "voice/VoiceRuntime.h"
#include "voice/ui/VoiceToolsView.h"

namespace {

namespace fs = std::filesystem;

// Lets Qt run until `done` holds; the X server and the window manager answer on their own time.
bool voiceWindowWaitsFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct XTestInput {
    XTestInput() : c(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    ~XTestInput() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    void click(QPoint at) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(c);
    }
    // Lower-case letters only: no level to choose.
    void type(const std::string& text) {
        for (char ch : text) {
            auto* codes = xcb_key_symbols_get_keycode(symbols, static_cast<xcb_keysym_t>(ch));
            xcb_keycode_t key = codes ? codes[0] : 0;
            std::free(codes);
            xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root, 0, 0, 0);
        }
        xcb_flush(c);
    }
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

TEST(VoiceToolsDesktop, OpenSwitchToHistoryAndSearchIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::qtApp();
    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-desktop");
    {
        auto options = dictation::readVoiceOptions(desk.defaults);
        options.keepHistory = true;
        dictation::saveVoiceOptions(desk.defaults, options);
        voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                   base::SerialQueue::Mode::Inline}};
        voice.keepTranscript("buy milk and bread", 2, "Shopping");
        voice.keepTranscript("agenda for the review", 2, "Meeting");
        settings::ui::Details details;
        auto* window = voice::ui::showVoiceTools(details, {.voice = voice, .defaults = desk.defaults,
                                                           .pasteboard = &desk.sim.pasteboard});
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        XTestInput input;

        auto* history = window->findChild<QPushButton*>("section-History");
        ASSERT_TRUE(history);
        input.click(history->mapToGlobal(history->rect().center()));
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return voice.section == 3 && window->findChild<QLineEdit*>("search"); }));
        auto rows = [&] {
            int n = 0;
            for (auto* row : window->findChildren<QWidget*>("entry")) n += row->isVisible();
            return n;
        };
        EXPECT_TRUE(voiceWindowWaitsFor([&] { return rows() == 2; }));

        auto* search = window->findChild<QLineEdit*>("search");
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        input.click(search->mapToGlobal(search->rect().center()));
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return search->hasFocus(); }));
        input.type("milk");
        EXPECT_TRUE(voiceWindowWaitsFor([&] { return search->text() == "milk" && rows() == 1; }))
            << search->text().toStdString() << ", " << rows() << " rows";
        details.closeAll();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
