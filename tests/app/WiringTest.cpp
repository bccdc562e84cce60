// The whole tray program on the simulated desktop, driven through its real entries: every
// bound shortcut through the keyboard hook, the instance's bus methods, the tray menu's items
// and the command-line modes. A feature that joins the program adds its rows here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPointer>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QKeySequence>
#include <QLabel>
#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <nlohmann/json.hpp>

#include "app/ui/StatusSurfaces.h"
#include "app/ui/TrayApp.h"
#include "windows/ControlCenter.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "base/Log.h"
#include "base/Paths.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/Clip.h"
#include "clipboard/ui/ClipboardPanel.h"
#include "clipboard/ui/ClipboardView.h"
#include "platform/sim/SimPasteboard.h"
#include "settings/ActionIds.h"
#include "snapping/Layouts.h"
#include "settings/ui/Details.h"
#include "settings/ui/SettingsViews.h"
#include "support/BlackBox.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "tally/Tally.h"
#include "voice/VoiceToolsRules.h"
#include "dictation/VoiceOptions.h"
#include "speech/LocalModel.h"
#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/ShortcutFieldView.h"

namespace {

using Log = std::vector<std::string>;

struct MenuStandIn : settings::LayoutMenuPresenter {
    int shown = 0;
    std::optional<std::string> popUp(const std::vector<settings::LayoutMenuEntry>&) override {
        ++shown;
        return std::nullopt;
    }
};

// Points XDG_DATA_HOME at a folder of its own while it lives; relaunches within one test
// (TearDown and SetUp again) keep it.
class PrivateDataHome {
public:
    PrivateDataHome() : folder_(base::makePrivateTempDirectory("wiring-data")) {
        if (const char* v = std::getenv("XDG_DATA_HOME")) previous_ = v;
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    ~PrivateDataHome() {
        if (previous_) ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    PrivateDataHome(const PrivateDataHome&) = delete;
    PrivateDataHome& operator=(const PrivateDataHome&) = delete;

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

struct Wiring : ::testing::Test {
    static constexpr platform::WindowId editor = 1001;
    static constexpr base::Rect start{100, 100, 800, 600};

    std::unique_ptr<testing_support::TestDesktop> desk;
    Log log;
    int quits = 0;
    MenuStandIn menu;
    std::unique_ptr<app::ui::TrayApp> tray;
    // The test-only subsystem, joined as the program's runtimes join.
    std::unique_ptr<tally::TallyRuntime> tally;
    // What the stored settings hold before the program starts.
    std::function<void(base::Defaults&)> stored;
    // Where a test's meeting recording goes.
    std::filesystem::path meetingFolder;
    // The program's data folder, the test's own: the test desktop's is shared by every test
    // running beside this one, whose stored history would otherwise be read here.
    PrivateDataHome dataHome;

    void SetUp() override {
        testing_support::qtAppOffDisplay();
        desk = std::make_unique<testing_support::TestDesktop>();
        base::setLogSink([this](const std::string& line) { log.push_back(line); });
        auto& w = desk->world();
        w.addScreen({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024});
        w.addApp(101, "org.gnome.TextEditor", "Text Editor");
        w.addApp(102, "org.gnome.Terminal", "Terminal");
        w.addWindow(editor, 101, "notes.txt", start);
        w.addWindow(2001, 102, "shell", {300, 300, 700, 500});
        w.front = 101;
        // A returning user: the setup window's own rows start the program before setup.
        desk->defaults.setBoolean("onboardingCompleted", true);
        if (stored) stored(desk->defaults);
        tray = std::make_unique<app::ui::TrayApp>(desk->scheduler, desk->defaults, desk->desktop,
                                                  std::map<std::string, std::string>{}, [this] { ++quits; });
        assembly().settings.layoutMenu.setPresenter(&menu);
        tally = std::make_unique<tally::TallyRuntime>(assembly().settings);
        tray->program().launch({}, true);
        settle();
    }
    void TearDown() override {
        tally.reset();
        tray.reset();
        desk.reset();
        base::setLogSink(nullptr);
        if (!meetingFolder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(meetingFolder, ec);
            meetingFolder.clear();
        }
    }

    app::Assembly& assembly() { return tray->program().assembly(); }
    // Lets queued background work finish and its results reach the main thread.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            assembly().snapping.queue().drain();
            assembly().snapping.sharedLayoutsQueue().drain();
            for (auto* q : {&assembly().switcher.focusQueue, &assembly().switcher.axQueue,
                            &assembly().switcher.refreshQueue, &assembly().switcher.captureQueue})
                q->drain();
            assembly().clipboard.drain();
            assembly().shelf.queue().drain();
            assembly().textTools.drain();
            desk->scheduler.runPending();
        }
    }
    // Presses a shortcut as the user does: modifiers down, the key, everything up again.
    bool press(std::string_view text) {
        auto shortcut = settings::Shortcut::parse(text);
        EXPECT_TRUE(shortcut) << text;
        if (!shortcut) return false;
        auto& tap = desk->sim.keyboardTap;
        tap.setFlags(shortcut->mask);
        bool taken = tap.press(static_cast<platform::KeyCode>(shortcut->key), shortcut->mask);
        tap.release(static_cast<platform::KeyCode>(shortcut->key));
        tap.setFlags(0);
        settle();
        return taken;
    }
    base::Rect frame() { return desk->world().findWindow(editor)->frame; }
    // The screens the display tool sees: the laptop's panel and a monitor without an EDID
    // (no DDC identity, so the panel is chosen first).
    void simScreens() {
        desk->sim.screenDimmer.list = {{1, "eDP-1", "Built-in", {}, true, {0, 0, 1920, 1080}},
                                       {2, "DP-1", "Monitor", {}, false, {1920, 0, 1280, 1024}}};
    }
    bool logged(const std::string& line) { return std::ranges::find(log, "larkspin: " + line) != log.end(); }
};

using Check = std::function<void(Wiring&)>;

Check moves() {
    return [](Wiring& w) { EXPECT_NE(w.frame(), Wiring::start); };
}
// The product's address is on the clipboard, and the notice says so.
void expectShared(Wiring& w) {
    auto bytes = w.desk->sim.pasteboard.data(0, "UTF8_STRING");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::string(bytes->begin(), bytes->end()).starts_with("https://"));
    EXPECT_EQ(w.assembly().palette.notice.message(), "Copied Brisklet link. Thanks for sharing!");
}

Check logs(std::string line) {
    return [line](Wiring& w) { EXPECT_TRUE(w.logged(line)) << ::testing::PrintToString(w.log); };
}
Check notInBuild(std::string id) { return logs("the action \"" + id + "\" is not in this build"); }

struct ShortcutRow {
    std::string id;
    std::string shortcut;  // bound to `id` before the press
    Check expect;
    bool taken = true;  // whether the key is kept from the front application
    std::function<void(Wiring&)> before = nullptr;
};

// Turns a desktop tool on before its shortcut is pressed.
std::function<void(Wiring&)> toolOn(settings::DesktopTool tool) {
    return [tool](Wiring& w) { w.assembly().settings.toolbox.set(tool, true); };
}

// Starts a meeting recording of what the simulated output plays, with a second of audio in it.
void recordMeeting(Wiring& w) {
    auto* meeting = w.assembly().dictation.meeting();
    ASSERT_TRUE(meeting);
    w.meetingFolder = base::makePrivateTempDirectory("larkspin-wiring-meeting");
    auto& system = w.desk->sim.systemAudio;
    system.format = {platform::AudioFormat::Sample::float32, 16000, 1, true};
    meeting->choose(w.meetingFolder / "Standup.wav", false);
    ASSERT_TRUE(meeting->recording());
    for (int i = 0; i < 10; ++i) system.feedSamples(std::vector<float>(1600, 0.25f), 1'000'000'000ull + i * 100'000'000ull);
}

// The recording was saved where it was asked for, and is no longer running.
void expectMeetingSaved(Wiring& w) {
    auto* meeting = w.assembly().dictation.meeting();
    ASSERT_TRUE(meeting);
    EXPECT_FALSE(meeting->recording());
    EXPECT_EQ(meeting->message(), "Saved Standup.wav.");
    EXPECT_FALSE(w.desk->sim.systemAudio.running());
    EXPECT_GT(std::filesystem::file_size(w.meetingFolder / "Standup.wav"), 44u);
}

// Styled text copied in the editor in front, with the clipboard history running.
void copyStyledText(Wiring& w) {
    w.assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    w.desk->sim.pasteboard.copy(
        {platform::sim::itemOf({{"text/plain;charset=utf-8", "Bold words"}, {"text/html", "<b>Bold</b> words"}})});
    w.settle();
}

// Only the plain text is left, recorded by the history, and pasted into the editor.
void expectPlainPaste(Wiring& w) {
    auto items = w.desk->sim.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    for (auto& [type, bytes] : items[0].representations) EXPECT_NE(type, "text/html");
    auto* history = w.assembly().clipboard.history(w.assembly().settings.toolbox);
    ASSERT_TRUE(history);
    ASSERT_FALSE(history->store().items.empty());
    EXPECT_EQ(history->store().items.front().clip.text, "Bold words");
    EXPECT_EQ(history->lastObservedChangeCount(), w.desk->sim.pasteboard.changeCount());
    EXPECT_EQ(w.desk->sim.applicationPaste.keystrokes, std::vector<platform::Pid>{101});
    // The history file outlives this program; the next one starts without the entry.
    history->clear();
    w.settle();
}

const std::vector<ShortcutRow>& shortcutRows() {
    using settings::DesktopTool;
    namespace id = settings::action;
    static const std::vector<ShortcutRow> rows{
        {"left", "cmd+opt+left", moves()},
        {"right", "cmd+opt+right", moves()},
        {"up", "cmd+opt+up", moves()},
        {"down", "cmd+opt+down", moves()},
        {"top", "ctrl+opt+shift+a", moves()},
        {"bottom", "ctrl+opt+shift+b", moves()},
        {"topLeft", "ctrl+opt+shift+c", moves()},
        {"topRight", "ctrl+opt+shift+d", moves()},
        {"bottomLeft", "ctrl+opt+shift+e", moves()},
        {"bottomRight", "ctrl+opt+shift+f", moves()},
        {"firstThird", "ctrl+opt+shift+g", moves()},
        {"middleThird", "ctrl+opt+shift+h", moves()},
        {"lastThird", "ctrl+opt+shift+i", moves()},
        {"firstTwoThirds", "ctrl+opt+shift+j", moves()},
        {"lastTwoThirds", "ctrl+opt+shift+k", moves()},
        {"topThird", "ctrl+opt+shift+l", moves()},
        {"middleRow", "ctrl+opt+shift+m", moves()},
        {"bottomThird", "ctrl+opt+shift+n", moves()},
        {"topTwoThirds", "ctrl+opt+shift+o", moves()},
        {"bottomTwoThirds", "ctrl+opt+shift+p", moves()},
        {"center", "ctrl+opt+shift+q", moves()},
        {"previous", "ctrl+opt+shift+r", moves()},
        {"next", "ctrl+opt+shift+s", moves()},
        {"restore", "ctrl+opt+shift+t",
         [](Wiring& w) { EXPECT_EQ(w.frame(), Wiring::start); }, true,
         [](Wiring& w) {
             w.press("cmd+opt+left");
             ASSERT_NE(w.frame(), Wiring::start);
         }},
        {std::string(id::awake), "ctrl+cmd+a",
         [](Wiring& w) {
             EXPECT_TRUE(w.assembly().awake.keepAwake.active());
             EXPECT_FALSE(w.desk->sim.power.held().empty());
         }},
        {std::string(id::display), "ctrl+cmd+d",
         [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("keepDisplayAwake"), true); }},
        {std::string(id::layouts), "ctrl+cmd+l", [](Wiring& w) { EXPECT_EQ(w.menu.shown, 1); }},
        {"settings.layouts", "ctrl+cmd+w",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Window layouts")); }},
        {"settings.awake", "ctrl+cmd+t",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Timers and rules")); }},
        {"settings.energy", "ctrl+cmd+e",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Energy use")); }},
        // The dictation key is the dictation stage's: it is kept from the application, and with
        // no speech model the session is refused with the way to one.
        {std::string(id::dictate), "cmd+shift+a",
         [](Wiring& w) {
             EXPECT_EQ(w.assembly().dictation.quietIndicator().text(), "Model not found: see menu");
             EXPECT_FALSE(w.desk->sim.microphone.running());
         }},
        {"palette", "cmd+opt+space", [](Wiring& w) { EXPECT_TRUE(w.assembly().palette.controller.isOpen()); }},
        {"windowControl.hint", "ctrl+cmd+5",
         [](Wiring& w) {
             EXPECT_TRUE(w.assembly().palette.notice.visible());
             EXPECT_EQ(w.assembly().palette.notice.message(), "Window control needs a window manager that supports EWMH");
         }},
        {"quitGuard.toggle", "ctrl+cmd+7", [](Wiring& w) { EXPECT_TRUE(w.assembly().switcher.quitGuard.isEnabled()); }},
        {"quit", "ctrl+cmd+6", [](Wiring& w) { EXPECT_GE(w.quits, 1); }},
        {"settings.page", "ctrl+cmd+g",
         [](Wiring& w) { EXPECT_TRUE(w.tray->surfaces().settings.isOpen()); }},
        {"awake.start", "ctrl+cmd+1",
         [](Wiring& w) {
             EXPECT_TRUE(w.assembly().awake.keepAwake.active());
             EXPECT_EQ(w.assembly().awake.keepAwake.length(), std::nullopt);
         }},
        {"awake.stop", "ctrl+cmd+2", [](Wiring& w) { EXPECT_FALSE(w.assembly().awake.keepAwake.active()); }, true,
         [](Wiring& w) { ASSERT_TRUE(w.assembly().awake.keepAwake.start(600, "Manual session")); }},
        {"clipboard.pause", "ctrl+cmd+3",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().clipboard.history(w.assembly().settings.toolbox)->paused()); },
         true, toolOn(DesktopTool::clipboard)},
        // A key hands it no text: nothing is recorded.
        {"clipboard.recordText", "ctrl+cmd+4",
         [](Wiring& w) {
             for (auto& e : w.assembly().clipboard.history(w.assembly().settings.toolbox)->store().results(""))
                 EXPECT_NE(e.clip.text, "");
         },
         true, toolOn(DesktopTool::clipboard)},
        // A key names no history item: nothing is written back.
        {"clipboard.select", "ctrl+cmd+z", [](Wiring& w) { EXPECT_TRUE(w.desk->sim.pasteboard.items().empty()); },
         true, toolOn(DesktopTool::clipboard)},
        // The key starts an area choice on the screen.
        {std::string(id::ocr), "ctrl+cmd+o",
         [](Wiring& w) {
             EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::area);
             EXPECT_TRUE(w.assembly().textTools.screen()->capturing());
         }},
        {std::string(id::colorPicker), "ctrl+cmd+p",
         [](Wiring& w) { EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::point); }},
        // Styled text on the clipboard: only its plain text stays, and a notice says to paste it
        // (the simulated desktop has no trusted paster target in front).
        {std::string(id::plainPaste), "ctrl+cmd+v", expectPlainPaste, true, copyStyledText},
        {std::string(id::mediaStudio), "ctrl+cmd+m",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Image & Media Studio")); }},
        {"tool.clipboard", "ctrl+cmd+c",
         [](Wiring& w) {
             auto* history = w.assembly().clipboard.history(w.assembly().settings.toolbox);
             ASSERT_TRUE(history);
             EXPECT_TRUE(history->panelHost()->isOpen());
         },
         true, toolOn(DesktopTool::clipboard)},
        {"tool.shelf", "ctrl+cmd+s",
         [](Wiring& w) {
             auto* shelf = w.assembly().shelf.shelf();
             ASSERT_TRUE(shelf);
             EXPECT_TRUE(shelf->panelOpen());
         },
         true, toolOn(DesktopTool::shelf)},
        // Not in the build: switching it on leaves it off, and its key passes on.
        {"tool.divider", "ctrl+cmd+i",
         [](Wiring& w) { EXPECT_FALSE(w.assembly().settings.toolbox.isEnabled(DesktopTool::divider)); }, false,
         toolOn(DesktopTool::divider)},
        {"tool.displays", "ctrl+cmd+y",
         [](Wiring& w) {
             auto* controls = w.assembly().displays.controls();
             ASSERT_TRUE(controls);
             EXPECT_EQ(controls->screens().size(), 2u);
             EXPECT_TRUE(controls->panelOpen());
         },
         true,
         [](Wiring& w) {
             w.simScreens();
             w.assembly().settings.toolbox.set(DesktopTool::displays, true);
         }},
        // Links and the palette dim with a percentage; a key has none to give.
        {std::string(tools::kDimAction), "ctrl+cmd+8", [](Wiring& w) { EXPECT_TRUE(w.desk->sim.screenDimmer.dimmed.empty()); },
         false, [](Wiring& w) { w.simScreens(); }},
        {std::string(tools::kUndimAction), "ctrl+cmd+9",
         [](Wiring& w) { EXPECT_TRUE(w.desk->sim.screenDimmer.dimmed.empty()); }, true,
         [](Wiring& w) {
             w.simScreens();
             ASSERT_TRUE(w.assembly().displays.dimFromElsewhere(40));
             ASSERT_FALSE(w.desk->sim.screenDimmer.dimmed.empty());
         }},
        // A key hands it no files: the shelf stays off.
        {"shelf.addFiles", "ctrl+cmd+f",
         [](Wiring& w) { EXPECT_FALSE(w.assembly().settings.toolbox.isEnabled(DesktopTool::shelf)); }},
        {"tally.flip", "ctrl+cmd+u", [](Wiring& w) { EXPECT_TRUE(w.desk->defaults.get(tally::kTallyOn)); }},
        {"meeting.stop", "ctrl+cmd+r", expectMeetingSaved, true, recordMeeting},
        // A running recording stops; otherwise the files section opens on the meeting controls.
        {"meeting.toggle", "ctrl+cmd+k", expectMeetingSaved, true, recordMeeting},
        {"meeting.toggle", "ctrl+cmd+j",
         [](Wiring& w) {
             auto* window = w.assembly().settingsViews->details().window("Dictation and transcripts");
             ASSERT_TRUE(window);
             auto* files = window->findChild<QPushButton*>("section-Files");
             ASSERT_TRUE(files);
             EXPECT_TRUE(files->isChecked());
             EXPECT_TRUE(window->findChild<QWidget*>("meetingControls"));
         }},
        // A key hands it no mode: the default one; with no speech model it is refused on the
        // way to one, as the dictation key is.
        {"dictation.reviewStart", "ctrl+cmd+n",
         [](Wiring& w) {
             EXPECT_EQ(w.assembly().dictation.quietIndicator().text(), "Model not found: see menu");
             EXPECT_FALSE(w.desk->sim.microphone.running());
         }},
        // Nothing listens: the key passes on to the application.
        {"dictation.finish", "ctrl+cmd+h", [](Wiring& w) { EXPECT_FALSE(w.assembly().dictation.listening()); }, false},
        {"updates", "ctrl+cmd+b",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Updates & Support")); }},
        {"feedback", "ctrl+cmd+x",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Feedback & Support")); }},
        {"share", "ctrl+opt+shift+z", expectShared},
        // A shortcut stored for an action this build lacks (a newer version's) is kept from the
        // application and said once.
        {"fromANewerVersion", "ctrl+cmd+0", notInBuild("fromANewerVersion")},
    };
    return rows;
}

TEST_F(Wiring, EveryActionInTheCatalogueHasARowHere) {
    for (auto& action : assembly().settings.catalogue.actions()) {
        SCOPED_TRACE(action.id);
        EXPECT_TRUE(std::ranges::any_of(shortcutRows(), [&](auto& row) { return row.id == action.id; }));
    }
}

TEST_F(Wiring, EachBoundShortcutRunsItsActionThroughTheKeyboardHook) {
    for (auto& row : shortcutRows()) {
        SCOPED_TRACE(row.id + " " + row.shortcut);
        // A fresh program for every row: one row's effect is never another's cause.
        TearDown();
        SetUp();
        if (row.before) row.before(*this);
        assembly().settings.preferences.setShortcut(row.id, row.shortcut);
        settle();
        EXPECT_EQ(press(row.shortcut), row.taken);
        row.expect(*this);
    }
}

TEST_F(Wiring, ClipboardHistoryRecordsACopyRightAfterCtrlC) {
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    auto* history = assembly().clipboard.history(assembly().settings.toolbox);
    ASSERT_TRUE(history);
    // The application copies as it handles Ctrl+C; the hook looks 75 ms later, before the
    // 0.45 s watcher would.
    auto& tap = desk->sim.keyboardTap;
    tap.setFlags(platform::modifier::control);
    EXPECT_FALSE(tap.press(8, platform::modifier::control));  // C: the key reaches the application
    tap.release(8);
    tap.setFlags(0);
    desk->sim.pasteboard.copyText("copied with Ctrl+C");
    desk->scheduler.advance(std::chrono::milliseconds(100));
    settle();
    ASSERT_EQ(history->store().items.size(), 1u);
    EXPECT_EQ(history->store().items[0].sourceName, "Text Editor");
}

// The clipboard panel's action bar: a files entry goes to the shelf (switched on for it), an
// image opens in the studio's optimisation tab and has its text read by the text tools.
TEST_F(Wiring, TheClipboardPanelsEntryButtonsReachTheShelfTheStudioAndTheTextTools) {
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    auto* history = assembly().clipboard.history(assembly().settings.toolbox);
    ASSERT_TRUE(history);
    auto folder = base::makePrivateTempDirectory("wiring-entry");
    auto a = (folder / "a.txt").string(), b = (folder / "b.txt").string();
    for (auto& path : {a, b}) std::ofstream(path) << "x";
    auto clickTitled = [&](const QString& title) {
        history->open();
        settle();
        auto* panel = static_cast<clipboard::ui::ClipboardPanel*>(history->panelHost());
        ASSERT_TRUE(panel->isOpen());
        auto* view = panel->window()->findChild<clipboard::ui::ClipboardView*>();
        ASSERT_TRUE(view);
        QStringList titles;
        for (auto* button : view->entryButtons()) titles << button->text();
        auto at = std::ranges::find_if(view->entryButtons(), [&](auto* button) { return button->text() == title; });
        ASSERT_NE(at, view->entryButtons().end()) << titles.join(", ").toStdString();
        (*at)->click();
        QCoreApplication::processEvents();
        settle();
    };

    desk->sim.pasteboard.copy({platform::sim::itemOf(
        {{"text/uri-list", clipboard::fileURL(a) + "\r\n" + clipboard::fileURL(b) + "\r\n"}})});
    desk->scheduler.advance(std::chrono::seconds(1));
    settle();
    clickTitled("Send 2 to File Shelf");
    auto* shelf = assembly().shelf.shelf();
    ASSERT_TRUE(shelf);
    EXPECT_TRUE(shelf->panelOpen());
    EXPECT_EQ(shelf->files().paths().size(), 2u);

    desk->sim.pasteboard.copy({platform::sim::itemOf({{"image/png", std::string("\x89PNG\r\n\x1a\n", 8)}})});
    desk->scheduler.advance(std::chrono::seconds(1));
    settle();
    clickTitled("Optimize\u2026");
    EXPECT_TRUE(assembly().settingsViews->details().window("Image & Media Studio"));

    // A picture the simulated decoder reads: its text is copied, recorded and shown on the card.
    auto picture = platform::sim::encodedImage({40, 20, std::vector<std::uint32_t>(40 * 20, 0xFFFFFFFF)});
    desk->sim.pasteboard.copy(
        {platform::sim::itemOf({{"image/png", std::string(picture.begin(), picture.end())}})});
    desk->scheduler.advance(std::chrono::seconds(1));
    settle();
    desk->sim.textRecognizer.answer.lines = {{"Invoice 2041 due", {4, 4, 60, 20}}};
    clickTitled("OCR Text");
    auto items = desk->sim.pasteboard.items();
    ASSERT_FALSE(items.empty());
    auto& bytes = items[0].representations[0].second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Invoice 2041 due");
    ASSERT_FALSE(history->store().items.empty());
    EXPECT_EQ(history->store().items[0].sourceName, "Brisklet");
    EXPECT_FALSE(history->panelHost()->isOpen());
    auto* card = assembly().textTools.card();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->shown());
    EXPECT_EQ(card->result().text, "Invoice 2041 due");
    card->dismiss();
    history->clear();
    settle();
    std::filesystem::remove_all(folder);
}

// The palette's "dim 40" switches the tool on, and a fresh tool loads its screens before it dims.
TEST_F(Wiring, ADimLinkSwitchesTheDisplayToolOnAndDims) {
    simScreens();
    auto* dim = assembly().settings.catalogue.find(tools::kDimAction);
    ASSERT_TRUE(dim);
    dim->run({{"percent", "40"}});
    EXPECT_TRUE(assembly().settings.toolbox.isEnabled(settings::DesktopTool::displays));
    EXPECT_EQ(desk->sim.screenDimmer.dimmed, (std::map<std::uint32_t, double>{{1, 40}}));
    dim->run({{"percent", "nan"}});
    dim->run({{"percent", "x"}});
    EXPECT_EQ(desk->sim.screenDimmer.dimmed, (std::map<std::uint32_t, double>{{1, 40}}));
    // Switching the tool off puts the screens back.
    assembly().settings.toolbox.set(settings::DesktopTool::displays, false);
    EXPECT_TRUE(desk->sim.screenDimmer.dimmed.empty());
}

// The palette says "Dimmed screen by p%" only when a screen was dimmed.
TEST_F(Wiring, TheDimNoticeShowsOnlyWhenAScreenWasDimmed) {
    auto* dim = assembly().settings.catalogue.find(tools::kDimAction);
    ASSERT_TRUE(dim);
    dim->run({{"percent", "40"}});
    EXPECT_TRUE(desk->sim.screenDimmer.dimmed.empty());
    EXPECT_FALSE(assembly().palette.notice.visible());
    simScreens();
    dim->run({{"percent", "40"}});
    EXPECT_TRUE(assembly().palette.notice.visible());
    EXPECT_EQ(assembly().palette.notice.message(), "Dimmed screen by 40%");
}

// A file dragged to the outer right edge opens the shelf there; released with nothing
// dropped, the shelf closes again.
TEST_F(Wiring, AFileDragToTheRightEdgeSummonsTheShelf) {
    assembly().settings.toolbox.set(settings::DesktopTool::shelf, true);
    auto* shelf = assembly().shelf.shelf();
    ASSERT_TRUE(shelf);
    desk->sim.dragWatch.begin({"text/uri-list"});
    auto& monitor = desk->sim.pointerMonitor;
    monitor.send({.kind = platform::PointerEventKind::LeftDragged, .location = {1500, 500}});
    EXPECT_FALSE(shelf->panelOpen());
    monitor.send({.kind = platform::PointerEventKind::LeftDragged, .location = {3195, 500}});
    EXPECT_TRUE(shelf->panelOpen());
    monitor.send({.kind = platform::PointerEventKind::LeftUp, .location = {3195, 500}});
    desk->scheduler.advance(std::chrono::milliseconds(500));
    settle();
    EXPECT_FALSE(shelf->panelOpen());
}

TEST_F(Wiring, CmdTabSwitchesWindowsAndTheQuitGuardHoldsCmdQ) {
    auto& tap = desk->sim.keyboardTap;
    tap.setFlags(platform::modifier::command);
    EXPECT_TRUE(tap.press(platform::key::tab, platform::modifier::command));
    EXPECT_TRUE(assembly().switcher.session.active());
    tap.release(platform::key::tab);
    tap.setFlags(0, platform::key::command);
    settle();
    EXPECT_FALSE(assembly().switcher.session.active());
    EXPECT_EQ(desk->world().front, 102);

    // Cmd-Q reaches the application while the guard is off, and is held back while it blocks.
    for (bool guarded : {false, true}) {
        SCOPED_TRACE(guarded ? "guarded" : "unguarded");
        desk->defaults.setBoolean("blockCmdQ", guarded);
        desk->defaults.setString("quitGuardMode", "block");
        settle();
        tap.setFlags(platform::modifier::command);
        EXPECT_EQ(tap.press(platform::key::q, platform::modifier::command), guarded);
        tap.release(platform::key::q);
        tap.setFlags(0);
        settle();
        EXPECT_TRUE(desk->world().terminated.empty());
    }
}

TEST_F(Wiring, SpeechLetsItsWorkerGoOnMemoryPressureAndBeforeSleep) {
    // The speech runtime listens for both; no worker runs until something asks for speech.
    auto& speech = assembly().speech;
    EXPECT_FALSE(speech.client().workerPid());
    EXPECT_GE(desk->sim.memoryPressure.installs, 1);
    auto subscribers = desk->sim.workspaceEvents.subscriberCount();
    EXPECT_GE(subscribers, 1u);
    desk->sim.memoryPressure.signal();
    desk->sim.workspaceEvents.announce({platform::WorkspaceEventKind::WillSleep});
    speech.client().drain();
    settle();
    EXPECT_FALSE(speech.client().workerPid());
    EXPECT_EQ(speech.downloader().state().kind, speech::DownloaderState::idle);
}

// Sleep saves a meeting recording without transcribing it; the tray offers to stop one only
// while it runs.
TEST_F(Wiring, SleepSavesAMeetingAndTheTrayStopsOne) {
    recordMeeting(*this);
    desk->sim.workspaceEvents.announce({platform::WorkspaceEventKind::WillSleep});
    settle();
    expectMeetingSaved(*this);

    TearDown();
    SetUp();
    auto* menu = tray->shell().trayIcon()->contextMenu();
    auto find = [&]() -> QAction* {
        emit menu->aboutToShow();
        for (auto* item : menu->actions())
            if (item->text() == QStringLiteral("Stop meeting recording")) return item;
        return nullptr;
    };
    EXPECT_FALSE(find());
    recordMeeting(*this);
    auto* stop = find();
    ASSERT_TRUE(stop);
    stop->trigger();
    QCoreApplication::processEvents();
    settle();
    expectMeetingSaved(*this);
}

// The files section's microphone switch stays ticked after a stop, by its button or the tray's
// row, though the stop's transcription makes the section anew; another section and back, and
// it is off.
TEST_F(Wiring, TheMeetingsMicrophoneSwitchKeepsItsPlaceAfterAStop) {
    for (bool byTray : {false, true}) {
        SCOPED_TRACE(byTray ? "stopped from the tray" : "stopped by the button");
        TearDown();
        SetUp();
        auto model = base::makePrivateTempDirectory("wiring-meeting-model");
        for (const char* name : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"})
            std::ofstream(model / name) << "x";
        auto bytes = speech::LocalModel{model.string(), "", false}.jsonBytes();
        desk->defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        assembly().showVoiceTools(2);
        settle();
        auto* window = assembly().settingsViews->details().window("Dictation and transcripts");
        ASSERT_TRUE(window);
        auto microphoneSwitch = [&] { return window->findChild<QCheckBox*>("meetingMicrophone"); };
        ASSERT_TRUE(microphoneSwitch());
        microphoneSwitch()->setChecked(true);
        auto* meeting = assembly().dictation.meeting();
        meetingFolder = base::makePrivateTempDirectory("larkspin-wiring-meeting");
        desk->sim.systemAudio.format = {platform::AudioFormat::Sample::float32, 16000, 1, true};
        meeting->choose(meetingFolder / "Standup.wav", true);
        ASSERT_TRUE(meeting->recording());
        desk->sim.systemAudio.feedSamples(std::vector<float>(1600, 0.25f), 1'000'000'000ull);
        settle();
        QPointer<QCheckBox> before = microphoneSwitch();
        if (byTray) {
            auto* menu = tray->shell().trayIcon()->contextMenu();
            emit menu->aboutToShow();
            QAction* stop = nullptr;
            for (auto* item : menu->actions())
                if (item->text() == QStringLiteral("Stop meeting recording")) stop = item;
            ASSERT_TRUE(stop);
            stop->trigger();
        } else {
            auto* button = window->findChild<QPushButton*>("meetingStop");
            ASSERT_TRUE(button);
            button->click();
        }
        QCoreApplication::processEvents();
        settle();
        EXPECT_EQ(meeting->message(), "Saved Standup.wav.");
        // The stop handed the recording to transcription, whose change made the section anew.
        EXPECT_NE(microphoneSwitch(), before.data()) << "the section was not made anew";
        ASSERT_TRUE(microphoneSwitch());
        EXPECT_TRUE(microphoneSwitch()->isChecked());
        auto* modes = window->findChild<QPushButton*>("section-Modes");
        auto* files = window->findChild<QPushButton*>("section-Files");
        ASSERT_TRUE(modes && files);
        modes->click();
        settle();
        files->click();
        settle();
        ASSERT_TRUE(microphoneSwitch());
        EXPECT_FALSE(microphoneSwitch()->isChecked());
        assembly().voice.fileJobs().cancel();
        settle();
        std::error_code ec;
        std::filesystem::remove_all(model, ec);
    }
}

// Linux asks no consent: the row shows while the sound server has no source and asks it again.
TEST_F(Wiring, TheMicrophoneRowShowsWithoutASourceAndAsksTheServerAgain) {
    auto* menu = tray->shell().trayIcon()->contextMenu();
    auto find = [&]() -> QAction* {
        emit menu->aboutToShow();
        for (auto* top : menu->actions())
            if (top->menu() && top->text() == QStringLiteral("Dictation and files"))
                for (auto* item : top->menu()->actions())
                    if (item->text() == QStringLiteral("Grant Microphone…")) return item;
        return nullptr;
    };
    EXPECT_FALSE(find());
    desk->sim.microphone.state = platform::MicrophoneState::restricted;
    auto* grant = find();
    ASSERT_TRUE(grant);
    grant->trigger();
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(assembly().dictation.quietIndicator().text(), dictation::meeting_text::kNoMicrophone);
    desk->sim.microphone.state = platform::MicrophoneState::authorised;
    EXPECT_FALSE(find());
}

TEST_F(Wiring, TheInstanceAnswersItsBusMethods) {
    auto& bus = desk->sim.instance.handlers();
    using Kind = platform::ScriptValue::Kind;
    struct Row {
        std::string call;
        std::function<void(Wiring&)> drive;
        // The link routes the row opens.
        std::vector<std::string> routes = {};
    };
    const std::vector<Row> rows{
        {"StartSession(5)",
         [&](Wiring& w) {
             EXPECT_EQ(bus.startSession({Kind::number, 5}).result, true);
             EXPECT_TRUE(w.assembly().awake.keepAwake.active());
             EXPECT_EQ(w.assembly().awake.keepAwake.source(), "D-Bus");
         }},
        {"StartSession(10081)",
         [&](Wiring&) {
             auto reply = bus.startSession({Kind::number, 10081});
             EXPECT_EQ(reply.errorNumber, -1700);
             EXPECT_EQ(reply.errorText, "Provide 0 for indefinite or 1 to 10080 whole minutes.");
         }},
        {"SessionActive()", [&](Wiring&) { EXPECT_EQ(bus.sessionActive().result, true); }},
        {"EndSession()",
         [&](Wiring& w) {
             EXPECT_FALSE(bus.endSession().errorNumber);
             EXPECT_EQ(bus.sessionActive().result, false);
             EXPECT_TRUE(w.desk->sim.power.held().empty());
         }},
        {"links: awake/start",
         [&](Wiring& w) {
             bus.openLinks({"brisklet://awake/start?minutes=5", "brisklet://awake/start?minutes=-5"});
             EXPECT_EQ(w.assembly().awake.keepAwake.source(), "URL link");
             EXPECT_EQ(w.assembly().awake.keepAwake.length(), 300.0);
         },
         {"awake/start"}},
        {"links: awake/toggle, awake/stop",
         [&](Wiring& w) {
             auto& keepAwake = w.assembly().awake.keepAwake;
             bus.openLinks({"brisklet://awake/toggle"});
             EXPECT_FALSE(keepAwake.active());
             bus.openLinks({"brisklet://awake/toggle"});
             EXPECT_TRUE(keepAwake.active());
             EXPECT_EQ(keepAwake.length(), std::nullopt);
             bus.openLinks({"brisklet://awake/stop"});
             EXPECT_FALSE(keepAwake.active());
         },
         {"awake/toggle", "awake/stop"}},
        {"links: layouts",
         [&](Wiring& w) {
             bus.openLinks({"mossgrid://layouts"});
             w.settle();
             EXPECT_TRUE(w.assembly().settingsViews->details().window("Window layouts"));
         },
         {"layouts"}},
        {"links: awake, energy",
         [&](Wiring& w) {
             bus.openLinks({"brisklet://awake", "brisklet://energy"});
             w.settle();
             EXPECT_TRUE(w.assembly().settingsViews->details().window("Timers and rules"));
             EXPECT_TRUE(w.assembly().settingsViews->details().window("Energy use"));
         },
         {"awake", "energy"}},
        {"links: dictation requests",
         [&](Wiring& w) {
             for (auto* link : {"larkspin://switch?mode_id=notes", "brisklet://start", "brisklet://stop",
                                "brisklet://toggle?mode_id=mail", "brisklet://replace?from=teh&to=the"}) {
                 SCOPED_TRACE(link);
                 bus.openLinks({link});
                 EXPECT_TRUE(w.assembly().linkRequest.current());
                 auto* window = w.assembly().settingsViews->details().window("Dictation and transcripts");
                 ASSERT_TRUE(window);
                 auto* dismiss = window->findChild<QPushButton*>("Dismiss");
                 ASSERT_TRUE(dismiss);
                 dismiss->click();
                 EXPECT_FALSE(w.assembly().linkRequest.current());
             }
         },
         {"switch", "start", "stop", "toggle", "replace"}},
        {"OpenLinks([]): a second start without arguments",
         [&](Wiring& w) {
             bus.openLinks({});
             w.settle();
             EXPECT_TRUE(w.tray->surfaces().settings.isOpen());
         }},
        {"links: the voice tools",
         [&](Wiring& w) {
             int page = 0;
             for (auto* link : {"larkspin://dictation", "larkspin://modes", "larkspin://files", "larkspin://history",
                                "larkspin://providers"}) {
                 SCOPED_TRACE(link);
                 w.assembly().voice.section = -1;
                 bus.openLinks({link});
                 w.settle();
                 // The voice library's section follows the link, and the window shows it.
                 EXPECT_EQ(w.assembly().voice.section, page);
                 auto* window = w.assembly().settingsViews->details().window("Dictation and transcripts");
                 ASSERT_TRUE(window);
                 auto* segment = window->findChild<QPushButton*>(
                     QString("section-%1").arg(voice::kSectionLabels[static_cast<std::size_t>(page)]));
                 ASSERT_TRUE(segment);
                 EXPECT_TRUE(segment->isChecked());
                 // The program's own parts inside: the shortcut row and the catalogue on
                 // Dictation, the application picker of each mode on Modes.
                 if (page == 0) {
                     EXPECT_TRUE(window->findChild<settings::ui::ShortcutFieldView*>());
                     EXPECT_TRUE(window->findChild<QWidget*>("modelCatalogue"));
                 }
                 if (page == 1) {
                     EXPECT_TRUE(window->findChild<settings::ui::AppExclusionPicker*>("modeApps"));
                 }
                 ++page;
             }
         },
         {"dictation", "modes", "files", "history", "providers"}},
        {"links: tally",
         [&](Wiring& w) {
             bus.openLinks({"brisklet://tally?on=1", "brisklet://tally?on=yes"});
             EXPECT_TRUE(w.desk->defaults.get(tally::kTallyOn));
             bus.openLinks({"brisklet://tally?on=0"});
             EXPECT_FALSE(w.desk->defaults.get(tally::kTallyOn));
         },
         {"tally"}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.call);
        row.drive(*this);
    }
    // Every link a runtime answers is opened by a row above.
    for (auto& route : assembly().settings.links.routes()) {
        SCOPED_TRACE(route.path);
        EXPECT_TRUE(std::ranges::any_of(rows, [&](auto& row) { return std::ranges::find(row.routes, route.path) != row.routes.end(); }));
    }
}

TEST_F(Wiring, EachTrayMenuItemReachesTheProgram) {
    auto* icon = tray->shell().trayIcon();
    ASSERT_NE(icon, nullptr);
    auto& keepAwake = assembly().awake.keepAwake;
    auto hours = [&keepAwake](int h) {
        return [&keepAwake, h](Wiring&) {
            EXPECT_TRUE(keepAwake.active());
            EXPECT_EQ(keepAwake.length(), h * 3600.0);
        };
    };
    struct Row {
        QString title;
        Check expect;
    };
    const std::vector<Row> rows{
        {"Brisklet Settings…", [](Wiring& w) { EXPECT_TRUE(w.tray->surfaces().settings.isOpen()); }},
        {"Launch at login", [](Wiring& w) { EXPECT_TRUE(w.desk->sim.entries.atLogin); }},
        {"Show thumbnails", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("showThumbnails"), false); }},
        {"Hold Super+Q to quit", [](Wiring& w) { EXPECT_TRUE(w.assembly().switcher.quitGuard.isEnabled()); }},
        {"Off", [&keepAwake](Wiring&) { EXPECT_FALSE(keepAwake.active()); }},
        {"Indefinitely", [&keepAwake](Wiring&) { EXPECT_EQ(keepAwake.length(), std::nullopt); }},
        {"1 hour", hours(1)},
        {"2 hours", hours(2)},
        {"4 hours", hours(4)},
        {"8 hours", hours(8)},
        {"Timers and rules…",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Timers and rules")); }},
        {"Keep display awake", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("keepDisplayAwake"), true); }},
        {"Keep awake at launch", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("keepAwakeAtLaunch"), true); }},
        {"Clipboard history",
         [](Wiring& w) {
             auto* history = w.assembly().clipboard.history(w.assembly().settings.toolbox);
             ASSERT_TRUE(history);
             EXPECT_TRUE(history->panelHost()->isOpen());
         }},
        {"File shelf",
         [](Wiring& w) {
             ASSERT_TRUE(w.assembly().shelf.shelf());
             EXPECT_TRUE(w.assembly().shelf.shelf()->panelOpen());
         }},
        {"Display controls",
         [](Wiring& w) {
             ASSERT_TRUE(w.assembly().displays.controls());
             EXPECT_TRUE(w.assembly().displays.controls()->panelOpen());
         }},
        {"Tally", [](Wiring& w) { EXPECT_TRUE(w.desk->defaults.get(tally::kTallyOn)); }},
        // Each starts a choice on the screen, which Esc then ends so the next item can start one.
        {"Capture text from screen (OCR)",
         [](Wiring& w) {
             EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::area);
             EXPECT_TRUE(w.desk->sim.screenPicker.picking());
             w.desk->sim.screenPicker.finish();
         }},
        {"Pick color from screen",
         [](Wiring& w) {
             EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::point);
             EXPECT_TRUE(w.desk->sim.screenPicker.picking());
             w.desk->sim.screenPicker.finish();
         }},
        {"Image && Media Studio…",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Image & Media Studio")); }},
        // The simulated clipboard is empty.
        {"Paste as plain text",
         [](Wiring& w) {
             EXPECT_TRUE(w.assembly().palette.notice.visible());
             EXPECT_EQ(w.assembly().palette.notice.message(), "Clipboard has no text to paste as plain text.");
         }},
        {"Pause clipboard history",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().clipboard.history(w.assembly().settings.toolbox)->paused()); }},
        {"Quit Brisklet", [](Wiring& w) { EXPECT_GE(w.quits, 1); }},
        {"Check for Updates…",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Updates & Support")); }},
        {"Send Feedback or Feature Request…",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Feedback & Support")); }},
        {"Quick Actions…   Super+Alt+Space", [](Wiring& w) { EXPECT_TRUE(w.assembly().palette.controller.isOpen()); }},
        {"Share Brisklet (Copy Link)", expectShared},
        {"Enable dictation", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("dictationEnabled"), false); }},
        {"Grant Microphone…",
         [](Wiring& w) {
             EXPECT_EQ(w.assembly().dictation.quietIndicator().text(), dictation::meeting_text::kNoMicrophone);
         }},
        {"Welcome && Setup…", [](Wiring& w) { EXPECT_TRUE(w.assembly().onboarding->windowOpen()); }},
        {"Continue Setup…", [](Wiring& w) { EXPECT_TRUE(w.assembly().onboarding->windowOpen()); }},
        {"Modes, files and history…",
         [](Wiring& w) {
             auto* window = w.assembly().settingsViews->details().window("Dictation and transcripts");
             ASSERT_TRUE(window);
             auto* dictation = window->findChild<QPushButton*>("section-Dictation");
             ASSERT_TRUE(dictation);
             EXPECT_TRUE(dictation->isChecked());
         }},
    };
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (auto* item : menu->actions()) {
            if (item->isSeparator() || !item->isEnabled()) continue;
            SCOPED_TRACE(item->text().toStdString());
            if (auto* sub = item->menu()) {
                // Its items are the snap actions, each with its shortcut row above.
                if (item->text() != QStringLiteral("Arrange window")) walk(sub);
                continue;
            }
            auto row = std::ranges::find(rows, item->text(), &Row::title);
            ASSERT_NE(row, rows.end()) << "a tray menu item without a row here";
            item->trigger();
            QCoreApplication::processEvents();
            settle();
            row->expect(*this);
        }
    };
    // Before setup is finished the menu leads to the setup window; after it, the whole menu.
    // Each item runs once.
    for (auto tool : settings::kAllDesktopTools) assembly().settings.toolbox.set(tool, true);
    desk->defaults.setBoolean("onboardingCompleted", false);
    emit icon->contextMenu()->aboutToShow();
    QAction* continueSetup = nullptr;
    for (auto* item : icon->contextMenu()->actions())
        if (item->text() == QStringLiteral("Continue Setup…")) continueSetup = item;
    ASSERT_TRUE(continueSetup);
    continueSetup->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(assembly().onboarding->windowOpen());
    assembly().onboarding->windowWillClose();
    desk->defaults.setBoolean("onboardingCompleted", true);
    // Every row a runtime adds that shows now has a row above, wherever the menu puts it.
    using settings::MenuPlace;
    for (auto place : {MenuPlace::top, MenuPlace::switcher, MenuPlace::dictation, MenuPlace::awake, MenuPlace::toolsEnd})
        for (auto& shown : assembly().settings.menuRows.shown(place)) {
            if (!shown.run) continue;
            auto title = QString::fromStdString(shown.text.title).replace(QLatin1Char('&'), QStringLiteral("&&"));
            SCOPED_TRACE(title.toStdString());
            EXPECT_NE(std::ranges::find(rows, title, &Row::title), rows.end()) << "a menu row without a row here";
        }
    emit icon->contextMenu()->aboutToShow();
    walk(icon->contextMenu());
}

