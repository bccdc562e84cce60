// The program's dictation and meeting parts on the test display with a sound server of the
// test's own (pulseaudio) and logind's mock on a private system bus: logind's sleep saves a
// recording and ends dictation before its delay lock goes, its wake runs the daily update
// check when it is due, and a missing sound server or microphone is named for what it is,
// before any file dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "app/ui/TrayApp.h"
#include "base/ChildProcess.h"
#include "base/Paths.h"
#include "dictation/Meeting.h"
#include "dictation/VoiceOptions.h"
#include "dictation/ui/IndicatorView.h"
#include "dictation/ui/MeetingControls.h"
#include "platform/Keys.h"
#include "platform/linux/OpenDesktop.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/PulseSystemAudioCapture.h"
#include "settings/ActionIds.h"
#include "speech/LocalModel.h"
#include "support/MockSystemBus.h"
#include "support/PrivatePulseAudio.h"
#include "support/TestDesktop.h"
#include "updates/UpdateChecker.h"

namespace {

using testing_support::MockSystemBus;

QDBusMessage callLogind(const QString& interface, const QString& method, const QList<QVariant>& args = {}) {
    auto m = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1", interface, method);
    m.setArguments(args);
    return QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
}

bool sleepDelayed() {
    auto reply = callLogind("org.freedesktop.login1.Manager", "ListInhibitors");
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    const auto arg = reply.arguments().at(0).value<QDBusArgument>();
    bool found = false;
    arg.beginArray();
    while (!arg.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        arg.beginStructure();
        arg >> what >> who >> why >> mode >> uid >> pid;
        arg.endStructure();
        found = found || (what == "sleep" && mode == "delay");
    }
    arg.endArray();
    return found;
}

void prepareForSleep(bool start) {
    auto emitted = callLogind("org.freedesktop.DBus.Mock", "EmitSignal",
                              {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                               QStringLiteral("b"), QVariantList{start}});
    ASSERT_EQ(emitted.type(), QDBusMessage::ReplyMessage) << emitted.errorMessage().toStdString();
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

// Whether a WAV file's RIFF and data sizes tell its length (a file left open has 0 there).
bool wavSizesMatch(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() <= 44 || bytes.compare(0, 4, "RIFF") != 0) return false;
    if (le32(bytes, 4) != bytes.size() - 8) return false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        auto size = le32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0) return size > 0 && at + 8 + size == bytes.size();
        at += 8 + size + (size & 1);
    }
    return false;
}

// The program on the simulated windows, with the real sound server, and the X11 desktop's
// workspace and session events (logind's, relayed).
struct SoundAndSleep {
    explicit SoundAndSleep(const std::string& server) : microphone(server), systemAudio(server) {
        desk.defaults.setBoolean("onboardingCompleted", true);
        desk.desktop.microphone = &microphone;
        desk.desktop.systemAudio = &systemAudio;
        ::unsetenv("LARKSPIN_PLATFORM");
        std::string error;
        host = platform::openDesktop(&error);
        if (!host) return;
        auto real = host->desktop();
        desk.desktop.sessionEvents = real.sessionEvents;
        desk.desktop.workspaceEvents = real.workspaceEvents;
    }
    app::ui::TrayApp& start() {
        EXPECT_TRUE(host) << "the X11 desktop does not open";
        tray = std::make_unique<app::ui::TrayApp>(desk.scheduler, desk.defaults, desk.desktop,
                                                  std::map<std::string, std::string>{}, [] {});
        tray->program().launch({}, true);
        return *tray;
    }
    app::Assembly& assembly() { return tray->program().assembly(); }
    // Turns the main loop and the program's timers until `done` holds (real peers answer in
    // their time).
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > ms) return false;
            desk.scheduler.runPending();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    testing_support::TestDesktop desk;
    platform::linux_desktop::PulseAudioCapture microphone;
    platform::linux_desktop::PulseSystemAudioCapture systemAudio;
    std::unique_ptr<platform::DesktopHost> host;
    std::unique_ptr<app::ui::TrayApp> tray;
};

bool indicatorShown(SoundAndSleep& s) {
    auto* view = dynamic_cast<dictation::ui::IndicatorView*>(s.assembly().dictationIndicator.get());
    return view && view->visible();
}

// A model whose files are there: dictation listens (what it would hear is not asked here).
std::filesystem::path readyModel(base::Defaults& defaults) {
    auto model = base::makePrivateTempDirectory("sleep-model");
    for (const char* name : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) std::ofstream(model / name) << "x";
    auto bytes = speech::LocalModel{model.string(), "", false}.jsonBytes();
    defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return model;
}

}  // namespace

