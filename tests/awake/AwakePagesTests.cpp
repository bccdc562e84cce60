// The Keep Awake pages: what they decide from typed text and engine state, and a few checks
// that the widgets show it and act through the engine.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>

#include "awake/AwakePages.h"
#include "awake/RulesFixture.h"
#include "awake/ui/AwakeSettingsPage.h"
#include "awake/ui/EnergySettingsPage.h"
#include "awake/ui/KeepAwakeSection.h"
#include "awake/ui/LoadControls.h"
#include "awake/ui/RulesEditor.h"
#include "settings/ui/Details.h"
#include "support/QtTestApp.h"

namespace awake_tests {

namespace pages = awake::pages;

// The limits meet at one week: 10080 minutes are 604800 seconds, and both are still accepted.
TEST(AwakePages, TypedMinutesAndEndTimes) {
    struct Case {
        const char* text;
        std::optional<long long> minutes;
        bool caption;
    };
    // Outer spaces, a plus sign and leading zeros are accepted; a fraction, a unit or an inner
    // space is not. The caption appears for text that was typed but gives no valid minutes, so a
    // blank field shows none.
    for (auto& c : std::vector<Case>{{" 45 ", 45, false}, {"+45", 45, false}, {"045", 45, false}, {"10080", 10080, false},
                                     {"0", std::nullopt, true}, {"-5", std::nullopt, true}, {"10081", std::nullopt, true},
                                     {"4.5", std::nullopt, true}, {"45m", std::nullopt, true}, {"4 5", std::nullopt, true},
                                     {"", std::nullopt, false}, {"  ", std::nullopt, false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pages::parsedMinutes(c.text), c.minutes);
        EXPECT_EQ(pages::showsMinutesCaption(c.text), c.caption);
    }
    base::WallTime now{std::chrono::seconds(1'800'000'000)};
    // The end must lie after now and at most a week ahead. One second beyond that, or an end equal
    // to now, gives no length at all.
    EXPECT_EQ(pages::secondsUntil(now + std::chrono::seconds(90), now), 90.0);
    EXPECT_EQ(pages::secondsUntil(now + std::chrono::seconds(604800), now), 604800.0);
    EXPECT_EQ(pages::secondsUntil(now + std::chrono::seconds(604801), now), std::nullopt);
    EXPECT_EQ(pages::secondsUntil(now, now), std::nullopt);
    // Here an end out of range is moved, not refused: one in the past becomes an hour from now,
    // and nine days ahead is cut to the seven allowed.
    EXPECT_EQ(pages::deadlineWithinBounds(now - std::chrono::seconds(5), now), now + std::chrono::hours(1));
    EXPECT_EQ(pages::deadlineWithinBounds(now + std::chrono::days(9), now), now + std::chrono::seconds(604800));

    EXPECT_EQ(pages::cutoffLabel(0), "Battery cutoff: Off");
    EXPECT_EQ(pages::cutoffLabel(5), "Stop below 5% on battery");
    EXPECT_EQ(pages::batteryAndLidNote(0, true), "Battery cutoff is off. Closing the lid ends active sessions.");
    EXPECT_EQ(pages::batteryAndLidNote(20, false),
              "Sessions end automatically when battery power drops below 20%. Closing the lid lets your computer sleep "
              "normally and resumes Keep Awake when opened.");
}

TEST(AwakePages, AppWatchMenuAndUsageRows) {
    using platform::ActivationPolicy;
    // Process 13 is the program itself and is left out, as is the accessory app. The app without a
    // name is shown as "App" yet comes before "Alpha", so it sorts by its empty name and not by
    // the label. Case does not count in the order, and "Alpha" and "alpha" both stay, as they are
    // two processes.
    std::vector<platform::RunningApp> running{{10, "b", "zed"},
                                              {11, "a", "Alpha"},
                                              {12, "tray", "Tray", ActivationPolicy::Accessory},
                                              {13, "us", "Brisklet"},
                                              {14, "x", ""},
                                              {15, "a2", "alpha"}};
    EXPECT_EQ(pages::appWatchItems(running, 13),
              (std::vector<pages::AppItem>{{14, "App"}, {11, "Alpha"}, {15, "alpha"}, {10, "zed"}}));
    EXPECT_TRUE(pages::appWatchItems({{12, "tray", "Tray", ActivationPolicy::Background}}, 1).empty());

    // Fields left unset show as "Unavailable" rather than as zero. The processor time of 0.12 s is
    // 120 ms, and over 60 s that makes 0.12 / 60 = 0.2%.
    awake::UsageDelta d;
    d.duration = 60;
    d.cpu = 0.12;
    d.bytesWritten = 4096;
    auto rows = pages::usageRows(d);
    EXPECT_EQ(rows[0].second, "Unavailable");
    EXPECT_EQ(rows[1].second, "120.00 ms in 60.0 s");
    EXPECT_EQ(rows[2].second, "0.2000%");
    EXPECT_EQ(rows[5].second, "4096 bytes");
    // Both times are rounded to whole seconds for the text: 59.6 to 60 and 41.4 to 41. A gap of 4
    // s, as in the second check, is too small for a warning.
    EXPECT_EQ(pages::sleepWarning(59.6, 41.4),
              "Your computer slept during the measurement (60s wall time vs 41s awake). Results cover awake time only.");
    EXPECT_EQ(pages::sleepWarning(60, 56), std::nullopt);
}


// Widgets are built on the simulated desktop and looked up by object name, so renaming one in the
// page breaks these tests. A set QT_QPA_PLATFORM is enough to run without a display, since Qt can
// then use a platform plugin that needs none.
class AwakeViewsTest : public RulesTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "no display";
        testing_support::qtApp();
    }
    awake::ui::AwakePageContext context() { return {awake, &desk.sim.apps, &desk.sim.load}; }
    // Rebuilt rows replace the old ones at the next turn of the event loop.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(AwakeViewsTest, RulesEditorEditsThroughTheEngine) {
    awake::ui::RulesEditor editor(rules);
    editor.findChild<QPushButton*>("AddRule")->click();
    ASSERT_EQ(rules.awakeOptions().rules.size(), 1u);
    // The rows are named after the rule's id, which stays the same when they are rebuilt. That is
    // how the test finds the new row after each settle(); the earlier pointer must not be used
    // again.
    auto id = QString::fromStdString(rules.awakeOptions().rules[0].id);
    settle();
    auto* row = editor.findChild<QWidget*>("Rule-" + id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>("Validation")->text(), "Enter a value before enabling this rule.");
    // A rule without a value cannot be switched on, so the box stays disabled until something is
    // typed.
    EXPECT_FALSE(row->findChild<QCheckBox*>("Enabled")->isEnabled());

    // The app runs before the rule is enabled, so the rule matches at once and the session below
    // starts without any time being advanced.
    desk.world().addApp(900, "org.gnome.Calculator", "Calculator");
    QTest::keyClicks(row->findChild<QLineEdit*>("Value"), "Calculator");
    EXPECT_EQ(rules.awakeOptions().rules[0].value, "Calculator");
    settle();
    row = editor.findChild<QWidget*>("Rule-" + id);
    ASSERT_TRUE(row->findChild<QCheckBox*>("Enabled")->isEnabled());
    row->findChild<QCheckBox*>("Enabled")->click();
    ASSERT_TRUE(rules.awakeOptions().rules[0].enabled);
    EXPECT_TRUE(autoSession()) << rules.problem();
    settle();
    row = editor.findChild<QWidget*>("Rule-" + id);
    EXPECT_EQ(row->findChild<QLabel*>("Badge")->text(), "Matching");
    // While a rule is enabled, its condition and value are locked.
    EXPECT_FALSE(row->findChild<QComboBox*>("Condition")->isEnabled());
    EXPECT_FALSE(row->findChild<QLineEdit*>("Value")->isEnabled());

    // Removing the rule also ends the session that it had started.
    row->findChild<QPushButton*>("Remove")->click();
    EXPECT_TRUE(rules.awakeOptions().rules.empty());
    EXPECT_FALSE(engine().active());

    // A stored rule this version cannot read is shown as such, not hidden.
    auto o = rules.awakeOptions();
    // Two shapes of unreadable rule: an object that names its kind, which the note can quote, and
    // a bare array, which has no kind and gets the general wording. Setting them through the
    // engine also shows that the open editor follows changes it did not make.
    o.keptAsStored = {R"({"enabled":true,"kind":"Moon phase"})", R"([1,2])"};
    rules.setOptions(o);
    settle();
    auto* kept = editor.findChild<QWidget*>("KeptRule-0");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->findChild<QLabel*>("KeptNote")->text(),
              "A \u201cMoon phase\u201d rule that this version cannot read. It is kept as stored and does not count "
              "toward the enabled rules.");
    ASSERT_TRUE(editor.findChild<QWidget*>("KeptRule-1"));
    EXPECT_TRUE(editor.findChild<QWidget*>("KeptRule-1")->findChild<QLabel*>("KeptNote")->text().startsWith("A rule "));
}

TEST_F(AwakeViewsTest, KeepAwakePageStartsSessionsAndShowsOptions) {
    awake::ui::AwakeSettingsPage page(context());
    auto* minutes = page.findChild<QLineEdit*>("Minutes");
    EXPECT_EQ(minutes->text(), "30");
    EXPECT_FALSE(page.findChild<QPushButton*>("EndSession")->isEnabled());
    // The spaces are ignored when the session starts: 45 minutes are 2700 s.
    minutes->setText(" 45 ");
    page.findChild<QPushButton*>("StartTyped")->click();
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().length(), 2700.0);
    EXPECT_TRUE(page.findChild<QPushButton*>("EndSession")->isEnabled());
    EXPECT_TRUE(page.findChild<QLabel*>("Summary")->text().contains("Awake until"));