// Every page of the settings window, the program's own and those subsystems' views add, has a
// row here and opens on itself.
TEST_F(Wiring, EachSettingsPageHasARowAndOpens) {
    struct Row {
        std::string id;
        std::function<void(Wiring&, QWidget* window)> expect = nullptr;
    };
    const std::vector<Row> rows{
        {"switcher"},
        {"snapping"},
        {"awake"},
        {"dictation",
         [](Wiring& w, QWidget* window) {
             // The switch turns dictation off and on; its row follows the voice options.
             auto* enabled = window->findChild<QAbstractButton*>("DictationEnabled");
             ASSERT_TRUE(enabled);
             EXPECT_TRUE(enabled->isChecked());
             enabled->click();
             EXPECT_EQ(w.desk->defaults.boolean("dictationEnabled"), false);
             QCoreApplication::processEvents();
             QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
             enabled = window->findChild<QAbstractButton*>("DictationEnabled");
             ASSERT_TRUE(enabled);
             EXPECT_FALSE(enabled->isChecked());
             enabled->click();
             EXPECT_EQ(w.desk->defaults.boolean("dictationEnabled"), true);
             // "Modes, files and history…" opens the voice window.
             int opened = 0;
             auto show = w.assembly().showVoiceTools;
             w.assembly().showVoiceTools = [&](int page) {
                 ++opened;
                 if (show) show(page);
             };
             auto* modes = window->findChild<QPushButton*>(QStringLiteral("Modes, files and history…"));
             ASSERT_TRUE(modes);
             modes->click();
             EXPECT_EQ(opened, 1);
             w.assembly().showVoiceTools = show;
         }},
        {"general"},
        {"tools",
         [](Wiring& w, QWidget* window) {
             // Each switch runs its tool's own module, and each open button shows that tool.
             auto& toolbox = w.assembly().settings.toolbox;
             for (auto tool : settings::kAllDesktopTools) {
                 auto id = QString::fromStdString(settings::toolIdentifier(tool));
                 SCOPED_TRACE(id.toStdString());
                 bool inBuild = w.assembly().toolInBuild(tool);
                 // A switch is named after its row.
                 static const std::map<settings::DesktopTool, QString> labels{
                     {settings::DesktopTool::clipboard, "Clipboard history"},
                     {settings::DesktopTool::shelf, "File shelf"},
                     {settings::DesktopTool::divider, "Tray divider"},
                     {settings::DesktopTool::displays, "Display controls"}};
                 auto* box = window->findChild<QCheckBox*>(labels.at(tool));
                 ASSERT_TRUE(box);
                 EXPECT_EQ(box->isEnabled(), inBuild);
                 if (!inBuild) continue;
                 if (!box->isChecked()) box->click();
                 w.settle();
                 QCoreApplication::processEvents();
                 auto* module = toolbox.module(tool);
                 ASSERT_TRUE(module);
                 EXPECT_FALSE(dynamic_cast<settings::PlaceholderModule*>(module));
                 auto* open = window->findChild<QPushButton*>(id);
                 ASSERT_TRUE(open);
                 open->click();
                 w.settle();
             }
             auto notes = window->findChildren<QLabel*>();
             EXPECT_TRUE(std::ranges::any_of(notes, [](QLabel* l) {
                 return l->text() == QStringLiteral(
                                         "Screen Text OCR, Color Picker, and Paste as Plain Text are always ready "
                                         "under Tools. Configure shortcuts under Options.");
             }));
         }},
        {"tally",
         [](Wiring&, QWidget* window) {
             auto* label = window->findChild<QLabel*>("tally");
             ASSERT_TRUE(label);
             EXPECT_EQ(label->text(), QStringLiteral("The tally is off"));
         }},
    };
    auto& host = tray->surfaces().settings;
    for (auto& page : host.pages().pages()) {
        SCOPED_TRACE(page.id);
        auto row = std::ranges::find(rows, page.id, &Row::id);
        ASSERT_NE(row, rows.end()) << "a settings page without a row here";
        auto* window = host.open(page.id);
        ASSERT_TRUE(window);
        QCoreApplication::processEvents();
        EXPECT_EQ(window->page(), page.id);
        if (row->expect) row->expect(*this, window);
    }
}

