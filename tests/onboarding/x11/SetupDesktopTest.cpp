// The setup window on the X11 test desktop: the window manager's trust, the Composite
// extension and a microphone on a private sound server, clicked through with XTest.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "onboarding/ui/SetupWindowView.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/PulseAudioCapture.h"
#include "support/PrivatePulseAudio.h"
#include "support/QtTestApp.h"
#include "support/X11Clients.h"

namespace {

using namespace std::chrono_literals;

// Runs Qt's events until `done` holds (the X server and the window manager answer in their time).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class SetupDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
        unsetenv("LARKSPIN_PLATFORM");
        testing_support::qtApp();
        std::string error;
        host_ = platform::openDesktop(&error);
        ASSERT_TRUE(host_) << error;
        desktop_ = host_->desktop();
        if (!desktop_.trust->isTrusted()) GTEST_SKIP() << "needs an EWMH window manager (CI starts openbox)";
        if (pulse_.server.empty()) GTEST_SKIP() << "needs pulseaudio for a private sound server";
        ASSERT_TRUE(x_.ok());
        microphone_ = std::make_unique<platform::linux_desktop::PulseAudioCapture>(pulse_.server);
    }

    QWidget* window() {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("SetupWindow") && w->isVisible()) return w;
        return nullptr;
    }
    template <typename T = QPushButton>
    T* find(const char* name) {
        auto* w = window();
        return w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // A real click: the pointer moves to the button's middle and presses there.
    void click(const char* name) {
        QPushButton* b = nullptr;
        ASSERT_TRUE(eventually([&] { return (b = find(name)) && b->isVisible() && b->isEnabled(); })) << name;
        auto centre = b->mapToGlobal(b->rect().center());
        xcb_test_fake_input(x_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root, std::int16_t(centre.x()),
                            std::int16_t(centre.y()), 0);
        xcb_test_fake_input(x_.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        xcb_test_fake_input(x_.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        xcb_flush(x_.c);
        eventually([] { return false; }, 150ms);  // the click's redraw
    }
    bool microphoneAllowed() {
        auto* row = find<QWidget>("RowMicrophone");
        return row && row->findChild<QLabel*>(QStringLiteral("Allowed"));
    }

    testing_support::PrivatePulseAudio pulse_;
    std::unique_ptr<platform::DesktopHost> host_;
    platform::Desktop desktop_;
    std::unique_ptr<platform::AudioCapture> microphone_;
    test_support::X11Clients x_;
    base::ManualScheduler scheduler_;
    base::Defaults defaults_;
};

TEST_F(SetupDesktop, TheWindowWalksItsThreeStepsWithRealClicks) {
    // Dictation is chosen by a click on its card; the switcher shows as a list, which needs
    // only window control.
    defaults_.setBoolean("showThumbnails", false);
    settings::SettingsRuntime settings{{scheduler_, defaults_}};
    bool dictation = false;
    onboarding::SetupOwners owners;
    owners.dictationEnabled = [&] { return dictation; };
    owners.toggleDictation = [&] { dictation = !dictation; };
    onboarding::OnboardingController controller(
        {.scheduler = scheduler_,
         .defaults = defaults_,
         .owners = owners,
         .permissions = {desktop_.trust, desktop_.windowCapture, microphone_.get(), nullptr}},
        settings);
    std::vector<bool> finishes;
    controller.onFinish = [&](bool cc) { finishes.push_back(cc); };
    controller.setWindowFactory(onboarding::ui::setupWindowFactory(controller));
    controller.show();
    ASSERT_TRUE(eventually([&] { return window() && window()->isActiveWindow(); })) << "the window never came up";
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Welcome to Brisklet"));
    EXPECT_EQ(window()->size(), QSize(780, 680));

    click("CardDictation");
    click("SetupContinue");
    ASSERT_EQ(controller.model().step(), 1);
    EXPECT_TRUE(dictation) << "continuing applies the chosen tools";
    EXPECT_TRUE(controller.presenter()->accessibilityGranted);
    ASSERT_TRUE(eventually([&] { return microphoneAllowed(); })) << "the virtual source exists";

    // Without its source the microphone is missing: the row offers its button, Continue waits.
    // The null sink's monitor would stand in as the default source: both go.
    for (const char* module : {"module-pipe-source", "module-null-sink"}) {
        auto unload = base::runChild({"pactl", "--server", pulse_.server, "unload-module", module}, {}, {}, 10s);
        ASSERT_EQ(unload.exit.code, 0) << unload.err;
    }
    click("CheckAgain");
    ASSERT_TRUE(eventually([&] { return !microphoneAllowed() && find("SetupContinue") && !find("SetupContinue")->isEnabled(); }));

    click("TurnOffDictation");
    EXPECT_FALSE(dictation);
    click("SetupContinue");
    ASSERT_EQ(controller.model().step(), 2);
    EXPECT_FALSE(controller.pollRunning());
    click("SetupStart");
    EXPECT_TRUE(defaults_.get(onboarding::kOnboardingCompleted));
    EXPECT_FALSE(controller.windowOpen());
    EXPECT_EQ(finishes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(eventually([&] { return !window(); }));
}

}  // namespace