// logind announces sleep while a meeting records the output and the microphone and while
// dictation listens: the WAV is finished (its sizes tell its length) before the delay lock
// goes, the view says it was saved, nothing is transcribed, and dictation ends without a word
// inserted or kept. Its wake runs the update check a day after the last one, not an hour.
TEST(SleepAndSoundServerDesktop, LogindsSleepSavesTheMeetingEndsDictationAndItsWakeChecksForUpdates) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::qtApp();
    MockSystemBus bus;
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(bus.mock("logind"));
    testing_support::PrivatePulseAudio pulse;
    ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";

    SoundAndSleep s(pulse.server);
    auto model = readyModel(s.desk.defaults);
    auto options = dictation::readVoiceOptions(s.desk.defaults);
    options.keepHistory = true;
    dictation::saveVoiceOptions(s.desk.defaults, options);
    const char* key = updates::UpdateChecker::lastAutomaticCheckKey;
    const double now = std::chrono::duration<double>(s.desk.scheduler.clock().wallNow().time_since_epoch()).count();
    auto& tray = s.start();
    (void)tray;
    s.assembly().settings.preferences.setShortcut(std::string(settings::action::dictate), "cmd+shift+a");
    ASSERT_TRUE(s.waitFor(sleepDelayed)) << "no delay lock while the program runs";

    enum class What { meeting, heldDictation, toggledDictation };
    struct Case {
        const char* name;
        What what;
        bool meeting = false;
    };
    for (auto c : {Case{"a meeting with the microphone", What::meeting, true},
                   Case{"dictation, held", What::heldDictation}, Case{"dictation, toggled", What::toggledDictation}}) {
        SCOPED_TRACE(c.name);
        auto folder = base::makePrivateTempDirectory("sleep-meeting");
        auto file = folder / "Standup.wav";
        auto* meeting = s.assembly().dictation.meeting();
        ASSERT_TRUE(meeting);
        auto* dictation = s.assembly().dictation.controller();
        ASSERT_TRUE(dictation);
        if (c.meeting) {
            meeting->choose(file, true);
            ASSERT_TRUE(meeting->recording()) << meeting->message();
        } else {
            namespace mod = platform::modifier;
            if (c.what == What::heldDictation)
                dictation->keyDown(platform::key::a, mod::command | mod::shift, false);
            else
                dictation->toggleFromGesture();
            ASSERT_EQ(dictation->state(), dictation::Dictation::State::listening) << s.assembly().dictation.quietIndicator().text();
            ASSERT_TRUE(indicatorShown(s));
        }
        const auto copies = s.desk.sim.pasteboard.changeCount();
        pulse.play(std::vector<char>(48000 * 4, 40), 1.0);
        if (c.meeting) {
            ASSERT_TRUE(s.waitFor([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 8000; }));
        }
        // What the sleep handlers left, seen while logind still waits for the delay lock.
        std::optional<bool> validWhileDelayed, delayedAfterHandlers;
        auto watch = s.desk.desktop.workspaceEvents->subscribe([&](const platform::WorkspaceEvent& e) {
            if (e.kind != platform::WorkspaceEventKind::WillSleep) return;
            validWhileDelayed = c.meeting ? wavSizesMatch(file) : true;
            delayedAfterHandlers = sleepDelayed();
        });
        prepareForSleep(true);
        ASSERT_TRUE(s.waitFor([&] { return validWhileDelayed.has_value(); }, 5000));
        s.desk.desktop.workspaceEvents->unsubscribe(watch);
        EXPECT_TRUE(*validWhileDelayed);
        EXPECT_TRUE(*delayedAfterHandlers) << "the lock went before the program's sleep handling";
        EXPECT_TRUE(s.waitFor([] { return !sleepDelayed(); }, 2000)) << "the delay lock stays through the sleep";
        if (c.meeting) {
            EXPECT_FALSE(meeting->recording());
            EXPECT_EQ(meeting->message(), "Saved Standup.wav.");
            EXPECT_TRUE(wavSizesMatch(file));
            EXPECT_TRUE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(dictation->state(), dictation::Dictation::State::idle);
            EXPECT_FALSE(indicatorShown(s));
            // The held key comes up after the wake: it finishes nothing.
            if (c.what == What::heldDictation) dictation->keyUp(platform::key::a);
        }
        // Nothing is transcribed afterwards, nothing kept.
        s.waitFor([] { return false; }, 1500);
        EXPECT_TRUE(s.assembly().voice.fileJobs().files().empty());
        EXPECT_FALSE(s.assembly().voice.fileJobs().busy());
        EXPECT_TRUE(s.assembly().voice.history().entries().empty());
        EXPECT_EQ(s.desk.sim.pasteboard.changeCount(), copies) << "dictated text was copied";

        // Awake again: the lock is back for the next sleep.
        s.desk.defaults.setNumber(key, now - 3600);
        prepareForSleep(false);
        EXPECT_TRUE(s.waitFor(sleepDelayed, 5000)) << "no delay lock after the wake";
        EXPECT_EQ(s.desk.defaults.number(key), now - 3600) << "checked an hour after the last check";
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // A wake a day and a minute after the last check runs it before the launch check's 25 s.
    s.desk.defaults.setNumber(key, now - 86400 - 60);
    prepareForSleep(true);
    prepareForSleep(false);
    EXPECT_TRUE(s.waitFor([&] { return s.desk.defaults.number(key) != now - 86400 - 60; }, 3000));
    EXPECT_GE(s.desk.defaults.number(key).value_or(0), now);
    std::error_code ec;
    std::filesystem::remove_all(model, ec);
}

