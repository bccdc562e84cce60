// The screen tools as a user reaches them: the running program on the X11 test desktop, its
// shortcuts pressed and the screen chosen through XTest over other programs' windows. Text
// dragged over is recognised onto the clipboard (read back with xclip), into the saved history
// and onto the result card; Esc mid-drag changes nothing; a click copies a pixel's colour; an
// HTML copy is pasted as plain text.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "clipboard/ScreenTools.h"
#include "platform/linux/TesseractRecognizer.h"
#include "support/BlackBox.h"
#include "support/MockSystemBus.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"

namespace screen_tools_desktop {

using namespace std::chrono_literals;

// Polls `done` (the X server and the program answer on their own time) for up to `limit`.
bool soon(const std::function<bool()>& done, std::chrono::milliseconds limit = 8s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Keys, clicks and drags as XTest sends them, the way a keyboard and a mouse would.
class Hands {
public:
    explicit Hands(test_support::X11Clients& x) : x_(x), symbols_(xcb_key_symbols_alloc(x.c)) {}
    ~Hands() { xcb_key_symbols_free(symbols_); }

    void chord(std::initializer_list<xcb_keysym_t> keys) {
        for (auto k : keys) send(XCB_KEY_PRESS, code(k));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) send(XCB_KEY_RELEASE, code(*it));
    }
    void key(xcb_keysym_t k) { chord({k}); }
    void moveTo(int x, int y) {
        xcb_test_fake_input(x_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root, std::int16_t(x), std::int16_t(y), 0);
        settle();
    }
    void press() { send(XCB_BUTTON_PRESS, 1); }
    void release() { send(XCB_BUTTON_RELEASE, 1); }
    void click(int x, int y) {
        moveTo(x, y);
        press();
        release();
    }
    // Button down at `from`, through a few points on the way, and (when `letGo`) up at `to`.
    void drag(int fromX, int fromY, int toX, int toY, bool letGo = true) {
        moveTo(fromX, fromY);
        press();
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) moveTo(fromX + (toX - fromX) * i / kSteps, fromY + (toY - fromY) * i / kSteps);
        if (letGo) release();
    }

    static constexpr xcb_keysym_t kControl = 0xffe3, kSuper = 0xffeb, kEscape = 0xff1b;

private:
    xcb_keycode_t code(xcb_keysym_t sym) {
        auto* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        xcb_keycode_t first = codes ? codes[0] : 0;
        std::free(codes);
        return first;
    }
    void send(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(x_.c, type, detail, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        settle();
    }
    void settle() {
        std::free(xcb_get_input_focus_reply(x_.c, xcb_get_input_focus(x_.c), nullptr));  // in order, now
        std::this_thread::sleep_for(10ms);  // a person's pace, so each event reaches its window
    }

    test_support::X11Clients& x_;
    xcb_key_symbols_t* symbols_;
};

std::string readClipboard(const char* type = nullptr) {
    std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-o"};
    if (type) argv.insert(argv.end(), {"-t", type});
    auto run = base::runChild(argv, {}, {}, 5s);
    return run.exit.code == 0 ? run.out : std::string();
}

// Puts `text` on the CLIPBOARD from xclip, which stays behind to serve it (its output goes to
// the null device so that it holds no pipe of ours).
bool xclipCopy(std::string_view text, const std::string& type = {}) {
    base::ChildOptions inputOnly{.pipeStdout = false, .pipeStderr = false, .nullStderr = true, .nullStdout = true};
    std::vector<std::string> command{"xclip", "-selection", "clipboard", "-i"};
    if (!type.empty()) command.insert(command.end(), {"-t", type});
    auto xclip = base::ChildProcess::start(command, inputOnly);
    if (!xclip || !xclip->writeStdin(text)) return false;
    xclip->closeStdin();
    auto exit = xclip->wait(5s);
    return exit && exit->succeeded();
}

// A window's 32-bit property, or nothing.
std::optional<std::uint32_t> cardinal(test_support::X11Clients& x, xcb_window_t w, const char* name) {
    auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, w, x.atom(name), XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<std::uint32_t> out;
    if (r && r->format == 32 && xcb_get_property_value_length(r) == 4)
        out = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return out;
}

struct Placed {
    xcb_window_t window;
    int x, y, width, height;
};

// The program's own top-level windows on screen that bypass the window manager (the picker's
// full-screen windows, the result card), with where they are.
std::vector<Placed> programOverlays(test_support::X11Clients& x, pid_t pid) {
    std::vector<Placed> out;
    auto* tree = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.root), nullptr);
    if (!tree) return out;
    auto* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        auto w = children[i];
        auto* a = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, w), nullptr);
        bool wanted = a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (!wanted || cardinal(x, w, "_NET_WM_PID") != std::uint32_t(pid)) continue;
        auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
        if (g) out.push_back({w, g->x, g->y, g->width, g->height});
        std::free(g);
    }
    std::free(tree);
    return out;
}

