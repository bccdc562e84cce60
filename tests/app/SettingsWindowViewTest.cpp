// The settings window as the running program has it: opened from the tray menu, its pages
// switched by key, and one setting changed on each page that the subsystem behind it obeys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QWindow>

#include "app/ui/TrayApp.h"
#include "app/LinkReview.h"
#include "awake/AwakeRuntime.h"
#include "support/QtTestApp.h"
#include "settings/SettingsRuntime.h"
#include "settings/ui/Details.h"
#include "settings/ui/SettingsViews.h"
#include "support/TestDesktop.h"
#include "switcher/QuitGuard.h"
#include "switcher/WindowPreferences.h"

namespace {

struct ProgramDesk {
    ProgramDesk() { desk.defaults.setBoolean("onboardingCompleted", true); }
    QApplication& app = testing_support::qtApp();
    testing_support::TestDesktop desk;
    app::ui::TrayApp tray{desk.scheduler, desk.defaults, desk.desktop, {}, [] {}};
    app::Assembly& assembly = tray.program().assembly();
    app::ui::TrayShell& shell = tray.shell();
    app::ui::StatusSurfaces* surfaces = &tray.surfaces();

    windows::ui::SettingsWindow* window() { return surfaces->settings.window(); }
    // Lets deferred rebuilds and deletions happen.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void key(int key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(window(), &press);
        settle();
    }
    template <typename W>
    W* control(const QString& name) {
        return window() ? window()->findChild<W*>(name) : nullptr;
    }
};

// Waits for the X server and the window manager (other processes), at most five seconds.
template <typename F>
bool waitFor(F ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
bool exposed(QWidget* w) { return waitFor([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }); }

const app::MenuItem* findItem(const std::vector<app::MenuItem>& items, const std::string& title) {
    for (auto& i : items) {
        if (i.title == title) return &i;
        if (auto* inner = findItem(i.items, title)) return inner;
    }
    return nullptr;
}

}  // namespace