    minutes->setText("4.5");
    EXPECT_FALSE(page.findChild<QPushButton*>("StartTyped")->isEnabled());
    // isHidden() tells whether the caption itself was hidden. The page is not shown in this test,
    // so isVisible() would be false either way.
    EXPECT_FALSE(page.findChild<QLabel*>("MinutesCaption")->isHidden());
    // A preset starts its session even though the typed text was invalid. It replaces both the
    // text, with 120 minutes, and the running 45-minute session, with one of 7200 s.
    page.findChild<QPushButton*>("Preset-2h")->click();
    EXPECT_EQ(minutes->text(), "120");
    EXPECT_EQ(engine().length(), 7200.0);

    page.findChild<QPushButton*>("EndSession")->click();
    EXPECT_FALSE(engine().active());

    // "Until a time" reads the engine's clock: an end 90 minutes ahead is a 90-minute session.
    auto* deadline = page.findChild<QDateTimeEdit*>("Deadline");
    // Read from the simulated clock, which differs from the computer's own. The field's first
    // value, an hour ahead, must be counted from the same clock.
    auto now = desk.scheduler.manualClock().wallNow();
    auto msecs = [](base::WallTime t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    EXPECT_EQ(deadline->dateTime().toMSecsSinceEpoch(), msecs(now + std::chrono::hours(1)));
    auto sections = deadline->displayedSections();
    EXPECT_TRUE(sections & QDateTimeEdit::DaySection);
    EXPECT_TRUE(sections & QDateTimeEdit::MinuteSection);
    EXPECT_FALSE(sections & QDateTimeEdit::SecondSection) << deadline->displayFormat().toStdString();
    deadline->setDateTime(QDateTime::fromMSecsSinceEpoch(msecs(now + std::chrono::minutes(90))));
    page.findChild<QPushButton*>("StartUntil")->click();
    ASSERT_TRUE(engine().active());
    // The end passes through the field in whole milliseconds, hence the tolerance of one
    // millisecond around 90 * 60 = 5400 s.
    EXPECT_NEAR(*engine().length(), 5400.0, 1e-3);
    page.findChild<QPushButton*>("EndSession")->click();
    EXPECT_FALSE(engine().active());

    auto* cutoff = page.findChild<QSpinBox*>("Cutoff");
    // Changing the box writes straight to the engine's options. From 0, which means off, one step
    // leads to 5%, with no values in between.
    cutoff->setValue(0);
    EXPECT_EQ(rules.awakeOptions().cutoff, 0);
    EXPECT_EQ(page.findChild<QLabel*>("CutoffLabel")->text(), "Battery cutoff: Off");
    cutoff->stepUp();
    EXPECT_EQ(page.findChild<QLabel*>("CutoffLabel")->text(), "Stop below 5% on battery");
    EXPECT_FALSE(page.findChild<QComboBox*>("DisplayRelease")->isEnabled());

    // The CPU watch starts from its section.
    auto* load = page.findChild<awake::ui::LoadControls*>();
    ASSERT_TRUE(load);
    load->findChild<QPushButton*>("StartWatching")->click();
    EXPECT_TRUE(awake.loadWatch.watching());
    load->findChild<QPushButton*>("StopWatching")->click();
    EXPECT_FALSE(awake.loadWatch.watching());

    // A watch that cannot start tells why.
    rules.watchApp(4242);
    EXPECT_EQ(page.findChild<QLabel*>("Problem")->text(), "That app has closed.");
}

TEST_F(AwakeViewsTest, AnOptionThisSystemCannotHonourIsShownDisabledWithTheReason) {
    {
        // The first page lives in its own scope, to show that a supported option has no note label
        // at all. The second is built after the simulated power service was told to refuse the
        // kind.
        awake::ui::AwakeSettingsPage page(context());
        EXPECT_TRUE(page.findChild<QCheckBox*>("PreventDiskIdle")->isEnabled());
        EXPECT_FALSE(page.findChild<QLabel*>("PreventDiskIdleNote"));
    }
    desk.sim.power.unsupportedKinds[platform::AssertionKind::DiskIdle] = "No disk sleep here.";
    awake::ui::AwakeSettingsPage page(context());
    EXPECT_FALSE(page.findChild<QCheckBox*>("PreventDiskIdle")->isEnabled());
    ASSERT_TRUE(page.findChild<QLabel*>("PreventDiskIdleNote"));
    EXPECT_EQ(page.findChild<QLabel*>("PreventDiskIdleNote")->text(), "No disk sleep here.");
}

TEST_F(AwakeViewsTest, SettingsWindowSectionAndEnergyPage) {
    awake::ui::KeepAwakeSection section(context(), nullptr);
    auto* choice = section.sessionChoice();
    // Changing the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it itself.
    choice->setCurrentIndex(1);
    emit choice->activated(1);
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), awake::kManualSource);
    EXPECT_EQ(engine().length(), std::nullopt);
    // Started past the combo box. 2700 s match no preset, so the box has to show "Custom timer" as
    // its current entry.
    engine().start(2700, awake::kManualSource);
    EXPECT_EQ(choice->count(), 7);
    EXPECT_EQ(choice->currentText(), "Custom timer");
    emit choice->activated(0);
    EXPECT_FALSE(engine().active());

    awake::ui::EnergySettingsPage energy(context(), desk.scheduler);
    EXPECT_EQ(energy.findChild<QLabel*>("Held-system")->text(), "Sleep allowed");
    engine().start(std::nullopt, awake::kManualSource);
    EXPECT_EQ(energy.findChild<QLabel*>("Held-system")->text(), "Kept awake");
    EXPECT_EQ(energy.findChild<QLabel*>("Held-disk")->text(), "Sleep allowed");
    energy.start();  // the simulated desktop keeps no counters of this process
    EXPECT_FALSE(energy.measuring());
    EXPECT_FALSE(energy.findChild<QLabel*>("Failure")->isHidden());

    // The measurement reads the process the desktop names as this program.
    auto& counters = desk.sim.load.processes[desk.sim.apps.currentProcess()];
    // Times are in nanoseconds. Between the two samples the clock gains 60'000'000'000, or 60 s,
    // and the processor time 120'000'000, or 120 ms, which gives the "120.00 ms in 60.0 s" looked
    // for below.
    counters = {.start = 7, .at = 1'000'000'000, .cpu = 0};
    energy.start();
    ASSERT_TRUE(energy.measuring());
    counters.at += 60'000'000'000;
    counters.cpu = 120'000'000;
    // The counters are moved on first, because the closing sample is taken while this call runs.
    advance(60);
    EXPECT_FALSE(energy.measuring());
    EXPECT_TRUE(energy.findChild<QLabel*>("Failure")->isHidden());
    auto labels = energy.findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [](QLabel* l) { return l->text() == "120.00 ms in 60.0 s"; }));

    // In its own window (of a fixed least size), with results shown: nothing is squeezed below
    // the height it needs; the page scrolls instead.
    settings::ui::Details details;
    auto* page = new awake::ui::EnergySettingsPage(context(), desk.scheduler);
    details.show("Energy use", page);
    counters.at += 1'000'000'000;
    page->start();
    ASSERT_TRUE(page->measuring());
    counters.at += 60'000'000'000;
    counters.cpu += 120'000'000;
    advance(60);
    // Lets Qt lay out the window with the new results, since the loop below reads the labels' real
    // sizes.
    QApplication::processEvents();
    ASSERT_FALSE(page->measuring());
    int shown = 0;
    for (auto* label : page->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(page) || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->text().toStdString());
        ++shown;
        // A wrapped label needs more height the narrower it is, so it is asked for its height at
        // the width it was given. The others have one least height.
        int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                : label->minimumSizeHint().height();
        EXPECT_GE(label->height(), needed);
    }
    // Without this the loop would also pass if the results were hidden and hardly a label had been
    // checked.
    EXPECT_GT(shown, 10);
    details.closeAll();
}

}  // namespace awake_tests
