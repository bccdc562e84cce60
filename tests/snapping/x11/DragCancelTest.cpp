// A drag ends when the machine goes to sleep or wakes (logind's PrepareForSleep on the system
// bus, from python3-dbusmock) and when the screens change (a RandR screen change on the X
// server). The windows and the pointer are the simulated desktop's; the events are real. The
// screen change happens on an X server of the test's own: Qt programs that start on a server
// whose output has changed modes size their windows differently.
#include <gtest/gtest.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <functional>

#include "base/SerialQueue.h"
#include "platform/linux/LogindPower.h"
#include "platform/linux/RandrDisplayOutputs.h"
#include "snapping/PointerLayouts.h"
#include "support/MockSystemBus.h"
#include "support/PrivateXServer.h"
#include "support/TestDesktop.h"

using namespace snapping;
using K = platform::PointerEventKind;

namespace {

class ShownPreview final : public DropPreview {
public:
    bool shown = false;
    void setStyle(const PreviewStyle&) override {}
    void appear(const base::Rect&, platform::WindowId) override { shown = true; }
    void moveTo(const base::Rect&) override {}
    void orderBelow(platform::WindowId) override {}
    void disappear() override { shown = false; }
};

// Shows a smaller mode on the first output and then its own again: the RandR changes a
// monitor switching resolution gives. Xvfb has one output with one mode, so the smaller mode
// is made for the test and taken away after.
bool changeScreenMode() {
    auto* c = xcb_connect(nullptr, nullptr);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    auto* res = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, screen->root),
                                                             nullptr);
    if (!res || !res->num_crtcs || !res->num_outputs) {
        std::free(res);
        xcb_disconnect(c);
        return false;
    }
    auto crtc = xcb_randr_get_screen_resources_current_crtcs(res)[0];
    auto output = xcb_randr_get_screen_resources_current_outputs(res)[0];
    auto* before = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, crtc, res->config_timestamp), nullptr);
    xcb_randr_mode_info_t info{};
    info.width = 800;
    info.height = 600;
    info.dot_clock = 40000000;
    info.htotal = 1056;
    info.vtotal = 628;
    info.name_len = 10;
    auto* made = xcb_randr_create_mode_reply(c, xcb_randr_create_mode(c, screen->root, info, 10, "test800x60"), nullptr);
    bool done = before && made;
    auto show = [&](xcb_randr_mode_t mode) {
        auto* r = xcb_randr_set_crtc_config_reply(
            c, xcb_randr_set_crtc_config(c, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, before->x, before->y, mode,
                                         XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr);
        bool ok = r && r->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        std::free(r);
        return ok;
    };
    if (done) {
        xcb_randr_add_output_mode(c, output, made->mode);
        done = show(made->mode);
        done = show(before->mode) && done;
        xcb_randr_delete_output_mode(c, output, made->mode);
        xcb_randr_destroy_mode(c, made->mode);
    }
    std::free(made);
    std::free(before);
    std::free(res);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return done;
}

}  // namespace

TEST(RealDragCancel, SleepWakeAndAScreenChangeEndTheDrag) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under scripts/with-test-desktop)";
    testing_support::MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind")) << "the logind mock never came up";
    testing_support::application();
    testing_support::PrivateXServer changingServer("1920x1080x24");
    if (changingServer.display.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start (CI installs it)";
    // The screens are watched, and changed, on the test's own server.
    std::string sharedDisplay = std::getenv("DISPLAY");
    ::setenv("DISPLAY", changingServer.display.c_str(), 1);
    struct RestoreDisplay {
        std::string display;
        ~RestoreDisplay() { ::setenv("DISPLAY", display.c_str(), 1); }
    } restore{sharedDisplay};

    platform::linux_desktop::LogindSessionEvents sleepEvents;
    platform::linux_desktop::RandrDisplayOutputs screens;
    testing_support::TestDesktop desk;
    auto& w = desk.world();
    w.screens.clear();
    w.addScreen({0, 0, 1440, 900}, {0, 25, 1440, 875});
    w.addApp(42, "org.example.editor", "Editor");
    w.addWindow(7, 42, "doc", {100, 100, 600, 400});
    w.front = 42;

    base::SerialQueue queue{Snapper::queueName, base::SerialQueue::Mode::Inline};
    Layouts layouts;
    layouts.drag = true;
    auto source = [&] { return layouts; };
    auto& sim = desk.sim;
    Snapper snapper(sim.windows, sim.apps, sim.screens, &desk.scheduler, queue, source);
    ShownPreview preview;
    PointerLayouts pointer({.windows = sim.windows,
                            .apps = sim.apps,
                            .screens = sim.screens,
                            .pointerMonitor = &sim.pointerMonitor,
                            .trust = &sim.trust,
                            .workspaceEvents = &sim.workspaceEvents,
                            .sessionEvents = &sleepEvents,
                            .displayOutputs = &screens},
                           desk.scheduler, snapper, source, &preview);
    pointer.configure(layouts);

    auto send = [&](K kind, base::Point at) {
        desk.sim.pointerMonitor.send(platform::PointerEvent{kind, at, 0, 1, 0});
        desk.scheduler.runPending();
    };
    auto prepareForSleep = [&](bool start) {
        return bus.python(std::string("bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')"
                                      ".EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b', [") +
                          (start ? "True" : "False") + "], dbus_interface='org.freedesktop.DBus.Mock')")
            .has_value();
    };
    struct Case {
        const char* name;
        std::function<bool()> happen;
    };
    const Case cases[] = {
        {"going to sleep", [&] { return prepareForSleep(true); }},
        {"waking", [&] { return prepareForSleep(false); }},
        {"a screen change", changeScreenMode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.findWindow(7)->frame = {100, 100, 600, 400};
        send(K::LeftDown, {300, 110});
        w.findWindow(7)->frame = {-200, 390, 600, 400};  // the window manager follows the pointer
        send(K::LeftDragged, {0, 400});
        ASSERT_TRUE(preview.shown) << "the drag never showed its preview";
        ASSERT_TRUE(c.happen());
        EXPECT_TRUE(testing_support::waitFor([&] { return !preview.shown; })) << "the drag went on";
        send(K::LeftUp, {0, 400});
        EXPECT_EQ(w.findWindow(7)->frame, (base::Rect{-200, 390, 600, 400})) << "the cancelled drag snapped";
    }
}