TEST(SettingsWindowView, OpensFromTheMenuSwitchesPagesByKeyAndEachPageReachesItsSubsystem) {
    ProgramDesk d;
    auto items = d.surfaces->menu->build();
    auto* item = findItem(items, "Brisklet Settings…");
    ASSERT_TRUE(item);
    item->run();
    d.settle();
    ASSERT_TRUE(d.window());
    EXPECT_EQ(d.window()->windowTitle(), QStringLiteral("Brisklet Settings"));
    EXPECT_EQ(d.window()->size(), QSize(724, 540));
    EXPECT_EQ(d.window()->page(), "switcher");

    // Switcher: the panel delay the switcher reads at its next session.
    auto* delay = d.control<QComboBox>(QStringLiteral("Panel delay"));
    ASSERT_TRUE(delay);
    emit delay->activated(0);
    d.settle();
    EXPECT_EQ(switcher::WindowPreferences(d.desk.defaults).delayMS(), 0);
    ASSERT_TRUE(d.control<QComboBox>(QStringLiteral("Panel delay")));
    EXPECT_EQ(d.control<QComboBox>(QStringLiteral("Panel delay"))->currentIndex(), 0);

    // Snapping: with its shortcuts off, a snap shortcut passes on to the front application.
    d.key(Qt::Key_2, Qt::ControlModifier, QStringLiteral("2"));
    EXPECT_EQ(d.window()->page(), "snapping");
    auto leftText = d.assembly.settings.preferences.shortcutText("left");
    auto left = settings::Shortcut::parse(leftText);
    ASSERT_TRUE(left) << leftText;
    auto* snapSwitch = d.control<QCheckBox>(QStringLiteral("Use snapping shortcuts"));
    ASSERT_TRUE(snapSwitch);
    snapSwitch->click();
    d.settle();
    EXPECT_FALSE(d.assembly.settings.dispatcher.dispatch(*left, false));
    EXPECT_FALSE(d.control<QCheckBox>(QStringLiteral("Use snapping shortcuts"))->isChecked());

    // Keep Awake: the session choice starts a session at once.
    d.key(Qt::Key_3, Qt::ControlModifier, QStringLiteral("3"));
    EXPECT_EQ(d.window()->page(), "awake");
    auto* session = d.control<QComboBox>(QStringLiteral("CurrentSession"));
    ASSERT_TRUE(session);
    emit session->activated(1);
    d.settle();
    EXPECT_TRUE(d.assembly.awake.keepAwake.active());

    // The keys follow the sidebar: a key past the last row keeps the shown page; Ctrl+Shift
    // does nothing.
    d.key(Qt::Key_7, Qt::ControlModifier, QStringLiteral("7"));
    EXPECT_EQ(d.window()->page(), "awake");
    d.key(Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("$"));
    EXPECT_EQ(d.window()->page(), "awake");
    auto* fourth = d.window()->findChild<QPushButton*>(QStringLiteral("Dictation"));
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->toolTip(), QStringLiteral("Dictation (Ctrl+4)"));

    // Dictation: the switch turns it off, and the label follows the toggle option.
    d.key(Qt::Key_4, Qt::ControlModifier, QStringLiteral("4"));
    EXPECT_EQ(d.window()->page(), "dictation");
    ASSERT_TRUE(d.control<QCheckBox>(QStringLiteral("DictationEnabled")));
    EXPECT_EQ(d.control<QCheckBox>(QStringLiteral("DictationEnabled"))->accessibleName(),
              QStringLiteral("Enable push-to-talk"));
    d.control<QCheckBox>(QStringLiteral("DictationEnabled"))->click();
    d.settle();
    EXPECT_EQ(d.desk.defaults.boolean("dictationEnabled"), false);
    EXPECT_FALSE(d.control<QCheckBox>(QStringLiteral("DictationEnabled"))->isChecked());

    // General: the quit guard protects Super+Q at once.
    // General: the quit guard protects Super+Q at once.
    d.key(Qt::Key_5, Qt::ControlModifier, QStringLiteral("5"));
    EXPECT_EQ(d.window()->page(), "general");
    EXPECT_FALSE(d.control<QComboBox>(QStringLiteral("Behavior")));
    d.control<QCheckBox>(QStringLiteral("Protect Super+Q"))->click();
    d.settle();
    EXPECT_TRUE(d.assembly.switcher.quitGuard.isEnabled());
    EXPECT_TRUE(d.control<QComboBox>(QStringLiteral("Behavior")));
    EXPECT_EQ(d.control<QPushButton>(QStringLiteral("QuitGuardExclusions"))->text(), QStringLiteral("Excluded apps…"));

    // Tools: the shelf runs once switched on, and its row offers to open it.
    d.key(Qt::Key_6, Qt::ControlModifier, QStringLiteral("6"));
    EXPECT_EQ(d.window()->page(), "tools");
    d.control<QCheckBox>(QStringLiteral("File shelf"))->click();
    d.settle();
    EXPECT_TRUE(d.assembly.settings.toolbox.isEnabled(settings::DesktopTool::shelf));
    EXPECT_TRUE(d.control<QPushButton>(QStringLiteral("tool.shelf")));

    // A change made elsewhere shows in the open window.
    findItem(d.surfaces->menu->build(), "Hold Super+Q to quit")->run();
    d.key(Qt::Key_5, Qt::ControlModifier, QStringLiteral("5"));
    EXPECT_FALSE(d.control<QCheckBox>(QStringLiteral("Protect Super+Q"))->isChecked());

    // Ctrl+W closes; the next opening makes a new window on the first page.
    d.key(Qt::Key_W, Qt::ControlModifier, QStringLiteral("w"));
    EXPECT_FALSE(d.surfaces->settings.isOpen());
    d.assembly.steps.openSettings(std::nullopt);
    d.settle();
    ASSERT_TRUE(d.window());
    EXPECT_EQ(d.window()->page(), "switcher");
    d.key(Qt::Key_Escape, Qt::NoModifier, {});
    EXPECT_FALSE(d.surfaces->settings.isOpen());
    d.assembly.steps.openSettings("tools");
    d.settle();
    EXPECT_EQ(d.window()->page(), "tools");
}