// Where a managed window's inside is on the root, once the window manager has placed it.
Placed placed(test_support::X11Clients& x, xcb_window_t w) {
    auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr);
    Placed out{w, t ? t->dst_x : 0, t ? t->dst_y : 0, g ? g->width : 0, g ? g->height : 0};
    std::free(g);
    std::free(t);
    return out;
}

// The screen's pixels in `area`, as the root window holds them.
platform::Image rootPixels(test_support::X11Clients& x, const Placed& area) {
    auto* r = xcb_get_image_reply(x.c,
                                  xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, std::int16_t(area.x),
                                                std::int16_t(area.y), std::uint16_t(area.width),
                                                std::uint16_t(area.height), ~0u),
                                  nullptr);
    platform::Image image{area.width, area.height, {}};
    if (r && xcb_get_image_data_length(r) >= area.width * area.height * 4) {
        auto* words = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(r));
        for (int i = 0; i < area.width * area.height; ++i) image.pixels.push_back(0xFF000000u | words[i]);
    }
    std::free(r);
    return image;
}

// Each test here starts a private system bus with its logind mock; run as one executable,
// every bus after the first must still be seen coming up.
TEST(ScreenToolsDesktopBus, APrivateSystemBusAfterAnotherInTheSameProcessSeesItsMock) {
    testing_support::qtApp();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testing_support::MockSystemBus bus;
        if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(bus.mock("logind")) << "the logind mock never came up";
    }
}

class ScreenToolsDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
        if (!base::runChild({"xclip", "-version"}).startError.empty()) GTEST_SKIP() << "needs xclip (scripts/setup)";
        if (auto why = bus_.start(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(bus_.mock("logind")) << "the logind mock never came up";
        ASSERT_TRUE(x_.ok());
        if (x_.rootWords("_NET_SUPPORTING_WM_CHECK").empty())
            GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        unsetenv("LARKSPIN_PLATFORM");
    }

    // The program with the clipboard history on and the screen tools bound to keys.
    void startProgram() {
        auto config = std::filesystem::path(home().path) / ".config" / base::kBundleIdentifier;
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(temp_);
        std::ofstream(config / "defaults.json") << R"({"tool.clipboard": true, "onboardingCompleted": true,
            "layouts": {"shortcuts": {"ocr": "ctrl+cmd+o", "colorPicker": "ctrl+cmd+p", "plainPaste": "ctrl+cmd+v"}}})";
        auto environment = scratch_.environment();
        environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
        environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        environment["TMPDIR"] = temp_.string();
        program_ = std::make_unique<testing_support::RunningProgram>(std::vector<std::string>{}, environment,
                                                                     /*simulated=*/false);
        ASSERT_TRUE(program_->waitForError("larkspin: started")) << program_->err();
    }
    const testing_support::ScratchHome& home() { return scratch_; }

    // Presses Ctrl+Super+`key` and waits for the picker's full-screen windows.
    bool startPicking(xcb_keysym_t key) {
        hands_.chord({Hands::kControl, Hands::kSuper, key});
        return soon([&] { return pickerShown(); });
    }
    bool pickerShown() {
        auto screen = *x_.screen;
        for (auto& w : programOverlays(x_, program_->pid()))
            if (w.width == screen.width_in_pixels && w.height == screen.height_in_pixels) return true;
        return false;
    }

    std::filesystem::path historyFile() {
        return std::filesystem::path(scratch_.path) / ".local" / "share" / "Brisklet" / "clipboard-history.json";
    }
    nlohmann::json history() {
        std::ifstream in(historyFile());
        if (!in) return nlohmann::json::array();
        auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
        return doc.is_array() ? doc : nlohmann::json::array();
    }
    bool historyHolds(const std::string& text, const std::string& source) {
        for (auto& entry : history())
            if (entry.value("text", "") == text && entry.value("sourceName", "") == source) return true;
        return false;
    }

    // A window of this test's own connection showing `text`, drawn with Qt into the window's
    // background so the server repaints it itself.
    Placed textWindow(const std::string& text) {
        QImage image(520, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(32);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(text));
        painter.end();
        auto w = x_.create("Invoice", "invoice-viewer", 0, image.width(), image.height());
        auto pixmap = xcb_generate_id(x_.c);
        xcb_create_pixmap(x_.c, x_.screen->root_depth, pixmap, w, image.width(), image.height());
        auto gc = xcb_generate_id(x_.c);
        xcb_create_gc(x_.c, gc, pixmap, 0, nullptr);
        // Row by row: one request stays well under the server's size limit.
        for (int y = 0; y < image.height(); ++y)
            xcb_put_image(x_.c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, image.width(), 1, 0, std::int16_t(y), 0,
                          x_.screen->root_depth, image.bytesPerLine(), image.constScanLine(y));
        xcb_change_window_attributes(x_.c, w, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_free_gc(x_.c, gc);
        xcb_free_pixmap(x_.c, pixmap);
        xcb_map_window(x_.c, w);
        xcb_flush(x_.c);
        EXPECT_TRUE(x_.waitManaged());
        std::this_thread::sleep_for(200ms);  // the window manager's frame and placement settle
        return placed(x_, w);
    }

    // Every file under the program's temporary folder.
    std::vector<std::string> tempFiles() {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : std::filesystem::recursive_directory_iterator(temp_, ec)) out.push_back(e.path().string());
        return out;
    }

    testing_support::MockSystemBus bus_;
    test_support::X11Clients x_;
    Hands hands_{x_};
    testing_support::ScratchHome scratch_;
    std::filesystem::path temp_ = std::filesystem::path(scratch_.path) / "tmp";
    std::unique_ptr<testing_support::RunningProgram> program_;
};

TEST_F(ScreenToolsDesktop, TextDraggedOverAnotherWindowIsCopiedRecordedAndShownAndEscChangesNothing) {
    testing_support::qtApp();
    auto window = textWindow("Invoice 2041 due");
    startProgram();
    ASSERT_TRUE(xclipCopy("copied before"));
    ASSERT_TRUE(soon([&] { return !history().empty() && history()[0].value("text", "") == "copied before"; }))
        << "the history never recorded the earlier copy\n" << program_->err();
    const auto before = history();

    // Esc in the middle of a drag: the picker goes, nothing is copied, recorded or left behind.
    ASSERT_TRUE(startPicking('o')) << "the shortcut never started the screen text capture\n" << program_->err();
    hands_.drag(window.x - 10, window.y - 10, window.x + window.width / 2, window.y + window.height / 2,
                /*letGo=*/false);
    hands_.key(Hands::kEscape);
    hands_.release();
    EXPECT_TRUE(soon([&] { return !pickerShown(); })) << "Esc left the picker on screen";
    std::this_thread::sleep_for(500ms);  // time for anything wrongly started to land
    EXPECT_EQ(readClipboard(), "copied before");
    EXPECT_EQ(history(), before);
    EXPECT_EQ(tempFiles(), std::vector<std::string>{});
    EXPECT_TRUE(programOverlays(x_, program_->pid()).empty()) << "a card showed for a cancelled choice";

    // A drag around the text: it lands on the clipboard, in the history as the program's own
    // copy and on the card in the screen's bottom-right corner.
    ASSERT_TRUE(startPicking('o')) << program_->err();
    hands_.drag(window.x - 10, window.y - 10, window.x + window.width + 10, window.y + window.height + 10);
    // Recognition takes a second or two, much longer on a machine busy with other work.
    EXPECT_TRUE(soon([&] { return readClipboard() == "Invoice 2041 due"; }, 60s))
        << "the clipboard holds \"" << readClipboard() << "\"\n" << program_->err();
    EXPECT_TRUE(soon([&] { return historyHolds("Invoice 2041 due", "Brisklet"); })) << history().dump(1);
    std::optional<Placed> card;
    EXPECT_TRUE(soon([&] {
        for (auto& w : programOverlays(x_, program_->pid()))
            if (w.width < x_.screen->width_in_pixels) card = w;
        return card.has_value();
    })) << "no result card showed";
    if (card) {
        EXPECT_GT(card->x + card->width, x_.screen->width_in_pixels - 60);
        EXPECT_GT(card->y + card->height, x_.screen->height_in_pixels - 60);
        std::this_thread::sleep_for(300ms);  // painted
        platform::linux_desktop::TesseractRecognizer reader("C.UTF-8");
        auto onCard = clipboard::ScreenTools::recognize(reader, rootPixels(x_, *card));
        EXPECT_NE(onCard.text.find("Invoice 2041 due"), std::string::npos) << "the card reads: " << onCard.text;
    }
}

