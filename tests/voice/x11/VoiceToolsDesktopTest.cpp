// The voice tools window on the X11 test desktop, driven as a user drives it: opened through
// the detail-window host, a section chosen and the history searched with XTest clicks and keys;
// a provider key typed into it lands in a real GNOME Keyring and nowhere else; two WAVs
// dragged in from another client over XDND are transcribed by the program's media worker.
#include <gtest/gtest.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "dictation/VoiceOptions.h"
#include "platform/linux/LibsecretStore.h"
#include "settings/ui/Details.h"
#include "speech/LocalModel.h"
#include "support/BlackBox.h"
#include "support/PrivateKeyring.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "support/XdndSource.h"
#include "voice/VoiceRuntime.h"
#include "voice/ui/VoiceToolsView.h"

namespace {

namespace fs = std::filesystem;

// Lets Qt run until `done` holds; the X server and the window manager answer on their own time.
bool voiceWindowWaitsFor(const std::function<bool()>& done) {
    // Polls instead of blocking: each pass handles pending Qt events for up to 20 ms, for about
    // five seconds in total. A predicate that never holds turns the call into a plain five-second
    // run of the event loop.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && !done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met by the last batch of events still counts; `done` must
    // therefore bear being called repeatedly.
    return done();
}

// Sends input over its own X connection, apart from Qt's, so clicks and keys reach the window
// through the X server like those of a real device. It owns the connection and the key symbol
// table.
struct XTestInput {
    // A null display name means the one in DISPLAY, which is why each test checks that variable
    // before making one of these.
    XTestInput() : c(xcb_connect(nullptr, nullptr)) {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
    }
    // The symbol table was allocated on the connection, so it goes first.
    ~XTestInput() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(c);
    }
    // `at` is in root window coordinates, which is what the callers get from mapToGlobal. The
    // motion comes first because a button event acts wherever the pointer already is; its own
    // coordinates are left at zero.
    void click(QPoint at) {
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, std::int16_t(at.x()), std::int16_t(at.y()), 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        // xcb buffers requests. Without the flush they could sit in this process while the caller
        // waits for their effect.
        xcb_flush(c);
    }
    // Lower-case letters only: no level to choose.
    void type(const std::string& text) {
        for (char ch : text) {
            // For these letters the keysym equals the character code, so 'm' (0x6d) can be looked
            // up directly. The returned list belongs to the caller, hence the free after its first
            // keycode is taken.
            auto* codes = xcb_key_symbols_get_keycode(symbols, static_cast<xcb_keysym_t>(ch));
            xcb_keycode_t key = codes ? codes[0] : 0;
            std::free(codes);
            xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root, 0, 0, 0);
            // Each key goes up before the next goes down, so a letter that comes twice, like the
            // 'k' in "skvelmorakey", is a fresh press both times.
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
        // Reads the stored options and changes one field, so the rest keep their values. This
        // comes before any transcript is kept, since the test counts on both being in the history.
        auto options = dictation::readVoiceOptions(desk.defaults);
        options.keepHistory = true;
        dictation::saveVoiceOptions(desk.defaults, options);
        voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                   base::SerialQueue::Mode::Inline}};
        voice.keepTranscript("buy milk and bread", 2, "Shopping");
        voice.keepTranscript("agenda for the review", 2, "Meeting");
        // Declared after the runtime, so it is destroyed first, and the window it hosts is handed
        // a runtime that outlives it.
        settings::ui::Details details;
        auto* window = voice::ui::showVoiceTools(details, {.voice = voice, .defaults = desk.defaults,
                                                           .pasteboard = &desk.sim.pasteboard});
        // A click lands on whatever is under the pointer, so the window has to be on screen before
        // any is sent.
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        XTestInput input;

        auto* history = window->findChild<QPushButton*>("section-History");
        ASSERT_TRUE(history);
        input.click(history->mapToGlobal(history->rect().center()));
        // Section 3 is History. The search field is awaited as well, because the code below looks
        // it up and uses it without a null check.
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return voice.section == 3 && window->findChild<QLineEdit*>("search"); }));
        auto rows = [&] {
            int n = 0;
            // findChildren returns hidden rows too, so only visible ones add one to the count.
            for (auto* row : window->findChildren<QWidget*>("entry")) n += row->isVisible();
            return n;
        };
        EXPECT_TRUE(voiceWindowWaitsFor([&] { return rows() == 2; }));

        auto* search = window->findChild<QLineEdit*>("search");
        // The field may exist before it has its final place; pending layout gets a moment before
        // its centre is read.
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        input.click(search->mapToGlobal(search->rect().center()));
        // Key events follow the keyboard focus, so typing any earlier could lose letters.
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return search->hasFocus(); }));
        input.type("milk");
        // "milk" occurs in the first transcript and not in the second, so two rows become one.
        // Text and count are awaited together because the list may be filtered after the text
        // changes.
        EXPECT_TRUE(voiceWindowWaitsFor([&] { return search->text() == "milk" && rows() == 1; }))
            << search->text().toStdString() << ", " << rows() << " rows";
        details.closeAll();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Typed with real key events into the providers section's key field, the key is in the