TEST(SettingsWindowView, KeepAwakeChangesRedrawTheTrayIcon) {
    ProgramDesk d;
    d.shell.createStatusItem();
    auto before = d.shell.trayIcon()->icon().pixmap(16).toImage();
    d.assembly.awake.keepAwake.startPreset(awake::KeepAwake::Session::one);
    auto after = d.shell.trayIcon()->icon().pixmap(16).toImage();
    EXPECT_NE(before, after);
    EXPECT_EQ(d.shell.trayIcon()->toolTip(), QStringLiteral("Brisklet (Keep Awake active)"));
    d.assembly.awake.keepAwake.stop(awake::KeepAwakeStopOrigin::user);
    EXPECT_EQ(d.shell.trayIcon()->icon().pixmap(16).toImage(), before);
    EXPECT_EQ(d.shell.trayIcon()->toolTip(), QStringLiteral("Brisklet"));
}

TEST(SettingsWindowView, TheTrayIconsComeFromTheResourcesAndACustomOneIsScaledIntoTheBox) {
    ProgramDesk d;
    for (auto name : {QStringLiteral("MenuBarVesk"), QStringLiteral("MenuBarVeskActive")}) {
        SCOPED_TRACE(name.toStdString());
        auto icon = app::ui::loadTrayIcon(name, false);
        EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(22, 18), QSize(44, 36)}));
        // Dense screens get the doubled drawing.
        EXPECT_EQ(icon.pixmap(QSize(22, 18), 2.0).size(), QSize(44, 36));
    }
    // A missing resource still gives an image.
    EXPECT_FALSE(app::ui::loadTrayIcon(QStringLiteral("NoSuchIcon"), true).isNull());

    // A custom icon replaces only the active one, scaled keeping its shape.
    QTemporaryDir folder;
    auto path = folder.filePath(QStringLiteral("wide.png"));
    QImage wide(36, 18, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(path));
    auto options = d.assembly.awake.rules.awakeOptions();
    options.iconPath = path.toStdString();
    d.assembly.awake.rules.setOptions(options);
    d.shell.createStatusItem();
    EXPECT_TRUE(d.shell.trayIcon()->icon().availableSizes().contains(QSize(22, 18)));
    d.assembly.awake.keepAwake.startPreset(awake::KeepAwake::Session::one);
    EXPECT_EQ(d.shell.trayIcon()->icon().availableSizes(), QList<QSize>{QSize(18, 9)});
}

// The tray icons are drawn in code (no image file, so no image format plugin loads at
// start): a rounded square in the state's colour, the lightning stroke white on it.
TEST(SettingsWindowView, TheTrayIconsAreARoundedSquareWithAWhiteStroke) {
    ProgramDesk d;
    struct Case {
        const char* name;
        QColor colour;
    };
    for (const auto& [name, colour] : {Case{"MenuBarVesk", QColor(0x2D, 0x6C, 0xDF)},
                                       Case{"MenuBarVeskActive", QColor(0xE0, 0x8A, 0x00)}}) {
        SCOPED_TRACE(name);
        auto image = app::ui::loadTrayIcon(QString::fromLatin1(name), false).pixmap(QSize(22, 18), 1.0).toImage();
        ASSERT_EQ(image.size(), QSize(22, 18));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);    // outside the rounded corner
        EXPECT_EQ(image.pixelColor(3, 8), colour);        // the square
        EXPECT_EQ(image.pixelColor(10, 8), QColor(Qt::white));  // the stroke
        auto doubled = app::ui::loadTrayIcon(QString::fromLatin1(name), false).pixmap(QSize(22, 18), 2.0).toImage();
        EXPECT_EQ(doubled.pixelColor(6, 16), colour);
        EXPECT_EQ(doubled.pixelColor(20, 16), QColor(Qt::white));
    }
}