// A title with "&" (a layout's name, a tool's) shows the "&", not a mnemonic underline.
TEST_F(Wiring, TrayMenuTitlesShowAnAmpersandAsItIs) {
    auto layouts = assembly().snapping.layouts().layouts();
    auto zone = snapping::Zone::make();
    zone.name = "Top & bottom";
    layouts.zones.push_back(zone);
    assembly().snapping.layouts().setLayouts(layouts);
    auto* menu = tray->shell().trayIcon()->contextMenu();
    emit menu->aboutToShow();
    QStringList titles;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        for (auto* item : m->actions()) {
            if (item->isSeparator()) continue;
            titles << item->text();
            if (auto* sub = item->menu()) walk(sub);
        }
    };
    walk(menu);
    EXPECT_TRUE(titles.contains(QStringLiteral("Top && bottom"))) << titles.join(QLatin1Char('|')).toStdString();
    for (auto& title : titles) EXPECT_TRUE(QKeySequence::mnemonic(title).isEmpty()) << title.toStdString();
}

// The dashboard a plain click on the tray icon opens: a second click closes it, and each of
// its controls reaches its owner (the ones that open something 0.06 s after the close).
TEST_F(Wiring, EachTrayDashboardControlReachesItsOwner) {
    using namespace std::chrono_literals;
    auto& shell = tray->shell();
    auto& keepAwake = assembly().awake.keepAwake;
    shell.click(app::TrayClick::plain);
    ASSERT_TRUE(shell.popover());
    shell.click(app::TrayClick::plain);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.popover());
    // Ten fast clicks leave one dashboard at most (the one view, hidden between openings);
    // without a tray host's icon position it opens at the pointer, inside the screen.
    for (int i = 0; i < 10; ++i) shell.click(app::TrayClick::plain);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int views = 0, shown = 0;
    for (auto* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("controlCenter")) {
            ++views;
            shown += top->isVisible();
        }
    EXPECT_LE(views, 1);
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(tray->surfaces().controlCenter->isOpen()) << "the hidden view is not an open dashboard";
    shell.click(app::TrayClick::plain);
    auto* first = shell.popover();
    ASSERT_TRUE(first);
    if (auto* screen = QGuiApplication::screenAt(QCursor::pos())) {
        EXPECT_TRUE(screen->availableGeometry().contains(first->geometry())) << first->x() << "," << first->y();
    }
    // Setup asking for the dashboard leaves an open one as it is.
    assembly().steps.openControlCenter();
    EXPECT_EQ(shell.popover(), first);
    shell.click(app::TrayClick::plain);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell.popover());
    shell.click(app::TrayClick::right);  // the menu, not the dashboard
    EXPECT_FALSE(shell.popover());
    if (auto* menu = shell.trayIcon()->contextMenu()) menu->hide();

    auto hours = [&keepAwake](std::optional<double> length) {
        return [&keepAwake, length](Wiring&) {
            EXPECT_TRUE(keepAwake.active());
            EXPECT_EQ(keepAwake.length(), length);
            EXPECT_EQ(keepAwake.source(), "Manual session");
        };
    };
    auto resetFrame = [](Wiring& w) { w.desk->world().findWindow(editor)->frame = start; };
    struct Row {
        QString control;
        Check expect;
        Check before = nullptr;
    };
    const std::vector<Row> rows{
        {"tile.awake", hours(std::nullopt), [](Wiring& w) { w.assembly().awake.keepAwake.stop(awake::KeepAwakeStopOrigin::user); }},
        {"tile.dictation", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("dictationEnabled"), false); }},
        {"tile.quitGuard", [](Wiring& w) { EXPECT_TRUE(w.assembly().switcher.quitGuard.isEnabled()); },
         [](Wiring& w) { w.desk->defaults.setBoolean("blockCmdQ", false); }},
        {"tile.quitGuard", [](Wiring& w) { EXPECT_EQ(w.desk->defaults.boolean("blockCmdQ"), false); },
         [](Wiring& w) { w.desk->defaults.setBoolean("blockCmdQ", true); }},
        {"pill.1h", hours(3600)},
        {"pill.2h", hours(7200)},
        {"pill.4h", hours(14400)},
        {QStringLiteral("pill.\u221e"), hours(std::nullopt), [](Wiring& w) { w.assembly().awake.keepAwake.stop(awake::KeepAwakeStopOrigin::user); }},
        {"awake.off", [&keepAwake](Wiring&) { EXPECT_FALSE(keepAwake.active()); },
         [](Wiring& w) { ASSERT_TRUE(w.assembly().awake.keepAwake.start(600, "Manual session")); }},
        {"dock.ocr", [](Wiring& w) { EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::area); }},
        {"dock.colorPicker", [](Wiring& w) { EXPECT_EQ(w.desk->sim.screenPicker.mode, platform::PickMode::point); },
         [](Wiring& w) { w.desk->sim.screenPicker.finish(); }},  // Esc ends the area choice
        {"dock.mediaStudio",
         [](Wiring& w) { EXPECT_TRUE(w.assembly().settingsViews->details().window("Image & Media Studio")); }},
        {"dock.tool.clipboard",
         [](Wiring& w) {
             EXPECT_EQ(w.desk->defaults.boolean("tool.clipboard"), true);
             auto* history = w.assembly().clipboard.history(w.assembly().settings.toolbox);
             ASSERT_TRUE(history);
             EXPECT_TRUE(history->panelHost()->isOpen());
         }},
        {"dock.tool.shelf",
         [](Wiring& w) {
             ASSERT_TRUE(w.assembly().shelf.shelf());
             EXPECT_TRUE(w.assembly().shelf.shelf()->panelOpen());
         }},
        {"dock.tool.displays",
         [](Wiring& w) {
             ASSERT_TRUE(w.assembly().displays.controls());
             EXPECT_TRUE(w.assembly().displays.controls()->panelOpen());
         },
         [](Wiring& w) { w.simScreens(); }},
        {"snap.left", moves(), resetFrame},
        {"snap.right", moves(), resetFrame},
        {"snap.up", moves(), resetFrame},
        {"snap.down", moves(), resetFrame},
        {"banner.meeting", [](Wiring& w) { EXPECT_FALSE(w.assembly().dictation.meeting()->recording()); }, recordMeeting},
        {"banner.windowControl",
         [](Wiring& w) {
             EXPECT_EQ(w.assembly().palette.notice.message(), "Window control needs a window manager that supports EWMH");
         },
         [](Wiring& w) { w.desk->world().trusted = false; }},
        {"footer.share", expectShared,
         [](Wiring& w) { w.desk->world().trusted = true; }},
        {"footer.settings", [](Wiring& w) { EXPECT_TRUE(w.tray->surfaces().settings.isOpen()); }},
        {"search", [](Wiring& w) { EXPECT_TRUE(w.assembly().palette.controller.isOpen()); }},
        // Quits at once, the dashboard still open.
        {"footer.quit",
         [](Wiring& w) {
             EXPECT_GE(w.quits, 1);
             EXPECT_TRUE(w.tray->shell().popover());
         }},
    };
    QStringList clicked;
    for (auto& row : rows) {
        SCOPED_TRACE(row.control.toStdString());
        if (row.before) row.before(*this);
        shell.closePopoverNow();
        shell.click(app::TrayClick::plain);
        auto* pop = shell.popover();
        ASSERT_TRUE(pop);
        auto* button = pop->findChild<QAbstractButton*>(row.control);
        ASSERT_TRUE(button);
        button->click();
        QCoreApplication::processEvents();
        desk->advance(60ms);
        settle();
        row.expect(*this);
        clicked << row.control;
    }
    // Every control the dashboard shows has a row; the divider's tile says why it is off.
    shell.closePopoverNow();
    shell.click(app::TrayClick::plain);
    ASSERT_TRUE(shell.popover());
    for (auto* button : shell.popover()->findChildren<QAbstractButton*>()) {
        if (!button->isEnabled()) continue;
        EXPECT_TRUE(clicked.contains(button->objectName())) << button->objectName().toStdString();
    }
    auto* divider = shell.popover()->findChild<QAbstractButton*>("tile.divider");
    ASSERT_TRUE(divider);
    EXPECT_FALSE(divider->isEnabled());
    EXPECT_TRUE(divider->text().contains(QStringLiteral("Not on X11 trays")));
    shell.closePopoverNow();
}