TEST_F(ScreenToolsDesktop, AClickOnAColouredWindowCopiesItsColourAsHex) {
    auto window = x_.map("Swatch", "swatch", 0, 300, 200);
    x_.paint(window, 0x2563EB);  // the default visual is 24-bit true colour: the pixel is the colour
    ASSERT_TRUE(x_.waitManaged());
    std::this_thread::sleep_for(200ms);
    auto where = placed(x_, window);
    startProgram();
    ASSERT_TRUE(startPicking('p')) << "the shortcut never started the colour picker\n" << program_->err();
    hands_.click(where.x + where.width / 2, where.y + where.height / 2);
    EXPECT_TRUE(soon([&] { return readClipboard() == "#2563EB"; }))
        << "the clipboard holds \"" << readClipboard() << "\"\n" << program_->err();
    EXPECT_TRUE(soon([&] { return historyHolds("#2563EB", "Brisklet"); })) << history().dump(1);
}

// The field a plain paste goes into: this test program started again, one line edit that
// prints every text it is given (the paste target of the clipboard's own desktop tests).
TEST_F(ScreenToolsDesktop, TheShortcutPastesAnHtmlCopyAsPlainTextIntoTheAppInFront) {
    base::ChildOptions options{.environment = {{"BRISKLET_CLIPBOARD_PASTE_TARGET", "1"}}, .pipeStdin = false,
                               .nullStderr = true};
    options.pipeStderr = false;
    std::string error;
    auto target = base::ChildProcess::start({program_invocation_name}, options, &error);
    ASSERT_TRUE(target) << error;
    std::string printed;
    auto output = [&]() -> const std::string& {
        pollfd ready{target->stdoutFd(), POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
            auto n = ::read(target->stdoutFd(), buffer, sizeof buffer);
            if (n <= 0) break;
            printed.append(buffer, std::size_t(n));
        }
        return printed;
    };
    ASSERT_TRUE(soon([&] { return output().find("READY") != std::string::npos; })) << printed;
    ASSERT_TRUE(x_.until([&] {
        auto active = x_.rootWords("_NET_ACTIVE_WINDOW");
        return !active.empty() && active[0] && cardinal(x_, active[0], "_NET_WM_PID") == std::uint32_t(target->pid());
    })) << "the paste target never came to the front";

    startProgram();
    ASSERT_TRUE(xclipCopy("<p><b>Invoice</b> <i>2041</i> <a href=\"https://x.org\">due</a></p>", "text/html"));
    std::this_thread::sleep_for(300ms);  // the program sees the new owner
    hands_.chord({Hands::kControl, Hands::kSuper, 'v'});
    EXPECT_TRUE(soon([&] { return output().find("TEXT Invoice 2041 due") != std::string::npos; }))
        << "the target printed: " << printed << "\n" << program_->err();
    EXPECT_EQ(readClipboard(), "Invoice 2041 due");
    auto types = readClipboard("TARGETS");
    EXPECT_EQ(types.find("text/html"), std::string::npos) << types;
    target->terminate(2s);
}

}  // namespace screen_tools_desktop
