// The setup window on the X11 test desktop: the window manager's trust, the Composite
// extension and a microphone on a private sound server, clicked through with XTest.
#include <gtest/gtest.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/ChildProcess.h"
#include "base/ManualScheduler.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "onboarding/ui/SetupWindowView.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/PulseAudioCapture.h"
#include "speech/ModelDownloader.h"
#include "support/BlackBox.h"
#include "support/HttpPeer.h"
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
        // A button below the fold is scrolled into view first, as a user would; the window
        // may rebuild meanwhile, so the button is looked up again.
        for (auto* p = b->parentWidget(); p; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
                auto inView = QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
                if (inView.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))) break;
                scroll->ensureWidgetVisible(b);
                eventually([] { return false; }, 100ms);
                ASSERT_TRUE(eventually([&] { return (b = find(name)) && b->isVisible() && b->isEnabled(); })) << name;
                break;
            }
        auto centre = b->mapToGlobal(b->rect().center());
        xcb_test_fake_input(x_.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x_.root, std::int16_t(centre.x()),
                            std::int16_t(centre.y()), 0);
        xcb_test_fake_input(x_.c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        xcb_test_fake_input(x_.c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, x_.root, 0, 0, 0);
        xcb_flush(x_.c);
        eventually([] { return false; }, 150ms);  // the click's redraw
    }
    // The controller's needs on this desktop: its window control, Composite and sound server.
    onboarding::OnboardingNeeds controllerNeeds(onboarding::SetupOwners owners) {
        return {.scheduler = scheduler_,
                .defaults = defaults_,
                .owners = std::move(owners),
                .permissions = {desktop_.trust, desktop_.windowCapture, microphone_.get(), nullptr}};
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
    onboarding::OnboardingController controller(controllerNeeds(owners), settings);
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
    // The capture keeps its answer until the server's announcement reaches it.
    ASSERT_TRUE(eventually([&] { return microphone_->microphoneState() != platform::MicrophoneState::authorised; }));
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

// The window manager offers the window's close button and neither minimize nor maximize.
TEST_F(SetupDesktop, TheWindowCanBeClosedButNotMinimizedOrMaximized) {
    settings::SettingsRuntime settings{{scheduler_, defaults_}};
    onboarding::SetupOwners owners;
    onboarding::OnboardingController controller(controllerNeeds(owners), settings);
    controller.setWindowFactory(onboarding::ui::setupWindowFactory(controller));
    controller.show();
    ASSERT_TRUE(eventually([&] { return window() && window()->isActiveWindow(); })) << "the window never came up";
    test_support::X11Clients x;
    auto client = xcb_window_t(window()->winId());
    auto allowed = [&] {
        std::vector<std::string> names;
        auto* reply = xcb_get_property_reply(
            x.c, xcb_get_property(x.c, 0, client, x.atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64), nullptr);
        if (!reply) return names;
        auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            auto* name = xcb_get_atom_name_reply(x.c, xcb_get_atom_name(x.c, atoms[i]), nullptr);
            if (name) names.emplace_back(xcb_get_atom_name_name(name), std::size_t(xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
        std::free(reply);
        return names;
    };
    std::vector<std::string> actions;
    ASSERT_TRUE(eventually([&] {
        actions = allowed();
        return std::ranges::find(actions, "_NET_WM_ACTION_CLOSE") != actions.end();
    })) << "the window manager offers no close";
    for (const char* refused : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
        EXPECT_EQ(std::ranges::find(actions, refused), actions.end()) << refused;
    // What the window asks of every window manager: its Motif functions name close and move,
    // not minimize or maximize (openbox leaves its own minimize in place whatever they say).
    auto* hints = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, client, x.atom("_MOTIF_WM_HINTS"), XCB_GET_PROPERTY_TYPE_ANY, 0, 5), nullptr);
    ASSERT_TRUE(hints && xcb_get_property_value_length(hints) >= 8);
    auto* words = static_cast<std::uint32_t*>(xcb_get_property_value(hints));
    constexpr std::uint32_t functionsGiven = 1, all = 1, minimize = 8, maximize = 16, close = 32;
    EXPECT_TRUE(words[0] & functionsGiven);
    EXPECT_FALSE(words[1] & (all | minimize | maximize)) << std::hex << words[1];
    EXPECT_TRUE(words[1] & close);
    std::free(hints);
}

TEST_F(SetupDesktop, TheFirstStepFitsTheWindowsWidth) {
    // Every card, the switcher style options and the Keep Awake switches are whole inside the
    // window: the step never scrolls sideways.
    settings::SettingsRuntime settings{{scheduler_, defaults_}};
    onboarding::SetupOwners owners;
    owners.dictationEnabled = [] { return true; };
    onboarding::OnboardingController controller(controllerNeeds(owners), settings);
    controller.setWindowFactory(onboarding::ui::setupWindowFactory(controller));
    controller.show(0);
    ASSERT_TRUE(eventually([&] { return window() && window()->isActiveWindow(); })) << "the window never came up";
    auto* step = find<QWidget>("SetupStep0");
    ASSERT_TRUE(step);
    auto* scroll = window()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(step->width(), scroll->viewport()->width());
    for (const char* name : {"CardSwitcher", "CardSnapping", "CardDictation", "CardClipboard", "CardShelf", "CardDivider",
                             "CardDisplays", "CardQuitGuard", "StyleThumbnails", "StyleList", "BatteryCutoff",
                             "KeepDisplayAwake", "EndOnLidSleep"}) {
        auto* w = find<QWidget>(name);
        ASSERT_TRUE(w) << name;
        auto inWindow = QRect(w->mapTo(window(), QPoint(0, 0)), w->size());
        EXPECT_GE(inWindow.left(), 0) << name;
        EXPECT_LT(inWindow.right(), window()->width()) << name;
    }
    // The two cards of a row share it alike.
    EXPECT_EQ(find("CardSwitcher")->width(), find("CardSnapping")->width());
    EXPECT_EQ(find("StyleThumbnails")->width(), find("StyleList")->width());
    controller.windowWillClose();
}

TEST_F(SetupDesktop, TheModelCardDownloadsTheSuggestedModelAndReadsReady) {
    // The suggested English model's archive, made of the fixture model under its folder name,
    // served by a loopback HTTPS server that only this test trusts.
    testing_support::HttpPeer server(true);
    ASSERT_TRUE(server.started());
    namespace fs = std::filesystem;
    auto scratch = base::makePrivateTempDirectory("setup-model-card");
    auto suggested = speech::ModelSpec::parakeetV2();
    fs::create_directories(scratch / "staged");
    fs::copy(testing_support::fixturePath("speech/digits-transducer"), scratch / "staged" / suggested.folderName,
             fs::copy_options::recursive);
    auto packed = base::runChild({"tar", "-cjf", (scratch / "model.tar.bz2").string(), "-C",
                                  (scratch / "staged").string(), suggested.folderName});
    ASSERT_EQ(packed.exit.code, 0) << packed.err;
    server.replyWithFile("models", "application/x-bzip2", (scratch / "model.tar.bz2").string());

    settings::SettingsRuntime settings{{scheduler_, defaults_}};
    bool dictation = true;
    onboarding::SetupOwners owners;
    owners.dictationEnabled = [&] { return dictation; };
    owners.toggleDictation = [&] { dictation = !dictation; };
    // The downloader reports on the main thread through the scheduler: the test's loop runs it.
    speech::ModelDownloader::Needs needs{scheduler_, defaults_, [&](const speech::LocalModel& m) {
                                             auto bytes = m.jsonBytes();
                                             defaults_.setData(speech::kLocalModelKey,
                                                               std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                                         }};
    needs.modelsFolder = (scratch / "Models").string();
    needs.caFile = server.caFile();
    needs.archiveAddress = [&](const speech::ModelSpec& entry) {
        return server.base() + "/models/" + entry.folderName + ".tar.bz2";
    };
    needs.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(std::int64_t(1) << 40); };
    speech::ModelDownloader downloader(needs);
    downloader.setPreferredLanguage(speech::SpeechLanguage::english);
    {
        auto withDownloader = controllerNeeds(owners);
        withDownloader.downloader = &downloader;
        onboarding::OnboardingController controller(withDownloader, settings);
        controller.setWindowFactory(onboarding::ui::setupWindowFactory(controller));
        controller.show();
        ASSERT_TRUE(eventually([&] { return window() && window()->isActiveWindow(); })) << "the window never came up";
        // The window manager places the window in its time.
        eventually([] { return false; }, 300ms);
        click("SetupContinue");
        ASSERT_TRUE(eventually([&] { return controller.model().step() == 1; }));
        auto* card = find<QWidget>("ModelCard");
        ASSERT_TRUE(card) << "dictation is chosen and no model is ready";
        auto* line = card->findChild<QLabel*>(QStringLiteral("ModelSuggested"));
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->text().contains(QString::fromStdString(suggested.displayName)));

        click("ModelDownload");
        auto pump = [&] {
            return eventually([&] {
                scheduler_.runPending();
                auto k = downloader.state().kind;
                return k != speech::DownloaderState::downloading && k != speech::DownloaderState::extracting;
            }, 60s);
        };
        ASSERT_TRUE(pump()) << "the download never ended";
        ASSERT_EQ(downloader.state().kind, speech::DownloaderState::installed) << downloader.state().text;
        auto request = server.nextRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, "/models/" + suggested.folderName + ".tar.bz2");

        // Installed in the models folder and made the chosen model: the card stays and reads
        // "Ready" in place of its button, above the microphone row.
        EXPECT_TRUE(downloader.isInstalled(suggested));
        EXPECT_TRUE(downloader.isActive(suggested));
        EXPECT_TRUE(speech::LocalModel::saved(&defaults_).ready());
        EXPECT_TRUE(fs::is_directory(scratch / "Models" / suggested.folderName));
        QLabel* ready = nullptr;
        EXPECT_TRUE(eventually([&] {
            scheduler_.runPending();
            auto* card = find<QWidget>("ModelCard");
            ready = card ? card->findChild<QLabel*>(QStringLiteral("ModelReady")) : nullptr;
            return ready && ready->isVisible() && find<QWidget>("RowMicrophone");
        })) << "the card never read Ready";
        if (ready) {
            EXPECT_TRUE(ready->text().contains(QStringLiteral("Ready")));
        }
        EXPECT_FALSE(find("ModelDownload"));
        EXPECT_FALSE(find("ModelCancel"));
        EXPECT_TRUE(controller.presenter()->chosenModelReady());
        controller.windowWillClose();
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
}

}  // namespace