TEST(WiringCommandLine, EachModeRunsFromTheProgram) {
    const std::string state = R"({"screens": [{"frame": [0, 0, 1920, 1080], "visibleFrame": [0, 32, 1920, 1048]}],
        "apps": [{"pid": 101, "bundleId": "org.gnome.TextEditor", "name": "Text Editor"}],
        "windows": [{"id": 1001, "pid": 101, "title": "notes.txt", "frame": [100, 100, 800, 600]}],
        "front": 101})";
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // the start of standard output
        std::string err;  // a part of standard error
    };
    const std::vector<Row> rows{
        {{"--list"}, 0, "0\tText Editor\tnotes.txt\n", "1 windows; cold list "},
        {{"--snap", "left"}, 0, "", ""},
        {{"--snap", "sideways"}, 2, "", "usage: larkspin --snap"},
        {{"--energy", "1"}, 1, "", ""},
        {{"--media", "a.wav"}, 1, "", "Media transcription failed (cannot open a.wav"},
        {{"--transcribe", "a.wav"}, 1, "", "larkspin: model not found: "},
        // Without requests on its standard input the worker has nothing to do.
        {{"--speech-worker"}, 1, "", ""},
        {{"--stream-worker", "models"}, 2, "", ""},
        {{"--finish-update", "not-a-pid"}, 2, "", "usage: larkspin --finish-update"},
        // The studio's worker: without a job on its standard input it has nothing to do.
        {{"--media-export"}, 2, "", "no media job on standard input"},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        auto run = testing_support::runProgram(row.args, state);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_EQ(run.out.substr(0, row.out.size()), row.out);
        EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    }
}