// keyring the moment the window closes (no waiting out the half second), and neither the
// settings nor any file of the history folder hold it.
TEST(VoiceToolsDesktop, ATypedKeyGoesToTheKeyringOnlyAsTheWindowCloses) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    testing_support::PrivateKeyring keyring;
    if (!keyring.ready()) GTEST_SKIP() << "no private GNOME Keyring: " << keyring.why();
    testing_support::qtApp();
    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-key");
    // Lower-case letters throughout, as type() presses no Shift.
    const std::string typed = "skvelmorakey";
    {
        // The real libsecret store takes the place of the simulated secrets the other tests use.
        platform::linux_desktop::LibsecretStore store;
        voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &store, folder / "History", true,
                                   base::SerialQueue::Mode::Inline}};
        settings::ui::Details details;
        auto* window = voice::ui::showVoiceTools(details, {.voice = voice, .defaults = desk.defaults,
                                                           .pasteboard = &desk.sim.pasteboard});
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        XTestInput input;
        auto* providers = window->findChild<QPushButton*>("section-Providers");
        ASSERT_TRUE(providers);
        input.click(providers->mapToGlobal(providers->rect().center()));
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return voice.section == 4 && window->findChild<QLineEdit*>("apiKey"); }));
        auto* key = window->findChild<QLineEdit*>("apiKey");
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        input.click(key->mapToGlobal(key->rect().center()));
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return key->hasFocus(); }));
        input.type(typed);
        // The whole key must have arrived first, so that a lost keystroke shows up here and not as
        // a wrong value in the keyring.
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return key->text().toStdString() == typed; })) << key->text().toStdString();
        // Well inside the half second on the manual clock: nothing stored yet.
        EXPECT_EQ(keyring.lookup("voiceProviderKey").value_or(""), "");
        details.closeAll();
        // The predicate never holds, so this just runs Qt events for the full five seconds.
        voiceWindowWaitsFor([&] { return false; });
        voice.drain();
        EXPECT_EQ(keyring.lookup("voiceProviderKey"), typed);
        // The provider's settings hold no key, whether or not anything else made them be written.
        voice::Provider other = voice.provider();
        // Changing an unrelated field and setting the provider gets its settings written, so the
        // search for the key below has real content to look through.
        other.sendText = true;
        voice.setProvider(other);
        voice.drain();
        auto settings = desk.defaults.value("voiceProvider");
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->dump().find(typed), std::string::npos) << settings->dump();
        EXPECT_EQ(keyring.lookup("voiceProviderKey"), typed);
    }
    std::error_code ec;
    // Runs after the block above has destroyed the runtime, so whatever it wrote on its way out is
    // searched too.
    for (auto& item : fs::recursive_directory_iterator(folder, ec))
        if (item.is_regular_file()) {
            EXPECT_EQ(base::readFile(item.path()).value_or("").find(typed), std::string::npos);
        }
    fs::remove_all(folder, ec);
}

