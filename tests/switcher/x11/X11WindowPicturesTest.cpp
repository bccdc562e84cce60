// Window pictures and application icons on the real X11 desktop (Xvfb with openbox, no
// compositor): a covered window still gives its own pixels, and icons come from the window
// or, without one there, from its application's desktop entry.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "base/Paths.h"
#include "platform/linux/X11AppIcons.h"
#include "platform/linux/X11WindowCapture.h"
#include "platform/linux/X11WindowModel.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"

namespace switcher_tests {
namespace {

using platform::linux_desktop::X11WindowCapture;

// Colours without alpha, as the server paints them. Captured pictures carry a full alpha byte, so
// the same red is compared there as 0xFFFF0000.
constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

// Holds the client that makes the test windows and reads the screen independently of the capture
// code, so a test can first prove that a window is covered and then that its picture is still its
// own.
struct X11Pictures : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
        ASSERT_TRUE(clients.ok());
        if (clients.rootWords("_NET_SUPPORTING_WM_CHECK").empty()) GTEST_SKIP() << "needs an EWMH window manager";
    }
    // Viewable means that the window and all its ancestors are mapped; being covered makes no
    // difference. A window that no longer exists gives no reply and counts as not viewable.
    bool viewable(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(clients.c, xcb_get_window_attributes(clients.c, w), nullptr);
        bool out = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return out;
    }
    // What the screen shows at the centre of a window (what a plain read would give).
    std::uint32_t onScreenAtCentre(xcb_window_t w) {
        auto* g = xcb_get_geometry_reply(clients.c, xcb_get_geometry(clients.c, w), nullptr);
        // The centre is turned into root coordinates and read from the root window, so whatever
        // lies on top there is what comes back.
        auto* t = xcb_translate_coordinates_reply(
            clients.c, xcb_translate_coordinates(clients.c, w, clients.root, g->width / 2, g->height / 2), nullptr);
        auto* image = xcb_get_image_reply(
            clients.c, xcb_get_image(clients.c, XCB_IMAGE_FORMAT_Z_PIXMAP, clients.root, t->dst_x, t->dst_y, 1, 1, ~0u),
            nullptr);
        std::uint32_t pixel = 0;
        if (image) std::memcpy(&pixel, xcb_get_image_data(image), 4);
        std::free(image);
        std::free(t);
        std::free(g);
        // The top byte is no part of the colour, so it is dropped before comparing.
        return pixel & 0xFFFFFF;
    }
    // Pixels lie row by row: in a 200 by 150 picture the centre is 75 * 200 + 100 = 15100.
    static std::uint32_t centre(const platform::Image& image) {
        return image.pixels[static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2];
    }

    test_support::X11Clients clients;
};

