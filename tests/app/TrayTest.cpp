// The tray icon on a real X display: it docks into a tray host when there is one, and the
// program runs on without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "InstanceQueries.h"
#include "base/ChildProcess.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "settings/SettingsRuntime.h"
#include "support/BlackBox.h"
#include "support/MockSystemBus.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"
#include "windows/ui/ControlCenterView.h"

#include <QPixmap>

using testing_support::RunningProgram;

namespace {

bool haveDisplay() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

std::string windowTree() { return base::runChild({"xwininfo", "-root", "-tree"}).out; }

// Whether a window of class `klass` sits inside a window whose line mentions `host`.
bool nestedIn(const std::string& tree, const std::string& klass, const std::string& host) {
    std::istringstream lines(tree);
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> ancestors;  // indentation, line
    while (std::getline(lines, line)) {
        auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        while (!ancestors.empty() && ancestors.back().first >= indent) ancestors.pop_back();
        if (line.find("\"" + klass + "\")") != std::string::npos)
            for (auto& [i, a] : ancestors)
                if (a.find(host) != std::string::npos) return true;
        ancestors.emplace_back(indent, line);
    }
    return false;
}

// Polls the X server (another process's state, not a timer of ours) until `ready` holds.
template <typename F>
bool eventually(F ready, std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::map<std::string, std::optional<std::string>> realDesktop() { return {{"LARKSPIN_PLATFORM", std::nullopt}}; }

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t id = 0;  // the window's id as the tree gives it
};
// The first window of class `klass` on the tree whose size `fits` and whose ancestors do
// (`insideHost`) or do not mention `host`; its absolute place is the line's last "+X+Y".
std::optional<Box> findWindow(const std::string& tree, const std::string& klass, const std::string& host,
                              bool insideHost, const std::function<bool(const Box&)>& fits) {
    static const std::regex place(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::istringstream lines(tree);
    std::string line;
    std::vector<std::pair<std::size_t, std::string>> ancestors;
    while (std::getline(lines, line)) {
        auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        while (!ancestors.empty() && ancestors.back().first >= indent) ancestors.pop_back();
        std::smatch m;
        if (line.find("\"" + klass + "\")") != std::string::npos && std::regex_search(line, m, place)) {
            Box box{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
            box.id = static_cast<std::uint32_t>(std::stoul(line.substr(indent), nullptr, 16));
            bool inside = std::ranges::any_of(ancestors, [&](auto& a) { return a.second.find(host) != std::string::npos; });
            if (inside == insideHost && fits(box)) return box;
        }
        ancestors.emplace_back(indent, line);
    }
    return std::nullopt;
}

// A click as the mouse gives it, through XTest.
void clickAt(test_support::X11Clients& x, int px, int py) {
    xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root, std::int16_t(px), std::int16_t(py), 0);
    xcb_test_fake_input(x.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x.c);
}

// A window's frame on the root, read from the server.
Box frameOf(test_support::X11Clients& x, xcb_window_t w) {
    Box out;
    auto* g = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(x.c, xcb_translate_coordinates(x.c, w, x.root, 0, 0), nullptr);
    if (g && t) out = {t->dst_x, t->dst_y, g->width, g->height};
    std::free(g);
    std::free(t);
    return out;
}

using app_test::sessionActive;

// Where a dashboard control sits inside the popup: a twin of the dashboard, built here with
// the state the fresh program shows (trusted, nothing recording, no update), lays it out.
std::map<std::string, std::pair<int, int>> dashboardPlaces(int& height) {
    testing_support::qtApp();
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings::SettingsRuntime settings{{scheduler, defaults}};
    windows::ControlCenterController controller(
        scheduler, {.defaults = defaults, .toolbox = settings.toolbox, .trusted = [] { return true; },
                    .dividerUnavailable = "Not on X11 trays"});
    auto* view = new windows::ui::ControlCenterView(controller);
    view->adjustSize();
    height = view->height();
    // Drawing it lays it out; the picture stays beside the test as its artifact.
    view->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/dashboard.png"));
    std::map<std::string, std::pair<int, int>> out;
    for (auto* b : view->findChildren<QWidget*>()) {
        if (b->objectName().isEmpty()) continue;
        auto c = b->mapTo(view, b->rect().center());
        out[b->objectName().toStdString()] = {c.x(), c.y()};
    }
    delete view;
    return out;
}

}  // namespace

TEST(Tray, WithoutATrayHostTheProgramRunsAndSaysSoOnce) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (windowTree().find("\"trayer\"") != std::string::npos) GTEST_SKIP() << "a tray host already runs";
    RunningProgram program({}, realDesktop(), false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    const std::string line = "larkspin: no system tray on this desktop; Brisklet runs without its tray icon\n";
    auto first = program.err().find(line);
    EXPECT_NE(first, std::string::npos) << program.err();
    EXPECT_EQ(program.err().find(line, first + 1), std::string::npos);
}

TEST(Tray, TheIconDocksIntoTheTrayHost) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (base::runChild({"sh", "-c", "command -v trayer"}).exit.code != 0) GTEST_SKIP() << "trayer is not installed";
    bool ownTrayer = windowTree().find("\"trayer\"") == std::string::npos;
    std::unique_ptr<base::ChildProcess> trayer;
    if (ownTrayer) {
        base::ChildOptions quiet;
        trayer = base::ChildProcess::start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                            "--height", "24"},
                                           quiet);
        ASSERT_TRUE(trayer);
        ASSERT_TRUE(eventually([] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }));
    }
    RunningProgram program({}, realDesktop(), false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_TRUE(eventually([] { return nestedIn(windowTree(), "Brisklet", "trayer"); })) << windowTree();
    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(program.err().find("no system tray"), std::string::npos) << program.err();
    if (trayer) trayer->terminate();
}

