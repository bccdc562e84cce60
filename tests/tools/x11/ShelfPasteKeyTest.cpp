// The shelf's paste key on the X11 test desktop: files another client copied (a URI list on
// CLIPBOARD, served by xclip) reach the shelf when Ctrl+V is typed through XTest into its
// panel, as a user opening it from the tray would type it. Super+V is not the panel's key.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "base/Paths.h"
#include "platform/linux/X11Pasteboard.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"
#include "tools/FileShelf.h"
#include "tools/ShelfFiles.h"
#include "tools/ui/ShelfView.h"

namespace {

using namespace std::chrono_literals;

// Keys typed on the display's keyboard, as a user types them.
class Keyboard {
public:
    Keyboard() : symbols_(xcb_key_symbols_alloc(x_.c)) {}
    ~Keyboard() { xcb_key_symbols_free(symbols_); }
    // Presses the modifier, types the key and lets both go.
    void chord(xcb_keysym_t modifier, xcb_keysym_t key) {
        send(XCB_KEY_PRESS, code(modifier));
        send(XCB_KEY_PRESS, code(key));
        send(XCB_KEY_RELEASE, code(key));
        send(XCB_KEY_RELEASE, code(modifier));
    }

private:
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(x_.c, type, detail, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x_.c, xcb_get_input_focus(x_.c), nullptr));  // in order, now
    }
    test_support::X11Clients x_;
    xcb_key_symbols_t* symbols_;
};

constexpr xcb_keysym_t kControl = 0xffe3, kSuper = 0xffeb, kV = 0x76;

// Copies a URI list from another client; xclip stays behind to serve it.
bool copyUriList(const std::string& list) {
    base::ChildOptions inputOnly{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
    auto xclip = base::ChildProcess::start({"xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"}, inputOnly);
    if (!xclip || !xclip->writeStdin(list)) return false;
    xclip->closeStdin();
    auto exit = xclip->wait(5s);
    return exit && exit->succeeded();
}

bool pumpUntil(base::ManualScheduler& scheduler, const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        scheduler.runPending();
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

TEST(ShelfPasteKey, CtrlVTypedIntoThePanelAddsTheCopiedFiles) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb)";
    if (!base::ChildProcess::start({"xclip", "-version"}, {.pipeStdin = false, .pipeStdout = false,
                                                           .pipeStderr = false, .nullStderr = true}))
        GTEST_SKIP() << "needs xclip (scripts/setup installs it)";
    testing_support::qtApp();
    auto pasteboard = platform::linux_desktop::X11Pasteboard::open(nullptr);
    ASSERT_TRUE(pasteboard);
    auto folder = base::makePrivateTempDirectory("shelf-paste");
    auto file = folder / "copied report.txt";
    std::ofstream(file) << "report";

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    tools::FileShelf shelf(tools::FileShelfNeeds{.scheduler = scheduler,
                                                 .defaults = defaults,
                                                 .pasteboard = pasteboard.get(),
                                                 .makePanel = tools::ui::makeShelfPanel},
                           true);
    ASSERT_TRUE(copyUriList(tools::uriOfPath(file.string()) + "\r\n"));
    shelf.open();
    QWidget* panel = nullptr;
    ASSERT_TRUE(pumpUntil(scheduler, [&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("File shelf") && w->isActiveWindow()) panel = w;
        return panel != nullptr;
    })) << "the shelf opened from the tray did not take the focus";

    Keyboard keys;
    keys.chord(kSuper, kV);
    pumpUntil(scheduler, [] { return false; }, 300);
    EXPECT_TRUE(shelf.files().empty()) << "Super+V is not the panel's paste key";
    keys.chord(kControl, kV);
    EXPECT_TRUE(pumpUntil(scheduler, [&] { return !shelf.files().empty(); })) << "Ctrl+V added nothing";
    EXPECT_EQ(shelf.files().paths(), std::vector<std::string>{file.string()});

    shelf.stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