TEST_F(X11Pictures, CoveredWindowsGiveTheirOwnPixelsAndUnmappedOnesNone) {
    auto red = clients.map("Red document", "PictureRed", 0, 200, 150);
    clients.paint(red, kRed);
    // A window the toolkit draws itself, not the server: it draws again once redirected.
    auto& app = testing_support::qtApp();
    (void)app;
    QWidget drawn;
    testing_support::showFilled(drawn, Qt::green, 160, 120);
    auto gone = clients.map("Minimized document", "PictureGone", 0, 200, 150);
    auto cover = clients.map("Cover", "PictureCover", 0, 300, 200);
    ASSERT_TRUE(clients.waitManaged());
    clients.minimize(gone);
    clients.fullScreen(cover);
    auto drawnId = static_cast<xcb_window_t>(drawn.winId());
    // The captures prove something only while the cover, white at these points, really hides both
    // windows; before that, a plain read of the screen would give the right colours too. Handling
    // events lets the toolkit's window draw meanwhile.
    ASSERT_TRUE(clients.until([&] {
        QCoreApplication::processEvents();
        return !viewable(gone) && onScreenAtCentre(red) == 0xFFFFFF && onScreenAtCentre(drawnId) == 0xFFFFFF;
    })) << "the full-screen window covers the others";

    X11WindowCapture capture;
    ASSERT_TRUE(capture.accessGranted());
    // Captures run off the main thread while the toolkit's window draws on it.
    auto captureAway = [&](std::function<std::optional<platform::Image>()> take) {
        // Waiting on the future directly would block the thread that has to repaint `drawn`, so
        // the loop polls without waiting and handles events for up to 5 ms at a time.
        auto result = std::async(std::launch::async, take);
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return result.get();
    };

    // With an empty size to fit, the picture comes at the window's own 200 by 150.
    auto picture = captureAway([&] { return capture.captureFast(red, 0, {}); });
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 200);
    EXPECT_EQ(picture->height, 150);
    EXPECT_EQ(centre(*picture), 0xFFFF0000u) << "its own colour, not the cover's";
    EXPECT_EQ(capture.redirectedCount(), 0u) << "a lone picture undoes its redirect";

    // From here the redirects outlast single pictures, until release. The count below is 3 because
    // the minimized window is held as well, although it gives no picture.
    capture.retain({red, drawnId, gone});
    auto ofDrawn = captureAway([&] { return capture.captureFast(drawnId, 0, {}); });
    ASSERT_TRUE(ofDrawn);
    EXPECT_EQ(centre(*ofDrawn), 0xFF00FF00u) << "drawn again by its toolkit after the redirect";
    EXPECT_FALSE(capture.captureFast(gone, 0, {})) << "a minimized window has no pixels";
    EXPECT_EQ(capture.redirectedCount(), 3u);
    capture.release();
    EXPECT_EQ(capture.redirectedCount(), 0u);
}

TEST_F(X11Pictures, PicturesFittedToACellComeReducedWithTheirColoursInPlace) {
    // Blue on the left, red on the right (a child window the server draws), under a cover.
    auto window = clients.map("Two colours", "PictureHalves", 0, 400, 300);
    clients.paint(window, 0x0000FF);
    auto half = xcb_generate_id(clients.c);
    std::uint32_t red = kRed;
    // The child covers x 200 to 399 of the 400 wide parent. Its background pixel makes the server
    // paint it, so no client has to answer expose events.
    xcb_create_window(clients.c, XCB_COPY_FROM_PARENT, half, window, 200, 0, 200, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, clients.screen->root_visual, XCB_CW_BACK_PIXEL, &red);
    xcb_map_window(clients.c, half);
    auto small = clients.map("Small", "PictureSmall", 0, 120, 80);
    clients.paint(small, kGreen);
    auto cover = clients.map("Cover", "PictureCover", 0, 300, 200);
    ASSERT_TRUE(clients.waitManaged());
    clients.fullScreen(cover);
    ASSERT_TRUE(clients.until([&] { return onScreenAtCentre(window) == 0xFFFFFF; }));

    X11WindowCapture capture;
    ASSERT_TRUE(capture.accessGranted());
    if (!capture.scalesOnServer()) GTEST_SKIP() << "the X server has no RENDER extension";
    // Only the difference counts, as opening the capture may have made round trips of its own.
    auto tripsBefore = capture.roundTrips();
    auto picture = capture.captureFast(window, 0, {190, 104});
    ASSERT_TRUE(picture);
    EXPECT_EQ(capture.roundTrips() - tripsBefore, 2u) << "the window's state, then the small picture";
    // The height is the tighter limit: 104 / 300 is less than 190 / 400. The width follows as 400
    // * 104 / 300 = 138.67, rounded to 139.
    EXPECT_EQ(picture->width, 139) << "its proportions kept";
    EXPECT_EQ(picture->height, 104);
    auto at = [&](int x, int y) { return picture->pixels[static_cast<std::size_t>(y) * picture->width + x]; };
    // Clear of the seam, where the two colours mix.
    for (int y : {0, 52, 103}) {
        for (int x : {0, 30, 64}) EXPECT_EQ(at(x, y), 0xFF0000FFu) << x << "," << y;
        for (int x : {74, 110, 138}) EXPECT_EQ(at(x, y), 0xFFFF0000u) << x << "," << y;
    }
    // Column 69 spans about 198.6 to 201.4 of the original, on both sides of the seam at 200. It
    // must be opaque and neither pure blue nor pure red, which picking a single source pixel would
    // give.
    auto seam = at(69, 52);
    EXPECT_TRUE((seam >> 24) == 0xFF && (seam & 0xFF00FF) != 0xFF && (seam & 0xFF00FF) != 0xFF0000)
        << std::hex << seam << ": the seam averages both";

    auto whole = capture.captureFast(small, 0, {190, 104});
    ASSERT_TRUE(whole);
    // 120 by 80 already lies within 190 by 104.
    EXPECT_EQ(whole->width, 120) << "a window that fits is not enlarged";
    EXPECT_EQ(centre(*whole), 0xFF00FF00u);
}