// The dashboard as a user reaches it: a click on the docked icon opens it under the icon and
// inside the screen, "1h" starts a session the instance reports, "Left" snaps the window in
// front, and a click outside closes it.
TEST(Tray, AClickOnTheIconOpensTheDashboardWhoseControlsAct) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (base::runChild({"sh", "-c", "command -v trayer"}).exit.code != 0) GTEST_SKIP() << "trayer is not installed";
    if (windowTree().find("\"trayer\"") != std::string::npos) GTEST_SKIP() << "a tray host already runs";
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
    base::ChildOptions quiet;
    auto trayer = base::ChildProcess::start(
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, quiet);
    ASSERT_TRUE(trayer);
    ASSERT_TRUE(eventually([] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }));
    test_support::X11Clients x;
    ASSERT_TRUE(x.ok());
    // Another program's window, in front.
    auto target = x.map("Snap target", "SnapTarget", static_cast<std::uint32_t>(getpid()), 500, 300);

    // Keep Awake holds its lock through logind, mocked on a private system bus.
    testing_support::MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind")) << "the logind mock never came up";
    auto environment = realDesktop();
    environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
    environment["DBUS_SYSTEM_BUS_ADDRESS"] = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A returning user: until setup is done the dashboard holds only the card that resumes it.
    testing_support::ScratchHome home;
    auto config = std::filesystem::path(home.path) / ".config" / "com.corvantis.larkspin";
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json") << R"({"onboardingCompleted": true})";
    for (auto& [key, value] : home.environment()) environment[key] = value;
    RunningProgram program({}, environment, false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    auto small = [](const Box& b) { return b.width > 0 && b.width < 100 && b.height < 100; };
    // The dashboard as it shows: the program keeps its window between openings, unmapped.
    auto wide = [&x](const Box& b) {
        if (b.width != windows::kControlCenterWidth) return false;
        auto* a = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, b.id), nullptr);
        bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    };
    std::optional<Box> icon;
    ASSERT_TRUE(eventually([&] { return (icon = findWindow(windowTree(), "Brisklet", "trayer", true, small)).has_value(); }))
        << windowTree();
    auto screen = frameOf(x, x.root);

    int twinHeight = 0;
    auto places = dashboardPlaces(twinHeight);
    std::optional<Box> popup;
    auto open = [&] {
        clickAt(x, icon->x + icon->width / 2, icon->y + icon->height / 2);
        return eventually([&] { return (popup = findWindow(windowTree(), "Brisklet", "trayer", false, wide)).has_value(); });
    };
    auto press = [&](const std::string& control) {
        auto [cx, cy] = places.at(control);
        clickAt(x, popup->x + cx, popup->y + cy);
    };
    auto closed = [&] { return !findWindow(windowTree(), "Brisklet", "trayer", false, wide); };

    ASSERT_TRUE(open()) << program.err();
    // Under the icon of a panel at the top, inside the screen.
    EXPECT_GE(popup->y, icon->y + icon->height);
    EXPECT_GE(popup->x, 0);
    EXPECT_LE(popup->x + popup->width, screen.width);
    EXPECT_LE(popup->y + popup->height, screen.height);
    ASSERT_EQ(popup->height, twinHeight) << "the dashboard shows other sections than its twin";

    // "1h": a session the instance reports; the dashboard stays open.
    press("pill.1h");
    EXPECT_TRUE(eventually([] { return sessionActive() == true; })) << program.err();
    EXPECT_FALSE(closed());

    // "Left": the dashboard closes and the window in front takes the left half.
    press("snap.left");
    EXPECT_TRUE(eventually(closed));
    EXPECT_TRUE(eventually([&] {
        auto f = frameOf(x, target);
        return f.x <= 10 && std::abs(f.width - screen.width / 2) <= 12;
    })) << "the target's frame is " << frameOf(x, target).x << "," << frameOf(x, target).width;

    // A click outside closes it.
    ASSERT_TRUE(open());
    clickAt(x, screen.width / 2, screen.height - 40);
    EXPECT_TRUE(eventually(closed));

    EXPECT_EQ(program.stop(SIGTERM), 0);
    trayer->terminate();
}

