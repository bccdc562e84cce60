// The Qt views, under a display (CI runs them under Xvfb).
#include <gtest/gtest.h>

#include "FakeTools.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <nlohmann/json.hpp>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/AppExclusionPicker.h"
#include "settings/ui/Details.h"
#include "settings/ui/LayoutMenuPresenter.h"
#include "settings/ui/RecordingMonitors.h"
#include "settings/ui/ShortcutFieldView.h"
#include "settings/ui/ShortcutRecorderButton.h"
#include "settings/ui/ToolOptionsView.h"
#include "settings/ui/ToolPanel.h"
#include "snapping/LayoutSettings.h"
#include "support/QtTestApp.h"

namespace {

// Qt allows one application object per process, so the tests share the one from the support code.
QApplication* application() { return &testing_support::qtApp(); }

// Gives each test a settings runtime on a manual scheduler, with real Qt recording monitors and a
// simulated desktop. Tests that depend on focus wait for their window to become active before they
// send keys.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // The skip comes before any Qt object is made, since the application cannot start on X
        // without a display. It returns from SetUp and leaves the runtime empty.
        if (!display || !*display) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        application();
        runtime = std::make_unique<settings::SettingsRuntime>(settings::SettingsNeeds{scheduler, defaults});
        // The halves as snapping adds them: titled and bound by default.
        auto halves = settings_test::halvesCatalogue();
        for (const auto& action : halves.actions()) runtime->catalogue.add(action);
        // Other test programs share the display and may take the focus at any moment; the
        // focus rule is covered by the coordinator's own tests.
        monitors.setWatchFocus(false);
        // The recorder keeps working with the fixture's monitors, which are declared before the
        // runtime and therefore outlive it.
        runtime->recorder.setMonitors(&monitors);
        // Enabling a tool changes which shortcuts are bound, so each report of the toolbox makes
        // the preferences work them out again and the fields redraw.
        runtime->toolbox.setOnChange([this] { runtime->preferences.refreshShortcuts(); });
    }
    void TearDown() override {
        // A skipped test has no runtime. Otherwise a recording left open by a failed test is ended
        // here, while the monitors still exist.
        if (runtime) runtime->recorder.stop();
    }
    // One pass is not enough, as handling an event can queue another, for instance a layout
    // request after new content.
    static void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    settings::ui::QtRecordingMonitors monitors;
    // Declared last so that it is destroyed first, while the scheduler, the defaults and the
    // monitors it uses are still there.
    std::unique_ptr<settings::SettingsRuntime> runtime;
};

TEST_F(Views, DetailWindowsOnePerTitle) {
    settings::ui::Details details;
    auto* first = details.show("Tool options", new QLabel("one"));
    settle();
    EXPECT_EQ(first->size(), QSize(580, 590));
    EXPECT_EQ(first->minimumSize(), QSize(525, 380));
    // The window manager answers the first map with the size it placed; a resize sent before
    // that answer is undone by it, so the user's resize comes once the window is up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->resize(700, 600);
    // The title identifies the window: showing it again brings new content into the same window
    // and keeps the size the user gave it.
    auto* again = details.show("Tool options", new QLabel("two"));
    settle();
    EXPECT_EQ(again, first);
    // A reshow that reset the size would leave it at the default for good.
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->size() == QSize(700, 600); }, 5000))
        << again->size().width() << "x" << again->size().height();
    EXPECT_TRUE(again->findChild<QLabel*>() && again->findChild<QLabel*>()->text() == "two");
    EXPECT_EQ(again->windowTitle(), "Tool options");

    auto* layouts = details.show("Window layouts", new QLabel("layouts"));
    EXPECT_EQ(details.openCount(), 2u);
    // A second window does not open on top of the first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(layouts));
    EXPECT_NE(layouts->pos(), first->pos());
    // The manhattan length adds the horizontal and vertical distance, so twice the cascade step
    // stands for one step across and one down.
    EXPECT_GE((layouts->pos() - first->pos()).manhattanLength(), 2 * settings::ui::Details::kCascade);
    first->close();
    settle();
    // A closed window is forgotten at once by its title, so the next show makes a new one at the
    // default size rather than the 700 by 600 of before.
    EXPECT_EQ(details.window("Tool options"), nullptr);
    auto* fresh = details.show("Tool options", new QLabel("three"));
    settle();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->size(), QSize(580, 590));
    details.window("Window layouts")->close();
    fresh->close();
    settle();
}