TEST_F(Wiring, StoredKeepAwakeRulesAreInstalledAndEvaluatedAtLaunch) {
    stored = [](base::Defaults& d) {
        d.setDocument("awakeRules", {{"rules",
                                      {{{"id", "6F1C2B3A-0000-4000-8000-00000000000A"},
                                        {"kind", "Power adapter connected"},
                                        {"value", ""},
                                        {"enabled", true}}}},
                                     {"all", false}});
    };
    TearDown();
    SetUp();
    auto& awake = assembly().awake;
    EXPECT_TRUE(awake.keepAwake.active());
    EXPECT_EQ(awake.keepAwake.source(), "Automatic rule");
    EXPECT_TRUE(awake.rules.installedSources().power);
    desk->sim.powerSources.setBattery(80);
    desk->sim.powerSources.changed();
    EXPECT_FALSE(awake.keepAwake.active());
}

TEST_F(Wiring, TheLayoutSyncResumesAtLaunchAndHearsOfLocalChanges) {
    std::string pattern = (std::filesystem::temp_directory_path() / "wiring.XXXXXX").string();
    std::filesystem::path folder = ::mkdtemp(pattern.data());
    stored = [&](base::Defaults& d) { d.setString("sharedLayoutFolder", folder.string()); };
    TearDown();
    SetUp();
    auto* sync = assembly().snapping.sharedLayouts();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->folder(), folder.string());
    EXPECT_TRUE(sync->watching());

    auto layouts = assembly().snapping.layouts().layouts();
    layouts.zones.push_back(snapping::Zone::make());
    assembly().snapping.layouts().setLayouts(layouts);
    desk->scheduler.advance(std::chrono::milliseconds(450));
    settle();
    EXPECT_TRUE(std::filesystem::exists(folder / "Larkspin Layouts.json"));
    EXPECT_EQ(sync->issue(), "");
    tally.reset();
    tray.reset();
    std::filesystem::remove_all(folder);
}