// A stored "tool.divider": true from another system: the divider cannot exist on X11 trays, so
// Alt+click and a middle click on the icon map the tray menu, the dashboard shows no guide
// card and its tile changes nothing; the dashboard's Share puts the address on the CLIPBOARD.
TEST(Tray, WithTheDividerStoredOnTheIconsClicksOpenTheMenuAndShareCopiesTheLink) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (CI runs this under Xvfb)";
    if (base::runChild({"sh", "-c", "command -v trayer"}).exit.code != 0) GTEST_SKIP() << "trayer is not installed";
    if (base::runChild({"sh", "-c", "command -v xclip"}).exit.code != 0) GTEST_SKIP() << "xclip is not installed";
    if (windowTree().find("\"trayer\"") != std::string::npos) GTEST_SKIP() << "a tray host already runs";
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (scripts/with-test-desktop)";
    base::ChildOptions quiet;
    auto trayer = base::ChildProcess::start(
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, quiet);
    ASSERT_TRUE(trayer);
    ASSERT_TRUE(eventually([] { return windowTree().find("(\"panel\" \"trayer\")") != std::string::npos; }));
    test_support::X11Clients x;
    ASSERT_TRUE(x.ok());
    auto environment = realDesktop();
    environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
    testing_support::ScratchHome home;
    auto config = std::filesystem::path(home.path) / ".config" / "com.corvantis.larkspin";
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json") << R"({"onboardingCompleted": true, "tool.divider": true,
                                                   "divider.tipDismissed": false})";
    for (auto& [key, value] : home.environment()) environment[key] = value;
    RunningProgram program({}, environment, false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    auto small = [](const Box& b) { return b.width > 0 && b.width < 100 && b.height < 100; };
    auto viewable = [&x](const Box& b) {
        auto* a = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, b.id), nullptr);
        bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    };
    // The tray menu: a tall window of the program's, outside the tray, not the dashboard.
    auto menuShown = [&] {
        return findWindow(windowTree(), "Brisklet", "trayer", false, [&](const Box& b) {
                   return b.width >= 150 && b.width != windows::kControlCenterWidth && b.height >= 250 && viewable(b);
               }).has_value();
    };
    auto wide = [&](const Box& b) { return b.width == windows::kControlCenterWidth && viewable(b); };
    // The icon where it rests: the tray host places a docked icon, then lays its row out again.
    std::optional<Box> icon, before;
    ASSERT_TRUE(eventually([&] {
        before = icon;
        icon = findWindow(windowTree(), "Brisklet", "trayer", true, small);
        if (!icon || !before) return false;
        if (icon->x != before->x || icon->y != before->y || icon->width != before->width) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto again = findWindow(windowTree(), "Brisklet", "trayer", true, small);
        return again && again->x == icon->x && again->y == icon->y && again->width == icon->width;
    })) << windowTree();
    int cx = icon->x + icon->width / 2, cy = icon->y + icon->height / 2;
    auto* symbols = xcb_key_symbols_alloc(x.c);
    auto* altCodes = xcb_key_symbols_get_keycode(symbols, 0xffe9);  // Alt_L
    xcb_keycode_t alt = altCodes ? altCodes[0] : 0;
    auto* escCodes = xcb_key_symbols_get_keycode(symbols, 0xff1b);
    xcb_keycode_t escape = escCodes ? escCodes[0] : 0;
    std::free(altCodes);
    std::free(escCodes);
    xcb_key_symbols_free(symbols);
    ASSERT_NE(alt, 0);
    auto fake = [&](std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(x.c, type, detail, XCB_CURRENT_TIME, x.root, std::int16_t(cx), std::int16_t(cy), 0);
        std::free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
    };
    struct Click {
        const char* name;
        std::uint8_t button;
        bool withAlt;
    };
    for (auto click : {Click{"Alt+click", 1, true}, Click{"middle click", 2, false}}) {
        SCOPED_TRACE(click.name);
        xcb_test_fake_input(x.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x.root, std::int16_t(cx), std::int16_t(cy), 0);
        if (click.withAlt) fake(XCB_KEY_PRESS, alt);
        fake(XCB_BUTTON_PRESS, click.button);
        fake(XCB_BUTTON_RELEASE, click.button);
        if (click.withAlt) fake(XCB_KEY_RELEASE, alt);
        EXPECT_TRUE(eventually(menuShown)) << program.err();
        fake(XCB_KEY_PRESS, escape);
        fake(XCB_KEY_RELEASE, escape);
        EXPECT_TRUE(eventually([&] { return !menuShown(); }));
    }
    EXPECT_EQ(program.err().find("not part of this build"), std::string::npos) << program.err();

    // The dashboard as its twin shows it: no guide card; the tile does nothing; Share copies.
    int twinHeight = 0;
    auto places = dashboardPlaces(twinHeight);
    std::optional<Box> popup;
    clickAt(x, cx, cy);
    ASSERT_TRUE(eventually([&] { return (popup = findWindow(windowTree(), "Brisklet", "trayer", false, wide)).has_value(); }))
        << program.err();
    EXPECT_EQ(popup->height, twinHeight) << "the dashboard shows a section its twin has not (the guide card?)";
    auto [tx, ty] = places.at("tile.divider");
    clickAt(x, popup->x + tx, popup->y + ty);
    auto [sx, sy] = places.at("footer.share");
    clickAt(x, popup->x + sx, popup->y + sy);
    std::string copied;
    EXPECT_TRUE(eventually([&] {
        auto run = base::runChild({"xclip", "-selection", "clipboard", "-o"}, {}, {}, std::chrono::seconds(5));
        copied = run.exit.code == 0 ? run.out : std::string();
        return copied.starts_with("https://");
    })) << "the clipboard holds \"" << copied << "\"\n" << program.err();
    EXPECT_EQ(program.err().find("the tray divider cannot run here"), std::string::npos) << "a disabled tile took the click";
    EXPECT_EQ(program.stop(SIGTERM), 0);
    trayer->terminate();
}