// Two fixture WAVs dragged from another client and dropped on the files section: the job runs
// the program's own media worker on each, two rows show, and the history keeps both.
TEST(VoiceToolsDesktop, TwoDroppedWavsBecomeTwoTranscribedRows) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X11 display (CI runs this under Xvfb with openbox)";
    if (!fs::exists(testing_support::programPath())) GTEST_SKIP() << "the program is not built";
    testing_support::qtApp();
    testing_support::TestDesktop desk;
    fs::path folder = base::makePrivateTempDirectory("larkspin-voice-drop");
    // The space in this name is deliberate work for the drop: it travels as "%20" in the URI and
    // must come back as the title "first take".
    fs::copy_file(testing_support::fixturePath("speech/pin16k.wav"), folder / "first take.wav");
    fs::copy_file(testing_support::fixturePath("speech/words16k.wav"), folder / "second.wav");
    {
        auto options = dictation::readVoiceOptions(desk.defaults);
        options.keepHistory = true;
        dictation::saveVoiceOptions(desk.defaults, options);
        auto model = speech::LocalModel{testing_support::fixturePath("speech/digits-transducer"), "", false}.jsonBytes();
        // The model is in the settings before the runtime is built on them.
        desk.defaults.setData("localModel", std::vector<std::uint8_t>(model.begin(), model.end()));
        voice::VoiceRuntime voice{{desk.scheduler, desk.defaults, &desk.sim.secrets, folder / "History", true,
                                   base::SerialQueue::Mode::Inline, testing_support::programPath()}};
        settings::ui::Details details;
        auto* window = voice::ui::showVoiceTools(
            details, {.voice = voice, .defaults = desk.defaults, .pasteboard = &desk.sim.pasteboard,
                      .transcribe = [&](std::vector<fs::path> files, bool speakers) {
                          voice.transcribeFiles(std::move(files), speakers);
                      }});
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        XTestInput input;
        auto* files = window->findChild<QPushButton*>("section-Files");
        ASSERT_TRUE(files);
        input.click(files->mapToGlobal(files->rect().center()));
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return voice.section == 2 && window->findChild<QWidget*>("dropArea"); }));
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        auto* area = window->findChild<QWidget*>("dropArea");
        ASSERT_TRUE(area->isEnabled());
        const QPoint at = area->mapToGlobal(area->rect().center());

        auto uri = [](const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())).toEncoded().toStdString(); };
        // A URI list ends each entry with CR LF, the last one included.
        test_support::XdndSource source(uri(folder / "first take.wav") + "\r\n" + uri(folder / "second.wav") + "\r\n");
        ASSERT_TRUE(source.ok());
        source.press();
        // Two positions, ten pixels to the left of the centre and then the centre itself, so the
        // drag is seen moving over the area.
        source.moveTo(at.x() - 10, at.y());
        source.moveTo(at.x(), at.y());
        // In XDND the target answers whether it takes the drag; letting go before it accepts would
        // drop nothing.
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return source.target() && source.accepted(); }))
            << "the files section refused the drag";
        source.release();
        ASSERT_TRUE(voiceWindowWaitsFor([&] { return source.finished(); }));

        auto rows = [&] {
            int n = 0;
            for (auto* row : window->findChildren<QWidget*>("entry")) n += row->isVisible();
            return n;
        };
        QElapsedTimer waited;
        waited.start();
        // Has its own loop because the work also needs the desktop's scheduler run and may take up
        // to a minute. "Not busy" alone could hold before the job begins, so two results and two
        // visible rows are required as well.
        while (waited.elapsed() < 60000 && (voice.fileJobs().busy() || voice.fileJobs().files().size() < 2 || rows() < 2)) {
            desk.scheduler.runPending();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_EQ(voice.fileJobs().files().size(), 2u) << voice.fileJobs().problem();
        EXPECT_EQ(rows(), 2);
        EXPECT_EQ(voice.fileJobs().problem(), "");
        // A set ignores the order in which the two finish, while a repeated title would leave it
        // one short and fail the comparison.
        std::set<std::string> titles;
        for (const auto& e : voice.fileJobs().files()) {
            titles.insert(e.title);
            EXPECT_FALSE(e.cues.empty()) << e.title;
        }
        EXPECT_EQ(titles, (std::set<std::string>{"first take", "second"}));
        ASSERT_EQ(voice.history().entries().size(), 2u);
        EXPECT_EQ(voice.problem(), "");
        details.closeAll();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