// Types a query into the open palette as the search field does, and presses Return.
void runQuery(Wiring& w, const std::string& query) {
    auto& palette = w.assembly().palette.controller;
    ASSERT_TRUE(palette.isOpen());
    palette.setQuery(query);
    palette.executeSelected();
    EXPECT_FALSE(palette.isOpen());
    w.settle();
}

TEST_F(Wiring, EachQuickActionsEntryRunsAnActionTheBuildHas) {
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    auto items = assembly().settings.paletteRows.read();
    ASSERT_FALSE(items.empty());
    for (auto& item : items) {
        SCOPED_TRACE(item.id);
        auto* action = assembly().settings.catalogue.find(item.action);
        ASSERT_TRUE(action);
        EXPECT_TRUE(action->run);
    }
}

// The full build has all five tiles; each runs its tool's action once the palette has closed.
TEST_F(Wiring, QuickActionsTilesReachTheirTools) {
    ASSERT_TRUE(press("cmd+opt+space"));
    auto& palette = assembly().palette.controller;
    auto tiles = palette.shownTiles();
    std::vector<std::string> titles;
    for (auto& t : tiles) titles.push_back(t.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"OCR Text", "Color Picker", "Clipboard", "Media Studio", "Awake 1h"}));
    ASSERT_EQ(tiles.size(), 5u);

    palette.runTile(tiles[4]);
    EXPECT_FALSE(palette.isOpen());
    settle();
    auto& keepAwake = assembly().awake.keepAwake;
    EXPECT_TRUE(keepAwake.active());
    EXPECT_EQ(keepAwake.length(), 60 * 60.0);
    EXPECT_EQ(keepAwake.source(), "Manual session");

    // "Clipboard" switches clipboard history on when it is off.
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, false);
    settle();
    ASSERT_TRUE(press("cmd+opt+space"));
    palette.runTile(palette.shownTiles()[2]);
    settle();
    EXPECT_TRUE(assembly().settings.toolbox.isEnabled(settings::DesktopTool::clipboard));
}

TEST_F(Wiring, QuickActionsRunTheChosenEntryOnTheWindowInFront) {
    ASSERT_TRUE(press("cmd+opt+space"));
    runQuery(*this, "left half");
    EXPECT_EQ(frame(), (base::Rect{0, 32, 960, 1048}));

    press("cmd+opt+space");
    runQuery(*this, "awake 45");
    auto& keepAwake = assembly().awake.keepAwake;
    EXPECT_TRUE(keepAwake.active());
    EXPECT_EQ(keepAwake.length(), 45 * 60.0);
    EXPECT_EQ(keepAwake.source(), "Manual session");

    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    settle();
    press("cmd+opt+space");
    runQuery(*this, "2+2");
    auto items = desk->sim.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    auto& bytes = items[0].representations.front().second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "4");
    auto clips = assembly().clipboard.history(assembly().settings.toolbox)->store().results("");
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(clips[0].clip.text, "4");
    // The history is saved where the other tests read it.
    assembly().clipboard.history(assembly().settings.toolbox)->remove(clips[0].id);
    EXPECT_TRUE(assembly().palette.notice.visible());
    EXPECT_EQ(assembly().palette.notice.message(), "Copied 4");

    // The shortcut closes an open palette.
    press("cmd+opt+space");
    EXPECT_TRUE(assembly().palette.controller.isOpen());
    press("cmd+opt+space");
    EXPECT_FALSE(assembly().palette.controller.isOpen());
}

// A typed query finds clipboard items after the catalogue, and Return pastes the chosen one;
// the feedback form and the updates window have their entries.
TEST_F(Wiring, QuickActionsFindClipboardItemsAndOpenFeedbackAndUpdates) {
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    settle();
    auto* history = assembly().clipboard.history(assembly().settings.toolbox);
    ASSERT_TRUE(history);
    history->recordGeneratedText("Quarterly figures, draft");
    ASSERT_TRUE(press("cmd+opt+space"));
    auto& palette = assembly().palette.controller;
    palette.setQuery("q");
    for (auto& e : palette.results()) EXPECT_FALSE(e.id.starts_with("clip.inline."));
    palette.setQuery("quarterly fig");
    auto results = palette.results();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back().title, "Quarterly figures, draft");
    EXPECT_EQ(results.back().category, "Clipboard");
    runQuery(*this, "quarterly fig");
    auto items = desk->sim.pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    auto& bytes = items[0].representations.front().second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Quarterly figures, draft");
    for (auto& clip : history->store().results("Quarterly")) history->remove(clip.id);

    ASSERT_TRUE(press("cmd+opt+space"));
    runQuery(*this, "feature request");
    EXPECT_TRUE(assembly().settingsViews->details().window("Feedback & Support"));
    ASSERT_TRUE(press("cmd+opt+space"));
    runQuery(*this, "diagnostics");
    EXPECT_TRUE(assembly().settingsViews->details().window("Updates & Support"));
}

// Each page of the settings window has its entry, which opens the window on that page.
TEST_F(Wiring, QuickActionsOpenEachSettingsPage) {
    auto& host = tray->surfaces().settings;
    for (auto& page : host.pages().pages()) {
        SCOPED_TRACE(page.id);
        ASSERT_TRUE(press("cmd+opt+space"));
        runQuery(*this, "Open " + page.title + " settings");
        ASSERT_TRUE(host.window());
        EXPECT_EQ(host.window()->page(), page.id);
    }
}

// The setup window: opened at the first launch, from the settings window, and each of its
// ways out.
QWidget* setupWindow() {
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("SetupWindow") && w->isVisible()) return w;
    return nullptr;
}
// Clicks a button of the setup window's current content, then lets its redraw happen.
void clickSetup(Wiring& w, const char* name) {
    auto* window = setupWindow();
    ASSERT_TRUE(window) << name;
    QCoreApplication::processEvents();
    auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(b) << name;
    b->click();
    QCoreApplication::processEvents();
    w.settle();
}