// Without a sound server, or with every source gone from it, dictation says the microphone is
// unavailable (Linux asks no permission) and a meeting is refused before its save dialog; with
// sources the dialog opens. The microphone rows read the server: missing, then there once a
// source comes.
TEST(SleepAndSoundServerDesktop, AMissingSoundServerOrMicrophoneIsNamedForWhatItIs) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::qtApp();
    MockSystemBus bus;  // no logind on it: nothing of the host's is asked
    if (auto why = bus.start(); !why.empty()) GTEST_SKIP() << why;
    enum class Server { none, noSource, sources };
    for (auto server : {Server::none, Server::noSource, Server::sources}) {
        SCOPED_TRACE(server == Server::none ? "no sound server" : server == Server::noSource ? "no source" : "sources");
        testing_support::PrivatePulseAudio pulse;
        ASSERT_FALSE(pulse.server.empty()) << "pulseaudio did not start";
        auto address = server == Server::none ? "unix:" + pulse.folder + "/nobody-listens" : pulse.server;
        if (server == Server::noSource) {
            // The null sink's monitor would stand in as a source: both go.
            for (const char* module : {"module-pipe-source", "module-null-sink"})
                ASSERT_EQ(base::runChild({"pactl", "--server", pulse.server, "unload-module", module}, {}, {},
                                         std::chrono::seconds(10))
                              .exit.code,
                          0);
        }
        SoundAndSleep s(address);
        auto model = readyModel(s.desk.defaults);
        s.start();
        const bool missing = server != Server::sources;
        // The microphone's state follows the server's announcements in their time.
        EXPECT_TRUE(s.waitFor([&] { return s.assembly().dictation.microphoneAllowed() == !missing; }, 5000));

        auto* dictation = s.assembly().dictation.controller();
        ASSERT_TRUE(dictation);
        dictation->toggleFromGesture();
        if (missing) {
            EXPECT_EQ(s.assembly().dictation.quietIndicator().text(), "Microphone unavailable");
            EXPECT_EQ(dictation->state(), dictation::Dictation::State::idle);
        } else {
            EXPECT_EQ(dictation->state(), dictation::Dictation::State::listening);
            dictation->cancel();
        }

        for (bool microphoneOn : {false, true}) {
            SCOPED_TRACE(microphoneOn ? "with the microphone" : "without the microphone");
            int dialogs = 0;
            dictation::ui::MeetingControls controls(*s.assembly().dictation.meeting(),
                                                    [&](QWidget*, const QString&, std::function<void(std::filesystem::path)>) {
                                                        ++dialogs;
                                                    });
            controls.findChild<QCheckBox*>("meetingMicrophone")->setChecked(microphoneOn);
            controls.findChild<QPushButton*>("meetingRecord")->click();
            EXPECT_EQ(dialogs, missing ? 0 : 1);
            // Every source gone takes the output's monitor too: nothing to record either way.
            if (missing) {
                EXPECT_EQ(s.assembly().dictation.meeting()->message(), dictation::meeting_text::kUnsupported);
            }
            EXPECT_FALSE(s.assembly().dictation.meeting()->recording());
        }

        if (server == Server::noSource) {
            auto load = base::runChild({"pactl", "--server", pulse.server, "load-module", "module-pipe-source",
                                        "source_name=mic", "file=" + pulse.fifo, "format=s16le", "rate=48000", "channels=2"},
                                       {}, {}, std::chrono::seconds(10));
            ASSERT_EQ(load.exit.code, 0) << load.err;
            EXPECT_TRUE(s.waitFor([&] { return s.assembly().dictation.microphoneAllowed(); }, 5000))
                << "the source that came is not seen";
        }
        s.tray.reset();
        std::error_code ec;
        std::filesystem::remove_all(model, ec);
    }
}