// Replaced views and closed windows go at the next turn of the event loop; when the program
// ends before that turn, closeAll still deletes them while what they show is there.
TEST_F(Views, DetailWindowsLeaveNothingBehindWhenClosedBeforeTheNextTurn) {
    settings::ui::Details details;
    int gone = 0;
    auto view = [&](const char* text) {
        // The label has no parent until show takes it over; its destroyed signal then tells when
        // the window's side lets it go.
        auto* label = new QLabel(text);
        QObject::connect(label, &QObject::destroyed, [&] { ++gone; });
        return label;
    };
    details.show("Tool options", view("replaced"));
    details.show("Tool options", view("shown"));
    // Closed in the same turn it was shown, so its view is still waiting to be deleted when
    // closeAll runs.
    details.show("Window layouts", view("closed"))->close();
    details.closeAll();
    // Checked before the event loop turns, so all three views must have been deleted by closeAll
    // itself. The same count after settling shows that nothing was left to go later.
    EXPECT_EQ(gone, 3);
    settle();
    EXPECT_EQ(gone, 3);
}

TEST_F(Views, ShortcutFieldRecordsThroughTheCoordinator) {
    bool hub = false;
    // Stands in for the keyboard hub, which has to let go of its shortcuts while one is being
    // recorded.
    runtime->recorder.setHubRecording = [&](bool on) { hub = on; };
    QWidget window;
    auto* closeAction = new QAction("Close", &window);
    // A real application-wide Super+W, which fires if the recorder lets the key through to the
    // window.
    closeAction->setShortcut(QKeySequence(Qt::META | Qt::Key_W));
    closeAction->setShortcutContext(Qt::ApplicationShortcut);
    bool closed = false;
    QObject::connect(closeAction, &QAction::triggered, [&] { closed = true; });
    window.addAction(closeAction);
    auto* right = new settings::ui::ShortcutFieldView(runtime->preferences, runtime->recorder, "right", "Right half",
                                                      settings::ShortcutFieldModel::Style::Row, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(right);
    window.show();
    window.activateWindow();
    // Without the focus the key presses below would prove nothing, so the test stops here if the
    // window does not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    settle();
    auto* button = right->recorder();
    // The caps come from the default shortcut in the catalogue. They show Super first, although
    // the stored text puts cmd last.
    EXPECT_EQ(button->shownTexts(), QStringList({"Super", "Alt", "Right"}));
    EXPECT_EQ(right->messageText(), "");

    QTest::mouseClick(button->field(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(button->recorder().recording());
    EXPECT_TRUE(hub);
    EXPECT_EQ(button->shownTexts(), QStringList({"Press keys…"}));
    EXPECT_EQ(button->field()->toolTip(), "Press a shortcut, Delete to clear, or Esc to cancel");

    // A key without a modifier is refused with a message, and the recording goes on so that the
    // user can try again.
    QTest::keyClick(&window, Qt::Key_A);
    settle();
    EXPECT_TRUE(button->recorder().recording());
    EXPECT_EQ(right->messageText(), "Include Super, Alt, or Ctrl (or use a Function key). System shortcuts are reserved.");

    QTest::keyClick(&window, Qt::Key_W, Qt::MetaModifier);  // swallowed: the action does not fire
    settle();
    EXPECT_FALSE(closed);
    EXPECT_EQ(right->messageText(), "Super+W is reserved by the system for Close Window. Add Alt or Ctrl.");

    // A chord of another action is refused as well. The message names its holder by title, which
    // is why the fixture adds the titled halves.
    QTest::keyClick(&window, Qt::Key_Left, Qt::MetaModifier | Qt::AltModifier);  // the left half's
    settle();
    EXPECT_EQ(right->messageText(), "Already used by Left half. Clear it there first or pick another shortcut.");

    // An accepted chord ends the recording, frees the hub, clears the earlier message and is
    // stored in its canonical text.
    QTest::keyClick(&window, Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_FALSE(button->recorder().recording());
    EXPECT_FALSE(hub);
    EXPECT_EQ(runtime->preferences.shortcutText("right"), "ctrl+opt+right");
    EXPECT_EQ(button->shownTexts(), QStringList({"Ctrl", "Alt", "Right"}));
    EXPECT_EQ(right->messageText(), "");

    // Clicking the field while it records ends the recording without starting a new one.
    QTest::mouseClick(button->field(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(button->recorder().recording());
    QTest::mouseClick(button->field(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(button->recorder().recording());

    // The options menu: five presets, then Clear for a stored shortcut.
    emit button->optionsMenu()->aboutToShow();
    // The signal was sent by hand, so the menu's entries can be read without opening a popup that
    // would wait for input.
    auto actions = button->optionsMenu()->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[2]->text(), "Double-tap Alt");
    // A preset stores its shortcut directly, with no recording. "opt+opt" is a modifier double
    // tap, hence the ×2 cap and the modifier binding reported below.
    actions[2]->trigger();
    EXPECT_EQ(runtime->preferences.shortcutText("right"), "opt+opt");
    EXPECT_EQ(button->shownTexts(), QStringList({"Alt", "×2"}));
    EXPECT_TRUE(runtime->preferences.hasModifierBindings());
    button->clearButton()->click();
    // Clearing stores an empty text, which means no shortcut, so the default Super+Alt+Right does
    // not come back.
    EXPECT_EQ(runtime->preferences.shortcutText("right"), "");
    EXPECT_EQ(button->shownTexts(), QStringList({"Record shortcut"}));
    EXPECT_FALSE(button->clearButton()->isVisible());
}

// Each key cap of a shortcut field shows its whole text: the field grows to its caps, also in
// a row of a narrow window, where the long names (Right, Num 1, Super) used to be cut.
TEST_F(Views, ShortcutFieldShowsEveryCapWhole) {
    struct Case {
        const char* stored;
        QStringList caps;
    };
    for (const auto& c : std::initializer_list<Case>{{"opt+cmd+right", {"Super", "Alt", "Right"}},
                                                    {"ctrl+opt+num1", {"Ctrl", "Alt", "Num 1"}},
                                                    {"shift+cmd+a", {"Super", "Shift", "A"}},
                                                    {"opt+cmd+f2", {"Super", "Alt", "F2"}}}) {
        SCOPED_TRACE(c.stored);
        runtime->preferences.setShortcut("right", c.stored);
        QWidget window;
        // Narrow on purpose: the title and the stretch compete with the field for 300 pixels, so a
        // field that asks for too little room would have its caps cut.
        window.resize(300, 40);
        auto* field = new settings::ui::ShortcutFieldView(runtime->preferences, runtime->recorder, "right",
                                                          "Right half", settings::ShortcutFieldModel::Style::Row,
                                                          &window);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(new QLabel("Right half"));
        layout->addStretch(1);
        layout->addWidget(field);
        window.show();
        settle();
        auto* button = field->recorder();
        ASSERT_EQ(button->shownTexts(), c.caps);
        for (auto* cap : button->field()->findChildren<QLabel*>()) {
            // Hidden labels of the field get no place in the layout, so their geometry says
            // nothing.
            if (!cap->isVisible()) continue;
            SCOPED_TRACE(cap->text().toStdString());
            // Two ways of being cut are covered: a cap narrower than its text needs, and a cap of
            // full width that sticks out past the right edge of the field.
            EXPECT_GE(cap->width(), cap->sizeHint().width());
            EXPECT_LE(cap->geometry().right(), button->field()->contentsRect().right());
        }
    }
}

// A field already on screen that takes a new shortcut (just recorded, or changed elsewhere)
// grows to its new caps as well: the caps made then are not laid out yet when it measures.
TEST_F(Views, ShortcutFieldOnScreenGrowsToANewShortcut) {
    // Starts without a shortcut, so that the field is first laid out at the width of its prompt
    // and has to grow afterwards.
    runtime->preferences.setShortcut("right", "");
    QWidget window;
    window.resize(300, 40);
    auto* field = new settings::ui::ShortcutFieldView(runtime->preferences, runtime->recorder, "right", "Right half",
                                                      settings::ShortcutFieldModel::Style::Row, &window);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(new QLabel("Right half"));
    layout->addStretch(1);
    layout->addWidget(field);
    window.show();
    settle();
    auto* button = field->recorder();
    for (const auto& [stored, caps] : std::initializer_list<std::pair<const char*, QStringList>>{
             {"opt+cmd+right", {"Super", "Alt", "Right"}}, {"ctrl+opt+num1", {"Ctrl", "Alt", "Num 1"}}}) {
        SCOPED_TRACE(stored);
        // The text is changed through the preferences while the window stays open; the field hears
        // of it there and rebuilds its caps. The second round goes from one set of three caps to
        // another with a longer name.
        runtime->preferences.setShortcut("right", stored);
        settle();
        ASSERT_EQ(button->shownTexts(), caps);
        for (auto* cap : button->field()->findChildren<QLabel*>()) {
            if (!cap->isVisible()) continue;
            SCOPED_TRACE(cap->text().toStdString());
            EXPECT_GE(cap->width(), cap->sizeHint().width());
            EXPECT_LE(cap->geometry().right(), button->field()->contentsRect().right());
        }
    }
}

TEST_F(Views, PaletteControlAndToolRowMessages) {
    // Shift alone is not enough for a letter, so this stored text is refused and the palette has
    // to say so.
    runtime->preferences.setShortcut("palette", "shift+a");
    settings::ui::ShortcutFieldView palette(runtime->preferences, runtime->recorder, "palette", {},
                                           settings::ShortcutFieldModel::Style::PaletteControl);
    settings::ui::ShortcutFieldView clipboard(runtime->preferences, runtime->recorder, "tool.clipboard",
                                              "Clipboard history");
    palette.show();
    clipboard.show();
    settle();
    EXPECT_EQ(palette.messageText(), "Invalid or reserved shortcut.");
    EXPECT_EQ(clipboard.recorder()->shownTexts(), QStringList({"Unassigned"}));
    // The text itself is valid, but the clipboard tool is still off and binds nothing, so the row
    // reports it like an unusable one.
    runtime->preferences.setShortcut("tool.clipboard", "ctrl+opt+v");
    EXPECT_EQ(clipboard.messageText(), "Invalid or reserved shortcut");
    // The toolbox reports the change, the fixture's handler refreshes the shortcuts, and the now
    // bound row drops its message.
    runtime->toolbox.set(settings::DesktopTool::clipboard, true);  // redrawn without a recording
    EXPECT_EQ(clipboard.messageText(), "");
}

TEST_F(Views, ExclusionPickerListsAndEdits) {
    auto& world = sim.world;
    world.addApp(40, "firefox", "Firefox");
    // No installed app has this id, so the row falls back to the id as its name.
    std::string stored = "com.missing.App";
    settings::AppInfoCache cache(&sim.installedApps);
    // The picker takes over the model, but the model refers to the local string and cache, which
    // are therefore declared before the picker and outlive it.
    auto model = std::make_unique<settings::ExclusionPickerModel>(
        settings::ExclusionPickerModel::Texts{"Ignore apps", "Nothing is ignored.", "Exclude"},
        [&] { return stored; }, [&](const std::string& t) { stored = t; }, &sim.apps, &sim.installedApps, cache);
    settings::ui::AppExclusionPicker picker(std::move(model));
    picker.show();
    settle();
    EXPECT_EQ(picker.rowNames(), QStringList({"com.missing.App"}));

    emit picker.runningMenu()->aboutToShow();
    // The menu's entries are made when it is about to show, so the signal is sent by hand before
    // each look at them.
    ASSERT_EQ(picker.runningMenu()->actions().size(), 1);
    EXPECT_EQ(picker.runningMenu()->actions()[0]->text(), "Firefox");
    picker.runningMenu()->actions()[0]->trigger();
    EXPECT_EQ(stored, "com.missing.App, firefox");
    emit picker.runningMenu()->aboutToShow();
    // Firefox is now on the list and no longer offered. One entry with a note takes its place, so
    // the menu is not empty.
    EXPECT_EQ(picker.runningMenu()->actions()[0]->text(), "No other running apps");

    picker.manualToggle()->click();
    settle();
    EXPECT_EQ(picker.manualField()->text(), "com.missing.App, firefox");
    // The draft equals the stored list, so there is nothing to apply. Typing something else below
    // brings the button out.
    EXPECT_FALSE(picker.applyButton()->isVisibleTo(&picker));
    picker.manualField()->setFocus();
    picker.manualField()->selectAll();
    // The text was selected, so typing replaces it. Spaces and commas both separate ids, and
    // Return stores them as "a, b, c" and puts that form back into the field.
    QTest::keyClicks(picker.manualField(), "a b,c");
    EXPECT_TRUE(picker.applyButton()->isVisibleTo(&picker));
    QTest::keyClick(picker.manualField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(stored, "a, b, c");
    EXPECT_EQ(picker.manualField()->text(), "a, b, c");
    EXPECT_EQ(picker.rowNames(), QStringList({"a", "b", "c"}));

    picker.manualField()->selectAll();
    QTest::keyClick(picker.manualField(), Qt::Key_Backspace);
    // An empty draft is a valid one: it clears the list, and the note for an empty list takes the
    // place of the rows.
    QTest::keyClick(picker.manualField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(stored, "");
    EXPECT_TRUE(picker.emptyNote()->isVisibleTo(&picker));
    EXPECT_EQ(picker.emptyNote()->text(), "Nothing is ignored.");
}

// The keypad's arrows with Num Lock off move through a panel's rows as the arrow keys do.
TEST_F(Views, ToolPanelTakesTheKeypadArrows) {
    auto* panel = new settings::ui::ToolPanel("Clipboard history", QSize(500, 396));
    std::vector<int> steps;
    // The step is relative to the chosen row: 1 for down, -1 for up.
    panel->chooseRow = [&](int step) { steps.push_back(step); };
    auto* search = new QLineEdit;
    panel->setContent(search);
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    search->setFocus();
    settle();
    // The modifier marks the key as coming from the keypad; a panel that accepts arrows without
    // any modifier at all would miss it.
    QTest::keyClick(search, Qt::Key_Down, Qt::KeypadModifier);
    QTest::keyClick(search, Qt::Key_Up, Qt::KeypadModifier);
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
    panel->close();
    settle();
}

// The panel is made with new and not deleted by its own closing, so the test can still ask it
// questions afterwards and deletes it at the end.
TEST_F(Views, ToolPanelRoutesKeysAndDiscardsOnce) {
    auto* panel = new settings::ui::ToolPanel("Clipboard history", QSize(500, 396));
    std::vector<std::string> calls;
    int dismissed = 0, cancels = 0;
    panel->chooseRow = [&](int step) { calls.push_back("row " + std::to_string(step)); };
    panel->onSubmit = [&] { calls.push_back("submit"); };
    panel->onQuickSelect = [&](int i) { calls.push_back("pick " + std::to_string(i)); };
    // The answer tells whether the handler dealt with the key. It is true for the first Esc, which
    // keeps the panel open, and false for the second, which lets it close.
    panel->onCancel = [&] { return ++cancels == 1; };
    panel->onDismiss = [&] { ++dismissed; };
    auto* search = new QLineEdit;
    panel->setContent(search);
    panel->show();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    search->setFocus();
    settle();
    // The size given to the constructor is also the smallest the panel may take.
    EXPECT_EQ(panel->minimumSize(), QSize(500, 396));

    QTest::keyClick(search, Qt::Key_Down);
    QTest::keyClick(search, Qt::Key_Up, Qt::ShiftModifier);  // standard handling
    QTest::keyClick(search, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(search, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(search, Qt::Key_5, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(search, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(search, Qt::Key_3, Qt::MetaModifier);  // Super is the desktop's, not the panel's
    // Eight keys leave three calls. Down moves one row, one of the two modified Returns submits,
    // and Ctrl+5 picks index 4, as the index counts from zero. Shift+Up, Ctrl+0, Ctrl+Alt+1 and
    // Super+3 do not reach a handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"row 1", "submit", "pick 4"}));

    // Ctrl+V pastes into a text field as usual; elsewhere it goes to the panel.
    int pastes = 0;
    panel->onPaste = [&] { return ++pastes > 0; };
    QTest::keyClick(search, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 0);
    // With the focus on the panel itself no text field claims the paste. Super+V still does
    // nothing, so the count rises with Ctrl+V alone.
    panel->setFocus();
    QTest::keyClick(panel, Qt::Key_V, Qt::MetaModifier);
    EXPECT_EQ(pastes, 0);
    QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pastes, 1);
    search->setFocus();

    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(search, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->isVisible());
    // Closing also discards the panel, which gives up its content; `search` must not be used from
    // here on.
    EXPECT_TRUE(panel->discarded());
    EXPECT_EQ(panel->content(), nullptr);
    // Discarding again must have no effect, so the dismissal is reported once in all.
    panel->discard();
    EXPECT_EQ(dismissed, 1);
    delete panel;
}

// An input method's composition reaches the field: while text is being composed, Return and
// Esc are the input method's; once committed, they are the panel's again.
TEST_F(Views, ToolPanelLeavesKeysToAComposition) {
    settings::ui::ToolPanel panel("Clipboard history", QSize(400, 300));
    int submits = 0, cancels = 0;
    panel.onSubmit = [&] { ++submits; };
    // Always answers that it dealt with Esc, so the panel stays open and both counters can be
    // followed to the end.
    panel.onCancel = [&] { return ++cancels > 0; };
    auto* search = new QLineEdit;
    panel.setContent(search);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    search->setFocus();
    settle();

    // Text that is composed but not committed. It puts the field into the state in which Return
    // and Esc belong to the input method.
    QInputMethodEvent composing(QStringLiteral("nihon"), {});
    QApplication::sendEvent(search, &composing);
    QTest::keyClick(search, Qt::Key_Return);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(submits, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(panel.isVisible());

    // An event with no composed text ends the composition, and its commit string is what the field
    // keeps.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("日本"));
    QApplication::sendEvent(search, &commit);
    EXPECT_EQ(search->text(), QString::fromUtf8("日本"));
    QTest::keyClick(search, Qt::Key_Return);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(panel.isVisible());  // the handler kept it open
}

// A field that ends the composition itself as it takes Return (as Qt's line edit does through
// an input method) and leaves the key to its parents: the key climbing to the panel is the same
// key, not a submit.
TEST_F(Views, ToolPanelLooksAtAClimbingKeyOnce) {
    // Brings about the awkward order of events: the composition is over by the time the panel sees
    // the key that ended it.
    struct CommittingField : QLineEdit {
        void keyPressEvent(QKeyEvent* event) override {
            if (event->key() != Qt::Key_Return) return QLineEdit::keyPressEvent(event);
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("nihon"));
            // The event is delivered before the call returns, so the field is no longer composing
            // when the key is passed on.
            QApplication::sendEvent(this, &commit);
            // An ignored key event goes on to the parent widget, which leads it to the panel.
            event->ignore();
        }
    };
    settings::ui::ToolPanel panel("Clipboard history", QSize(400, 300));
    int submits = 0;
    panel.onSubmit = [&] { ++submits; };
    auto* search = new CommittingField;
    panel.setContent(search);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    search->setFocus();
    settle();

    QInputMethodEvent composing(QStringLiteral("nihon"), {});
    QApplication::sendEvent(search, &composing);
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(search->text(), "nihon");
    // The panel has to remember that it met this key during the composition, as the field's state
    // no longer shows it.
    EXPECT_EQ(submits, 0);
    // This press starts with no composition under way, so it counts as a submit when it climbs to
    // the panel.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
}

// Esc without a handler, or with one that lets go, closes the panel.
TEST_F(Views, ToolPanelCancelKeyWithoutAHandlerCloses) {
    for (bool handler : {false, true}) {
        SCOPED_TRACE(handler);
        auto* panel = new settings::ui::ToolPanel("File shelf", QSize(300, 200));
        int dismissed = 0;
        panel->onDismiss = [&] { ++dismissed; };
        // False means that the handler does not keep the panel open, which has to end the same way
        // as having no handler.
        if (handler) panel->onCancel = [] { return false; };
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        QTest::keyClick(panel, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(dismissed, 1);
        delete panel;
    }
}

// The frame is kept as it moves, without waiting for the close; a new panel comes back there,
// and a kept frame that meets no screen is ignored.
TEST_F(Views, ToolPanelKeepsItsFrameAsItMoves) {
    // The process id keeps test programs that run at the same time from sharing a stored frame.
    const QString name = QStringLiteral("viewsTest.%1").arg(QCoreApplication::applicationPid());
    const std::string key = "panelFrame." + name.toStdString();
    // The panel stores its frame in the program's standard defaults, not in the fixture's, so the
    // test has to remove its key at the end.
    auto& standard = base::Defaults::standard();
    {
        settings::ui::ToolPanel panel("Display controls", QSize(300, 200), name);
        panel.show();
        // The window has to be up before it is moved, or the window manager's first placement
        // could override the new frame.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.setGeometry(130, 140, 320, 210);
        settle();
        // Read while the panel is still open, which shows that the move itself stored the frame
        // and not the closing.
        auto kept = standard.value(key);
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, nlohmann::json::array({130, 140, 320, 210}));
    }
    {
        settings::ui::ToolPanel again("Display controls", QSize(300, 200), name);
        // The frame is in place before the panel is shown, as position followed by size: 130, 140,
        // 320 by 210.
        EXPECT_EQ(again.geometry(), QRect(130, 140, 320, 210));
    }
    // Far outside any screen, as a frame may be once a monitor is gone. The new panel must then
    // choose a place that can be seen.
    standard.set(key, nlohmann::json::array({-90000, -90000, 320, 210}));
    {
        settings::ui::ToolPanel offScreen("Display controls", QSize(300, 200), name);
        EXPECT_TRUE(settings::ui::ToolPanel::frameIntersectsAnyScreen(offScreen.geometry()));
    }
    standard.remove(key);
}

TEST_F(Views, ToolPanelDismissedOnBlur) {
    settings::ui::ToolPanel panel("File shelf", QSize(300, 200));
    panel.dismissOnBlur = true;
    int dismissed = 0;
    panel.onDismiss = [&] { ++dismissed; };
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    // A second window of the same program takes the focus, which is enough for the panel to close
    // and report its dismissal once.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    settle();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(Views, LayoutMenuPopsUpAtThePointerAndAChoiceSnaps) {
    settings::ui::QtLayoutMenuPresenter presenter;
    runtime->layoutMenu.setPresenter(&presenter);
    // The entries of a fresh layouts record, as the snapping runtime gives them.
    runtime->layoutMenu.setEntries([] { return snapping::layoutMenuEntries(snapping::Layouts{}); });
    std::vector<std::string> snapped;
    runtime->catalogue.add({.id = "center", .run = [&](const settings::ActionArgs&) { snapped.push_back("center"); }});
    QStringList shown;
    // The menu holds up runPending while it is open, so the steps that read it and choose from it
    // are queued beforehand and run inside its event loop.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu on screen nothing is recorded, and the count of shown entries fails below.
        if (!menu) return;
        for (auto* a : menu->actions())
            if (!a->isSeparator()) shown << a->text();
        // The entry is made current by its text and then chosen with Return, as a user would do
        // with the keyboard.
        for (auto* a : menu->actions())
            if (a->text() == "Center") menu->setActiveAction(a);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTimer::singleShot(3000, [] {  // never left hanging
        if (auto* popup = QApplication::activePopupWidget()) popup->close();
    });
    // The "layouts" shortcut opens it on the next turn of the main queue.
    runtime->preferences.setShortcut("layouts", "ctrl+opt+l");
    // Code 37 with these two flags is the ctrl+opt+l bound just above. The dispatch reports the
    // key as taken, but the menu opens when the scheduler runs.
    EXPECT_TRUE(runtime->dispatcher.dispatch(settings::Shortcut{37, 0x40000 | 0x80000}, false));
    scheduler.runPending();
    ASSERT_EQ(shown.size(), 24);
    // Each entry's text can carry the action's current shortcut; the left half has its default one
    // from the catalogue.
    EXPECT_EQ(shown.front(), "Left half   Super+Alt+Left");
    EXPECT_EQ(snapped, (std::vector<std::string>{"center"}));
    // The presenter is local and is destroyed before the runtime, so it is taken out of the menu
    // first.
    runtime->layoutMenu.setPresenter(nullptr);
    runtime->layoutMenu.setEntries(nullptr);
}

TEST_F(Views, ToolOptionsFollowTheEnabledTools) {
    settings::AppInfoCache cache(&sim.installedApps);
    settings::ui::ToolOptionsView form(
        {runtime->preferences, runtime->recorder, &sim.apps, &sim.installedApps, cache});
    form.show();
    settle();
    EXPECT_EQ(form.shortcutTitles(), QStringList({"Capture text from screen (OCR)", "Pick color from screen",
                                                  "Paste as plain text", "Image & Media Studio"}));
    runtime->toolbox.set(settings::DesktopTool::displays, true);
    runtime->toolbox.set(settings::DesktopTool::clipboard, true);
    settle();
    // The first four rows are always there and are skipped. Clipboard stands before displays
    // although it was enabled later.
    EXPECT_EQ(form.shortcutTitles().mid(4), QStringList({"Clipboard history", "Display controls"}));
    runtime->toolbox.set(settings::DesktopTool::clipboard, false);
    settle();
    // Switching a tool off takes its row away and leaves the others in place.
    EXPECT_EQ(form.shortcutTitles().mid(4), QStringList({"Display controls"}));

    // "&" in a group's title is shown as it is, not taken for a mnemonic.
    for (auto* group : form.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->title().toStdString());
        // Qt reads a single "&" before a character as a keyboard mnemonic, so a title that shows
        // one has to double it; a doubled one yields no key sequence.
        EXPECT_TRUE(QKeySequence::mnemonic(group->title()).isEmpty());
    }

    EXPECT_EQ(form.previewButton()->text(), "|");
    // The preview acts out collapsing and showing the icons inside the form. It keeps its state to
    // itself, so the real divider's setting must not appear in the defaults.
    form.previewButton()->click();
    EXPECT_EQ(form.previewButton()->text(), "Show");
    EXPECT_EQ(form.previewIcons()->text(), "Hidden");
    form.previewButton()->click();
    EXPECT_EQ(form.previewButton()->text(), "|");
    EXPECT_FALSE(defaults.contains("divider.collapsed"));
}

}  // namespace