TEST_F(Wiring, TheSetupWindowOpensAtFirstLaunchAndEachWayOutDoesItsPart) {
    EXPECT_FALSE(assembly().onboarding->windowOpen()) << "a finished setup shows no window at launch";
    TearDown();
    stored = [](base::Defaults& d) { d.remove("onboardingCompleted"); };
    SetUp();
    ASSERT_TRUE(assembly().onboarding->windowOpen());
    ASSERT_TRUE(setupWindow());
    EXPECT_EQ(setupWindow()->size(), QSize(780, 680));
    int controlCenters = 0;
    assembly().steps.openControlCenter.add([&] { ++controlCenters; });

    // Closing on step 0 applies the choices.
    clickSetup(*this, "CardShelf");
    setupWindow()->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(assembly().onboarding->windowOpen());
    EXPECT_TRUE(assembly().settings.toolbox.isEnabled(settings::DesktopTool::shelf));
    EXPECT_FALSE(desk->defaults.get(onboarding::kOnboardingCompleted));

    // The settings window's welcome action opens it again; "Start using Brisklet" finishes,
    // and the control center opens once, 0.18 s later.
    auto* settingsWindow = tray->surfaces().settings.open("general");
    ASSERT_TRUE(settingsWindow);
    auto* welcome = settingsWindow->findChild<QPushButton*>(QStringLiteral("ReopenWelcome"));
    ASSERT_TRUE(welcome);
    welcome->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(assembly().onboarding->windowOpen());
    assembly().onboarding->model().setStep(2);
    clickSetup(*this, "SetupStart");
    EXPECT_TRUE(desk->defaults.get(onboarding::kOnboardingCompleted));
    EXPECT_FALSE(assembly().onboarding->windowOpen());
    EXPECT_EQ(controlCenters, 0);
    desk->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(controlCenters, 1);

    // "Open Settings" opens the settings window.
    tray->surfaces().settings.window()->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(tray->surfaces().settings.isOpen());
    assembly().onboarding->show(2);
    clickSetup(*this, "SetupOpenSettings");
    EXPECT_TRUE(tray->surfaces().settings.isOpen());
    desk->advance(std::chrono::seconds(1));
    EXPECT_EQ(controlCenters, 1);

    // "Relaunch Brisklet" hands over to a new instance on step 1 and quits.
    desk->defaults.setBoolean("showThumbnails", true);
    desk->defaults.setBoolean("useSwitcher", true);
    desk->sim.windowCapture.granted = false;
    assembly().onboarding->show(1);
    clickSetup(*this, "Relaunch");
    EXPECT_EQ(desk->sim.selfLauncher.starts, 1);
    EXPECT_GE(quits, 1);
    EXPECT_EQ(desk->defaults.integer("onboardingResumeStep"), 1);
    EXPECT_FALSE(desk->defaults.get(onboarding::kOnboardingCompleted));
}

// Without window control the first entry says what it needs; choosing it opens nothing.
TEST_F(Wiring, TheWindowControlEntryShowsItsHintAndOpensNothing) {
    auto first = [this] { return assembly().settings.paletteRows.read().front().id; };
    EXPECT_NE(first(), "system.accessibility");
    desk->world().trusted = false;
    ASSERT_EQ(first(), "system.accessibility");
    // Without window control the shortcuts see no keys: the tray opens it.
    assembly().palette.controller.open();
    runQuery(*this, "grant");
    EXPECT_EQ(assembly().palette.notice.message(), "Window control needs a window manager that supports EWMH");
}

// The key's whole path: an area chosen, its text recognised, copied, recorded under Brisklet
// and shown on the card, whose window is the program's own.
TEST_F(Wiring, TextFromAScreenAreaReachesTheClipboardTheHistoryAndTheCard) {
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    auto& picker = desk->sim.screenPicker;
    picker.screen = {100, 40, std::vector<std::uint32_t>(100 * 40, 0xFFFFFFFF)};
    picker.choice = base::Rect{0, 0, 100, 40};
    desk->sim.textRecognizer.answer.lines = {{"Invoice 2041 due", {4, 4, 150, 20}}};
    assembly().settings.preferences.setShortcut("ocr", "ctrl+cmd+o");
    settle();
    ASSERT_TRUE(press("ctrl+cmd+o"));
    picker.finish();
    settle();
    auto items = desk->sim.pasteboard.items();
    ASSERT_FALSE(items.empty());
    auto& bytes = items[0].representations[0].second;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Invoice 2041 due");
    auto* history = assembly().clipboard.history(assembly().settings.toolbox);
    ASSERT_TRUE(history);
    // Recorded once, under Brisklet: the watcher adopted the write.
    for (auto& e : history->store().items)
        if (e.clip.text == "Invoice 2041 due") {
            EXPECT_EQ(e.sourceName, "Brisklet");
        }
    ASSERT_FALSE(history->store().items.empty());
    EXPECT_EQ(history->store().items[0].clip.text, "Invoice 2041 due");
    EXPECT_EQ(history->store().items[0].sourceName, "Brisklet");
    auto* card = assembly().textTools.card();
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->shown());
    EXPECT_EQ(card->result().text, "Invoice 2041 due");
    card->dismiss();
}

// The daily update check runs 25 s after launch and again on a wake a day later; a build
// without a host or key only uses up the day.
TEST_F(Wiring, TheDailyUpdateCheckRunsAfterLaunchAndOnWake) {
    auto& checker = assembly().updates->checker;
    const char* key = updates::UpdateChecker::lastAutomaticCheckKey;
    EXPECT_FALSE(desk->defaults.number(key));
    desk->scheduler.advance(std::chrono::seconds(25));
    auto first = desk->defaults.number(key);
    ASSERT_TRUE(first);
    desk->sim.workspaceEvents.announce({platform::WorkspaceEventKind::DidWake});
    settle();
    EXPECT_EQ(desk->defaults.number(key), first) << "within the day";
    desk->scheduler.advance(std::chrono::hours(24) + std::chrono::seconds(1));
    desk->sim.workspaceEvents.announce({platform::WorkspaceEventKind::DidWake});
    settle();
    EXPECT_GT(*desk->defaults.number(key), *first);
    checker.check(false);
    EXPECT_EQ(checker.state().text, "Invalid update feed URL.");
}

// The session's sleep and wake (logind's, where the workspace reports none) reach the parts
// that wait for them among the workspace events: the meeting is saved without a
// transcription, the clipboard history pauses, and a wake a day later runs the update check.
TEST_F(Wiring, TheSessionsSleepAndWakeReachTheMeetingTheClipboardAndTheUpdateCheck) {
    const char* key = updates::UpdateChecker::lastAutomaticCheckKey;
    desk->scheduler.advance(std::chrono::seconds(25));
    auto first = desk->defaults.number(key);
    ASSERT_TRUE(first);
    assembly().settings.toolbox.set(settings::DesktopTool::clipboard, true);
    settle();
    recordMeeting(*this);
    desk->sim.sessionEvents.fire(platform::SessionEvent::WillSleep);
    settle();
    expectMeetingSaved(*this);
    EXPECT_TRUE(assembly().voice.fileJobs().files().empty());
    EXPECT_FALSE(assembly().voice.fileJobs().busy());
    // Nothing copied while asleep is recorded.
    auto* history = assembly().clipboard.history(assembly().settings.toolbox);
    ASSERT_TRUE(history);
    auto before = history->store().items.size();
    desk->sim.pasteboard.copyText("copied in the dark");
    settle();
    desk->scheduler.advance(std::chrono::seconds(2));
    settle();
    EXPECT_EQ(history->store().items.size(), before);

    desk->sim.sessionEvents.fire(platform::SessionEvent::DidWake);
    settle();
    EXPECT_EQ(desk->defaults.number(key), first) << "within the day";
    desk->scheduler.advance(std::chrono::hours(24) + std::chrono::seconds(1));
    desk->sim.sessionEvents.fire(platform::SessionEvent::WillSleep);
    desk->sim.sessionEvents.fire(platform::SessionEvent::DidWake);
    settle();
    EXPECT_GT(*desk->defaults.number(key), *first);
}

// The updates window opens from the settings window's General page and the dashboard's setup
// card, all into the one window; its feedback button opens the form, and closing it during a
// check ends the check.
TEST_F(Wiring, TheUpdatesWindowAndTheFeedbackFormOpenFromEachEntry) {
    auto& details = assembly().settingsViews->details();
    auto* settingsWindow = tray->surfaces().settings.open("general");
    ASSERT_TRUE(settingsWindow);
    auto* open = settingsWindow->findChild<QPushButton*>(QStringLiteral("OpenUpdates"));
    ASSERT_TRUE(open);
    open->click();
    settle();
    auto* window = details.window("Updates & Support");
    ASSERT_TRUE(window);
    auto* status = window->findChild<QLabel*>(QStringLiteral("updateStatus"));
    ASSERT_TRUE(status);
    auto* check = window->findChild<QPushButton*>(QStringLiteral("checkForUpdates"));
    ASSERT_TRUE(check);
    check->click();
    settle();
    // A build without a host or key has no feed to ask.
    EXPECT_EQ(status->text(), "Invalid update feed URL.");
    QPushButton* feedback = nullptr;
    for (auto* b : window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Send feedback or feature request…")) feedback = b;
    ASSERT_TRUE(feedback);
    feedback->click();
    settle();
    auto* form = details.window("Feedback & Support");
    ASSERT_TRUE(form);
    auto* send = form->findChild<QPushButton*>(QStringLiteral("sendFeedback"));
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->isEnabled()) << "nothing written yet";
    details.closeAll();

    // Before setup is done the dashboard's setup card opens the same window.
    desk->defaults.setBoolean("onboardingCompleted", false);
    auto& shell = tray->shell();
    shell.closePopoverNow();
    shell.click(app::TrayClick::plain);
    ASSERT_TRUE(shell.popover());
    auto* fromCard = shell.popover()->findChild<QAbstractButton*>(QStringLiteral("setup.updates"));
    ASSERT_TRUE(fromCard);
    fromCard->click();
    QCoreApplication::processEvents();
    desk->advance(std::chrono::milliseconds(60));
    settle();
    EXPECT_TRUE(details.window("Updates & Support"));
    EXPECT_EQ(details.openCount(), 1u);
}