TEST_F(X11Pictures, IconsFromTheWindowElseFromItsDesktopEntry) {
    auto& app = testing_support::qtApp();
    (void)app;
    // The desktop entry of the window without an icon names an image file.
    auto home = base::makePrivateTempDirectory("brisklet-icons");
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    std::filesystem::create_directories(home / "applications");
    QImage png(48, 48, QImage::Format_ARGB32);
    // Magenta appears nowhere else in this test, so finding it proves that the icon came from this
    // file.
    png.fill(QColor(255, 0, 255));
    ASSERT_TRUE(png.save(QString::fromStdString((home / "probe.png").string())));
    // The stream is a temporary, closed at the end of the statement, so the entry is complete on
    // disk before any icon is looked up. Its name is the window's class IconProbe in lower case,
    // and the identifier asked for below.
    std::ofstream(home / "applications" / "iconprobe.desktop")
        << "[Desktop Entry]\nType=Application\nName=Icon Probe\nIcon=" << (home / "probe.png").string() << "\n";

    auto model = platform::linux_desktop::X11WindowModel::open();
    ASSERT_TRUE(model);
    platform::linux_desktop::X11AppIcons icons(*model);
    auto carrying = clients.map("With icon", "IconCarrier", 0);
    // Openbox gives every window without an icon a stand-in of its own, but not a dialog,
    // whose owner shows one.
    auto plain = clients.create("Without icon", "IconProbe", 0);
    // Set between create and map, so the window manager already sees a dialog when it takes the
    // window on.
    xcb_change_property(clients.c, XCB_PROP_MODE_REPLACE, plain, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &carrying);
    xcb_map_window(clients.c, plain);
    // Builds one icon as the window property holds it: width, height, then the ARGB pixels row by
    // row. A side of 16 gives 2 + 256 = 258 words.
    auto square = [](std::uint32_t side, std::uint32_t argb) {
        std::vector<std::uint32_t> words{side, side};
        words.resize(2 + side * side, argb);
        return words;
    };
    auto words = square(16, 0xFF0000FF);
    // Several sizes follow one another in the same property, each in its own colour, so the colour
    // tells which one was picked.
    for (auto more : {square(64, 0xFF00FF00), square(128, 0xFFFF0000)}) words.insert(words.end(), more.begin(), more.end());
    clients.setIcon(carrying, words);
    ASSERT_TRUE(clients.waitManaged());
    model->catchUp();

    auto icon = icons.windowIcon(carrying);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64) << "the size nearest what the switcher draws";
    EXPECT_EQ(centre(*icon), 0xFF00FF00u);

    clients.setIcon(carrying, square(32, 0xFFFFFF00));
    // The model has to take in the property change first, or the icon could still be the one known
    // from before.
    model->catchUp();
    icon = icons.windowIcon(carrying);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32) << "a changed icon is read again";
    EXPECT_EQ(centre(*icon), 0xFFFFFF00u);

    auto fromEntry = icons.windowIcon(plain);
    ASSERT_TRUE(fromEntry) << "the desktop entry's icon";
    EXPECT_EQ(centre(*fromEntry), 0xFFFF00FFu);
    // This compares pointers, so the lookup by identifier must hand back the same image and not an
    // equal copy.
    EXPECT_EQ(icons.appIcon("iconprobe"), fromEntry) << "by identifier too, drawn once";
    EXPECT_EQ(icons.appIcon("no-such-application"), nullptr);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace switcher_tests