TEST(SettingsWindowView, ADictationLinkWaitsInTheReviewWindowUntilAButtonAnswersIt) {
    ProgramDesk d;
    d.assembly.steps.openLink("brisklet://replace?from=teh&to=the");
    d.settle();
    auto* window = d.assembly.settingsViews->details().window(QStringLiteral("Dictation and transcripts"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    QStringList texts;
    for (auto* label : window->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Request from another app")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Replace “teh” with “the” in the default mode?")));
    // Dictation is part of the program: the request is one it can carry out.
    EXPECT_FALSE(texts.contains(QString::fromUtf8(app::LinkReview::kNotInBuild)));

    // A newer request replaces the shown one in the same window.
    d.assembly.steps.openLink("brisklet://switch?mode_id=notes");
    d.settle();
    EXPECT_EQ(d.assembly.settingsViews->details().window(QStringLiteral("Dictation and transcripts")), window);
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("Add replacement")));
    auto* dismiss = window->findChild<QPushButton*>(QStringLiteral("Dismiss"));
    ASSERT_TRUE(dismiss);
    dismiss->click();
    d.settle();
    EXPECT_FALSE(d.assembly.linkRequest.current());
    // The review goes; the voice tools window it sat in stays on its modes section.
    window = d.assembly.settingsViews->details().window(QStringLiteral("Dictation and transcripts"));
    ASSERT_TRUE(window);
    for (auto* button : window->findChildren<QPushButton*>(QStringLiteral("Dismiss"))) EXPECT_FALSE(button->isVisible());
    auto* modes = window->findChild<QPushButton*>(QStringLiteral("section-Modes"));
    ASSERT_TRUE(modes);
    EXPECT_TRUE(modes->isChecked());
}

// Key caps are as wide as their names need in the font they are drawn with, a large one too.
TEST(SettingsWindowView, KeyCapsShowTheirWholeNames) {
    ProgramDesk d;
    auto font = QApplication::font();
    auto large = font;
    large.setPixelSize(22);
    QApplication::setFont(large);
    d.assembly.steps.openSettings(std::string("snapping"));
    d.settle();
    ASSERT_TRUE(d.window());
    int caps = 0;
    for (auto* group : d.window()->findChildren<QWidget*>(QStringLiteral("Keycaps"))) {
        for (auto* cap : group->findChildren<QLabel*>()) {
            SCOPED_TRACE(cap->text().toStdString());
            ++caps;
            EXPECT_LE(cap->fontMetrics().horizontalAdvance(cap->text()), cap->contentsRect().width());
        }
    }
    QApplication::setFont(font);
    EXPECT_GT(caps, 0);
}

// The settings window opens in the middle of the screen, not under the pointer on the tray
// icon, and opens again where the user left it.
TEST(SettingsWindowView, OpensCentredAndAgainWhereItWasLeft) {
    ProgramDesk d;
    QCursor::setPos(2, 2);
    d.assembly.steps.openSettings(std::nullopt);
    d.settle();
    ASSERT_TRUE(d.window());
    ASSERT_TRUE(exposed(d.window()));
    auto area = QGuiApplication::primaryScreen()->availableGeometry();
    auto centre = d.window()->frameGeometry().center();
    EXPECT_LE((centre - area.center()).manhattanLength(), 80) << centre.x() << "," << centre.y();

    d.window()->move(area.topLeft() + QPoint(40, 30));
    EXPECT_TRUE(waitFor([&] { return d.window()->pos() == area.topLeft() + QPoint(40, 30); }));
    d.window()->close();
    d.settle();
    ASSERT_FALSE(d.surfaces->settings.isOpen());
    d.assembly.steps.openSettings(std::nullopt);
    d.settle();
    ASSERT_TRUE(d.window());
    ASSERT_TRUE(exposed(d.window()));
    EXPECT_TRUE(waitFor([&] { return d.window()->pos() == area.topLeft() + QPoint(40, 30); }))
        << d.window()->pos().x() << "," << d.window()->pos().y();
    d.window()->close();
    d.settle();
}