// A dictation request from another application, confirmed in the review: "Start local
// dictation" listens through the microphone in the mode asked for, and a "stop" request's
// "Finish current dictation" ends that session.
TEST_F(Wiring, TheLinkReviewStartsALocalDictationAndFinishesIt) {
    auto model = base::makePrivateTempDirectory("wiring-model");
    for (const char* name : {"tokens.txt", "encoder.onnx", "decoder.onnx", "joiner.onnx"}) std::ofstream(model / name) << "x";
    auto bytes = speech::LocalModel{model.string(), "", false}.jsonBytes();
    desk->defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    auto options = dictation::readVoiceOptions(desk->defaults);
    dictation::WritingMode email;
    email.id = "mail";
    email.name = "Email";
    options.modes.push_back(email);
    dictation::saveVoiceOptions(desk->defaults, options);
    assembly().settings.preferences.setShortcut(std::string(settings::action::dictate), "cmd+shift+a");
    settle();

    auto& details = assembly().settingsViews->details();
    auto button = [&](const char* title) -> QPushButton* {
        auto* window = details.window("Dictation and transcripts");
        return window ? window->findChild<QPushButton*>(title) : nullptr;
    };
    auto labels = [&] {
        QStringList texts;
        if (auto* window = details.window("Dictation and transcripts"))
            for (auto* label : window->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    assembly().steps.openLink("brisklet://start?mode_id=mail");
    settle();
    EXPECT_FALSE(labels().contains(QString::fromUtf8(app::LinkReview::kNotInBuild)));
    EXPECT_TRUE(labels().contains(QString::fromUtf8(
        "Use Email to dictate locally to the clipboard. Press the dictation shortcut again to finish or Esc to "
        "discard. Providers and scripts are off for this request.")));
    auto* start = button("Start local dictation");
    ASSERT_TRUE(start);
    ASSERT_TRUE(start->isEnabled());
    start->click();
    settle();
    EXPECT_FALSE(assembly().linkRequest.current());
    ASSERT_TRUE(assembly().dictation.listening()) << assembly().dictation.quietIndicator().text();
    EXPECT_TRUE(desk->sim.microphone.running());
    for (int i = 0; i < 10; ++i) {
        desk->sim.microphone.feedSamples(std::vector<float>(4800, 0.1f));
        desk->advance(std::chrono::milliseconds(100));
    }
    settle();

    // While it listens, a second start is not offered.
    assembly().steps.openLink("brisklet://start");
    settle();
    start = button("Start local dictation");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());

    assembly().steps.openLink("brisklet://stop");
    settle();
    auto* finish = button("Finish current dictation");
    ASSERT_TRUE(finish);
    ASSERT_TRUE(finish->isEnabled());
    finish->click();
    settle();
    EXPECT_FALSE(assembly().linkRequest.current());
    EXPECT_FALSE(assembly().dictation.listening());
    EXPECT_FALSE(desk->sim.microphone.running());
    ASSERT_TRUE(assembly().dictation.controller());
    EXPECT_NE(assembly().dictation.controller()->state(), dictation::Dictation::State::listening);
    assembly().dictation.cancel();
    std::error_code ec;
    std::filesystem::remove_all(model, ec);
}

// The diagnostics text holds none of what the program keeps for the user.
TEST_F(Wiring, DiagnosticsHoldNothingPrivate) {
    assembly().voice.providerKey().set("sk-test-0123456789abcdef");
    desk->sim.pasteboard.copyText("my bank password 12345");
    assembly().voice.keepTranscript("a private dictated sentence", 2.0, "Dictation");
    settle();
    auto report = assembly().diagnosticsReport();
    EXPECT_TRUE(report.starts_with("Brisklet Diagnostics (redacted)\nApp: ")) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12) << report;
    for (const char* secret : {"sk-test", "bank password", "private dictated", "notes.txt", "Text Editor", "shell"})
        EXPECT_EQ(report.find(secret), std::string::npos) << secret << "\n" << report;
    if (const char* home = std::getenv("HOME")) {
        EXPECT_EQ(report.find(home), std::string::npos);
    }
    EXPECT_NE(report.find("\nLinux: "), std::string::npos);
    EXPECT_EQ(report.find("arm64"), std::string::npos);
}

// The launch and quit steps whose part is in this build run without a word; the others name
// themselves once. The list shrinks as the missing parts join the program.
TEST_F(Wiring, StartAndQuitWithEveryToolOnLogNoStepThatIsMissing) {
    stored = [](base::Defaults& d) {
        for (auto tool : settings::kAllDesktopTools) d.set(settings::toolIdentifier(tool), true);
    };
    TearDown();
    SetUp();
    // The update check waits a while after launch.
    desk->scheduler.advance(std::chrono::seconds(30));
    settle();
    tray->program().terminate();
    settle();
    // The divider cannot be built on X11 trays (the README says why).
    const std::set<std::string> missing{"The tray divider"};
    for (auto& line : log) {
        auto at = line.find(" is not in this build");
        if (at == std::string::npos) continue;
        auto what = line.substr(std::string("larkspin: ").size(), at - std::string("larkspin: ").size());
        EXPECT_TRUE(missing.contains(what)) << line;
    }
}

// Window control follows the window manager: when it goes, the keyboard hook is let go; when
// it comes back, the hook is taken again.
TEST_F(Wiring, TheKeyboardHookFollowsTheWindowManager) {
    ASSERT_TRUE(assembly().keyboard.hub.hasTap());
    desk->world().trusted = false;
    desk->scheduler.advance(std::chrono::milliseconds(2500));
    settle();
    EXPECT_FALSE(assembly().keyboard.hub.hasTap());
    desk->world().trusted = true;
    desk->scheduler.advance(std::chrono::milliseconds(2500));
    settle();
    EXPECT_TRUE(assembly().keyboard.hub.hasTap());
}


// A tool the build lacks (the tray divider on X11 trays), with a stored true from elsewhere:
// it never runs or counts as on, nothing turns it on, surfaces with a fixed place for it show
// it off and disabled with the reason, and lists of enabled tools leave it out.
TEST_F(Wiring, AToolOutsideTheBuildStaysOffOnEverySurface) {
    using settings::DesktopTool;
    TearDown();
    stored = [](base::Defaults& d) {
        for (auto tool : settings::kAllDesktopTools) d.setBoolean(settings::toolIdentifier(tool), true);
        d.setBoolean("divider.tipDismissed", false);
    };
    SetUp();
    auto& toolbox = assembly().settings.toolbox;
    assembly().settings.preferences.setShortcut("tool.divider", "ctrl+opt+d");
    ASSERT_FALSE(assembly().toolInBuild(DesktopTool::divider));
    EXPECT_TRUE(toolbox.isEnabled(DesktopTool::clipboard));
    EXPECT_FALSE(toolbox.isEnabled(DesktopTool::divider)) << "a stored true reads as off";
    EXPECT_FALSE(toolbox.module(DesktopTool::divider));
    const std::string reason = "Not on X11 trays";

    // Nothing stores it as on: the registry itself, the dashboard tile, the setup window.
    desk->defaults.remove("tool.divider");
    auto storedDivider = [&] { return desk->defaults.boolean("tool.divider"); };
    struct Way {
        const char* name;
        std::function<void()> turnOn;
    };
    const std::vector<Way> ways{
        {"set", [&] { toolbox.set(DesktopTool::divider, true); }},
        {"the catalogue's enable and open", [&] { assembly().settings.run("tool.divider", {{"enable", "1"}}); }},
        {"a tile click", [&] { tray->surfaces().controlCenter->clickTile(windows::TileKind::divider); }},
        {"a setup apply",
         [&] {
             assembly().onboarding->show(0);
             auto* presenter = assembly().onboarding->presenter();
             ASSERT_TRUE(presenter);
             presenter->setTool(DesktopTool::divider, true);
             presenter->applyStepOneSelections();
             assembly().onboarding->windowWillClose();
         }},
    };
    for (auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.turnOn();
        settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(storedDivider(), std::nullopt);
        EXPECT_FALSE(toolbox.isEnabled(DesktopTool::divider));
        EXPECT_FALSE(toolbox.module(DesktopTool::divider));
    }
    desk->defaults.setBoolean("tool.divider", true);

    auto* shellMenu = tray->shell().trayIcon()->contextMenu();
    auto titlesOf = [](QWidget* root) {
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>()) out << l->text();
        for (auto* b : root->findChildren<QAbstractButton*>()) out << b->text();
        for (auto* g : root->findChildren<QGroupBox*>()) out << g->title();
        return out;
    };
    auto noDivider = [](const QStringList& titles) {
        for (auto& t : titles)
            for (auto* word : {"Tray divider", "tray icons", "Show or hide icons", "Hide icons after"})
                EXPECT_FALSE(t.contains(QLatin1String(word))) << t.toStdString();
    };
    struct Surface {
        const char* name;
        std::function<void()> check;
    };
    const std::vector<Surface> surfaces{
        {"tray menu: no tool row",
         [&] {
             emit shellMenu->aboutToShow();
             QStringList titles;
             std::function<void(QMenu*)> walk = [&](QMenu* m) {
                 for (auto* item : m->actions()) {
                     titles << item->text();
                     if (auto* sub = item->menu()) walk(sub);
                 }
             };
             walk(shellMenu);
             EXPECT_TRUE(titles.contains(QStringLiteral("Clipboard history")));
             noDivider(titles);
         }},
        {"Alt+click and middle click: the menu",
         [&] {
             for (auto click : {app::TrayClick::alt, app::TrayClick::middle}) {
                 shellMenu->hide();
                 tray->shell().click(click);
                 QCoreApplication::processEvents();
                 EXPECT_TRUE(shellMenu->isVisible());
             }
             shellMenu->hide();
         }},
        {"shortcut: not bound", [&] { EXPECT_FALSE(press("ctrl+opt+d")); }},
        {"Tool options: no shortcut row, no section",
         [&] {
             assembly().settingsViews->showToolOptions();
             QCoreApplication::processEvents();
             auto* window = assembly().settingsViews->details().window("Tool options");
             ASSERT_TRUE(window);
             auto titles = titlesOf(window);
             EXPECT_TRUE(titles.contains(QStringLiteral("File shelf")));
             noDivider(titles);
             window->close();
         }},
        {"dashboard: the tile disabled with the reason, no guide card",
         [&] {
             auto& shell = tray->shell();
             shell.click(app::TrayClick::plain);
             ASSERT_TRUE(shell.popover());
             auto* tile = shell.popover()->findChild<QAbstractButton*>("tile.divider");
             ASSERT_TRUE(tile);
             EXPECT_FALSE(tile->isEnabled());
             EXPECT_FALSE(tile->isChecked());
             EXPECT_TRUE(tile->text().contains(QString::fromStdString(reason))) << tile->text().toStdString();
             EXPECT_FALSE(shell.popover()->findChild<QWidget*>("section.dividerGuide"));
             shell.closePopoverNow();
         }},
        {"Tools page: the switch off and disabled, the reason below",
         [&] {
             auto* window = tray->surfaces().settings.open("tools");
             ASSERT_TRUE(window);
             QCoreApplication::processEvents();
             auto* box = window->findChild<QCheckBox*>("Tray divider");
             ASSERT_TRUE(box);
             EXPECT_FALSE(box->isChecked());
             EXPECT_FALSE(box->isEnabled());
             EXPECT_TRUE(titlesOf(window).contains(QString::fromStdString(reason)));
             EXPECT_FALSE(window->findChild<QPushButton*>("tool.divider"));
             window->close();
         }},
        {"setup card: off and disabled with the reason",
         [&] {
             assembly().onboarding->show(0);
             QCoreApplication::processEvents();
             auto* window = setupWindow();
             ASSERT_TRUE(window);
             auto* card = window->findChild<QPushButton*>("CardDivider");
             ASSERT_TRUE(card);
             EXPECT_FALSE(card->isEnabled());
             EXPECT_FALSE(card->isChecked());
             EXPECT_TRUE(card->text().contains(QString::fromStdString(reason))) << card->text().toStdString();
             assembly().onboarding->windowWillClose();
         }},
    };
    for (auto& surface : surfaces) {
        SCOPED_TRACE(surface.name);
        surface.check();
        QCoreApplication::processEvents();
        EXPECT_FALSE(toolbox.isEnabled(DesktopTool::divider));
    }
}

// Until setup is finished, every way of opening Quick Actions brings the setup window instead;
// the palette stays closed with nothing built.
TEST_F(Wiring, QuickActionsDuringSetupShowTheSetupWindowInstead) {
    desk->defaults.setBoolean("onboardingCompleted", false);
    auto& palette = assembly().palette.controller;
    struct Way {
        const char* name;
        std::function<void()> open;
    };
    const std::vector<Way> ways{
        {"the shortcut", [&] { EXPECT_TRUE(press("cmd+opt+space")); }},
        {"the catalogue action", [&] { assembly().settings.run("palette"); }},
        {"the controller", [&] { palette.open(); }},
    };
    for (auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_FALSE(assembly().onboarding->windowOpen());
        way.open();
        settle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(assembly().onboarding->windowOpen());
        EXPECT_TRUE(setupWindow());
        EXPECT_FALSE(palette.isOpen());
        assembly().onboarding->windowWillClose();
        QCoreApplication::processEvents();
    }
    // Finished: the palette opens.
    desk->defaults.setBoolean("onboardingCompleted", true);
    EXPECT_TRUE(press("cmd+opt+space"));
    settle();
    EXPECT_TRUE(palette.isOpen());
    EXPECT_FALSE(assembly().onboarding->windowOpen());
}

}  // namespace
