// The tray dashboard's rules (subtitles, banners, the lit pill, the cards) and its controller:
// fresh state at each opening, actions that close first and run 0.06 s later, tools turned on
// only when off.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "settings/SettingsRuntime.h"
#include "support/QtTestApp.h"
#include "support/TestDesktop.h"
#include "windows/ControlCenter.h"
#include "windows/ui/ControlCenterView.h"

#include <QAbstractButton>
#include <QImage>
#include <QCoreApplication>
#include <QPixmap>

namespace {

using namespace std::chrono_literals;
using settings::DesktopTool;
using windows::AwakeSession;
using windows::BannerKind;
using windows::TileKind;

// A fixed moment keeps the remaining times below independent of the real clock.
const base::WallTime kNow{std::chrono::seconds(1767225600)};

TEST(ControlCenterRules, AwakeSubtitle) {
    struct Case {
        bool active;
        // No value means a session without an end, which is different from an end that has already
        // passed.
        std::optional<base::Duration> left;
        std::string text;
    };
    // Minutes are rounded up, so 30.2 minutes read as "31m left", and the result never falls below
    // one minute, even five minutes after the end. Hours appear from 60 minutes on and are not
    // turned into days: 10080 minutes give 168 hours. The cast is needed because 30.2min is a
    // floating-point duration, which does not convert to an integral one by itself.
    const std::vector<Case> cases{
        {false, std::nullopt, "Off"},
        {true, std::nullopt, "Indefinitely"},
        {true, std::chrono::duration_cast<base::Duration>(30.2min), "31m left"},
        {true, 10s, "1m left"},
        {true, 125min, "2h 5m left"},
        {true, 120min, "2h 0m left"},
        {true, 60min, "1h 0m left"},
        {true, -5min, "1m left"},  // the end passed, not refreshed yet
        {true, 10080min, "168h 0m left"},
    };
    for (auto& c : cases) {
        std::optional<base::WallTime> until;
        // The offset is converted to the system clock's own unit so that the sum is again a
        // WallTime.
        if (c.left) until = kNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(*c.left);
        EXPECT_EQ(windows::awakeSubtitle(c.active, until, kNow), c.text) << c.text;
    }
}

TEST(ControlCenterRules, ShortLabelAndGuardSubtitle) {
    EXPECT_EQ(windows::shortLabel(false, "Whisper Base (English)"), "No model");
    // The label is cut at the first parenthesis and trimmed at both ends, so "  Tiny  (fast)
    // (old)" becomes "Tiny". When no model is ready the title is ignored.
    EXPECT_EQ(windows::shortLabel(true, "Whisper Base (English)"), "Whisper Base");
    EXPECT_EQ(windows::shortLabel(true, "  Tiny  (fast) (old)"), "Tiny");
    EXPECT_EQ(windows::shortLabel(true, "Parakeet v3"), "Parakeet v3");

    base::Defaults d;
    EXPECT_EQ(windows::guardSubtitle(false, d), "Off");
    EXPECT_EQ(windows::guardSubtitle(true, d), "Hold 0.6s");
    // Only the exact text "block" means strict. The capitalised form and a value of another type
    // both fall back to holding.
    d.setString("quitGuardMode", "block");
    EXPECT_EQ(windows::guardSubtitle(true, d), "Strict");
    d.setString("quitGuardMode", "Block");
    EXPECT_EQ(windows::guardSubtitle(true, d), "Hold 0.6s");
    d.setNumber("quitGuardMode", 1);  // the wrong type: the guard's default
    EXPECT_EQ(windows::guardSubtitle(true, d), "Hold 0.6s");
}

TEST(ControlCenterRules, BannersInOrderWithTheTwoAccessBannersExclusive) {
    struct Case {
        bool meeting, trusted, thumbs;
        std::optional<std::string> update;
        std::vector<BannerKind> kinds;
    };
    // The second row is the one that shows the exclusion: access is missing and thumbnails need it
    // too, yet only the window control banner appears. The fourth row fixes the order as meeting,
    // access, update.
    const std::vector<Case> cases{
        {false, true, false, std::nullopt, {}},
        {false, false, true, std::nullopt, {BannerKind::windowControl}},
        {false, true, true, std::nullopt, {BannerKind::capture}},
        {true, false, false, "2.4.1", {BannerKind::meeting, BannerKind::windowControl, BannerKind::update}},
        {false, true, false, "2.4.1", {BannerKind::update}},
    };
    for (auto& c : cases) {
        windows::ControlCenterState s;
        s.isRecordingMeeting = c.meeting;
        s.trusted = c.trusted;
        s.thumbsNeedAccess = c.thumbs;
        auto got = windows::banners(s, c.update);
        std::vector<BannerKind> kinds;
        for (auto& b : got) kinds.push_back(b.kind);
        EXPECT_EQ(kinds, c.kinds);
        for (auto& b : got)
            if (b.kind == BannerKind::update) {
                EXPECT_EQ(b.text, "Brisklet 2.4.1 ready to install");
            }
    }
}

TEST(ControlCenterRules, OnlyAPlainManualPresetLightsItsPill) {
    struct Case {
        bool active;
        AwakeSession session;
        bool custom;
        std::optional<AwakeSession> lit;
    };
    // A session is described by its preset and by a flag that marks it as not being a plain
    // preset. With the flag set no pill lights even if the length matches one, and a preset
    // without a pill, such as eight hours, lights none either.
    const std::vector<Case> cases{
        {false, AwakeSession::off, false, std::nullopt},
        {true, AwakeSession::one, false, AwakeSession::one},
        {true, AwakeSession::indefinite, false, AwakeSession::indefinite},
        {true, AwakeSession::eight, false, std::nullopt},  // no eight-hour pill
        {true, AwakeSession::one, true, std::nullopt},     // a rule's session of one hour
        {true, AwakeSession::off, true, std::nullopt},     // a 30-minute manual session
    };
    for (auto& c : cases) {
        windows::ControlCenterState s;
        s.awakeActive = c.active;
        s.awakeSession = c.session;
        // All pills are asked, not just the expected one, so a second lit pill is caught as well
        // as a wrong one.
        std::optional<AwakeSession> lit;
        for (auto& pill : windows::awakePills())
            if (windows::pillLit(s, c.custom, pill.session)) {
                EXPECT_FALSE(lit) << "two pills lit";
                lit = pill.session;
            }
        EXPECT_EQ(lit, c.lit);
    }
}

TEST(ControlCenterRules, DividerTileSubtitles) {
    base::Defaults d;
    windows::ControlCenterState s;
    // The divider is the last tile. The inputs are given by position: the time, whether the
    // divider is on, why it is unavailable, whether a model is ready, and the model's title.
    auto divider = [&](windows::TileInputs in) { return windows::tiles(s, in, d).back(); };
    EXPECT_EQ(divider({kNow, false, "", false, ""}).subtitle, "Off");
    // A reason for being unavailable takes the place of "Off" and also disables the tile.
    auto off = divider({kNow, false, "Not on X11 trays", false, ""});
    EXPECT_EQ(off.subtitle, "Not on X11 trays");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(divider({kNow, true, "", false, ""}).subtitle, "Click | to hide");
    s.dividerCollapsed = true;
    auto hidden = divider({kNow, true, "", false, ""});
    EXPECT_EQ(hidden.subtitle, "Icons hidden");
    EXPECT_TRUE(hidden.active);
    EXPECT_FALSE(divider({kNow, false, "", false, ""}).active);  // collapsed but not running

    s.dictationOn = true;
    // Index 1 is the dictation tile. Its subtitle passes through the same shortening as
    // shortLabel, so the part in parentheses goes.
    EXPECT_EQ(windows::tiles(s, {kNow, false, "", true, "Whisper Small (multilingual)"}, d)[1].subtitle,
              "Whisper Small");
    EXPECT_EQ(windows::tiles(s, {kNow, false, "", false, ""}, d)[1].subtitle, "No model");
}

// A divider that hides and reveals on open, as the simulated owner of the tests.
struct FakeDivider final : settings::DesktopModule {
    bool hidden = false;
    // Each open flips the state, so a second click on the tile would show the icons again.
    void open() override { hidden = !hidden; }
    void stop() override {}
    bool collapsed() const override { return hidden; }
};

struct Dashboard : ::testing::Test {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    std::vector<std::string> calls;
    // The factory supplies a module for whichever tool is asked for. The divider gets the fake
    // above, because its tile depends on collapsed(), and the others get a module that merely
    // records its opening.
    settings::SettingsRuntime settings{{scheduler, defaults}, [this](DesktopTool t) -> std::unique_ptr<settings::DesktopModule> {
                                           if (t == DesktopTool::divider) return std::make_unique<FakeDivider>();
                                           struct Opener final : settings::DesktopModule {
                                               // A local class cannot use the fixture's members
                                               // through the lambda's capture, so the list is
                                               // handed over as a pointer after construction.
                                               std::vector<std::string>* calls;
                                               DesktopTool tool;
                                               void open() override {
                                                   calls->push_back("open " + std::string(settings::rawValue(tool)));
                                               }
                                               void stop() override {}
                                           };
                                           auto m = std::make_unique<Opener>();
                                           m->calls = &calls;
                                           m->tool = t;
                                           return m;
                                       }};
    // Keep Awake as the owner holds it.
    bool awake = false;
    // Length in seconds, with no value for an untimed session. It keeps its last value after a
    // stop, so it means something only while awake is true.
    std::optional<double> length;
    bool custom = false;
    bool guard = false;
    bool dictation = false;
    bool meeting = false;
    bool trusted = true;
    bool setup = true;
    bool viewOpen = false;
    int opening = 0;

    // Declared after all the state its callbacks read, so it is destroyed before that state.
    std::unique_ptr<windows::ControlCenterController> cc;

    // Connects the controller to the plain fields above, so that a test can change an owner by
    // assigning a field and see what the controller did in calls. Owners left as {} are empty
    // functions that the controller has to manage without. The dashboard is already open when a
    // test body begins.
    void SetUp() override {
        cc = std::make_unique<windows::ControlCenterController>(
            scheduler,
            windows::ControlCenterOwners{
                .defaults = defaults,
                .toolbox = settings.toolbox,
                .preferences = &settings.preferences,
                .searchAction = "palette",
                .awakeActive = [this] { return awake; },
                .awakeSession =
                    [this] {
                        if (!awake) return AwakeSession::off;
                        if (!length) return AwakeSession::indefinite;
                        // The enum's values serve as hours here: 7200 seconds divided by 3600 is
                        // 2, which is the two-hour preset. A fraction of an hour would be cut off.
                        return static_cast<AwakeSession>(static_cast<int>(*length / 3600));
                    },
                .awakeUntil = [this]() -> std::optional<base::WallTime> { return std::nullopt; },
                .awakeIsCustom = [this] { return custom; },
                .awakeStart =
                    [this](std::optional<double> s) {
                        awake = true;
                        length = s;
                        // Records whole seconds, as in "start 3600", or "start untimed" when no
                        // length was given.
                        calls.push_back("start " + (s ? std::to_string(static_cast<int>(*s)) : std::string("untimed")));
                    },
                .awakeStop =
                    [this] {
                        awake = false;
                        calls.push_back("stop");
                    },
                .dictationEnabled = [this] { return dictation; },
                .dictationToggle = [this] { dictation = !dictation; },
                .modelReady = {},
                .modelTitle = {},
                .guardEnabled = [this] { return guard; },
                .setGuard =
                    [this](bool on) {
                        guard = on;
                        calls.push_back(on ? "guard on" : "guard off and reset");
                    },
                .trusted = [this] { return trusted; },
                .resync = [this] { calls.push_back("resync"); },
                .thumbsNeedAccess = {},
                .dividerUnavailable = {},
                .dividerReset = {},
                .meetingRecording = [this] { return meeting; },
                .meetingStopAndTranscribe =
                    [this] {
                        meeting = false;
                        calls.push_back("meeting stop transcribe");
                    },
                .updateReady = {},
                .setupDone = [this] { return setup; },
                .runAction = [this](const std::string& id) { calls.push_back("run " + id); },
                .openSettings = [this](std::optional<std::string> page) { calls.push_back(page ? "settings " + *page : "settings"); },
                .openUpdates = [this] { calls.push_back("updates"); },
                .openWelcome = [this] { calls.push_back("welcome"); },
                .share = [this] { calls.push_back("share"); },
                .quit = [this] { calls.push_back("quit"); },
                .requestCapture = {},
            });
        open();
    }
    // Plays the part of the view. The controller calls the function passed to opened() when it
    // wants the view gone, and the view answers by reporting closed() with the number of that
    // opening. The list is cleared at the end, so a test sees only what happened after the
    // opening.
    void open() {
        viewOpen = true;
        opening = cc->opened([this] {
            viewOpen = false;
            calls.push_back("closed");
            cc->closed(opening);
        });
        calls.clear();
    }
};

TEST_F(Dashboard, AnActionGivenToRunAfterCloseRunsOnce60msAfterTheViewWent) {
    int runs = 0;
    // The view is already gone when this call returns, and only the action itself waits. The
    // checks at 59 and 60 ms pin the delay, and the further second shows that it does not repeat.
    cc->runAfterClose([&] {
        EXPECT_FALSE(viewOpen);
        ++runs;
    });
    EXPECT_FALSE(viewOpen);
    EXPECT_FALSE(cc->isOpen());
    scheduler.advance(59ms);
    EXPECT_EQ(runs, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(runs, 1);
    scheduler.advance(1s);
    EXPECT_EQ(runs, 1);
}

TEST_F(Dashboard, DockAndChipsRunTheirActionsAfterTheClose) {
    // The click is stored as a function so that one loop can run all rows. Dock entry 2 is left
    // out because it opens a tool instead of running an action, and it has its own test below.
    struct Row {
        std::function<void()> click;
        std::string call;
    };
    const std::vector<Row> rows{
        {[&] { cc->clickDock(windows::dockTiles()[0]); }, "run ocr"},
        {[&] { cc->clickDock(windows::dockTiles()[1]); }, "run colorPicker"},
        {[&] { cc->clickDock(windows::dockTiles()[4]); }, "run mediaStudio"},
        {[&] { cc->clickSnap(windows::snapChips()[2].action); }, "run up"},
        {[&] { cc->clickSnap(windows::snapChips()[3].action); }, "run down"},
        {[&] { cc->clickSearch(); }, "run palette"},
        {[&] { cc->clickBanner(BannerKind::windowControl); }, "run windowControl.hint"},
        {[&] { cc->clickBanner(BannerKind::update); }, "updates"},
        {[&] { cc->clickSettings(); }, "settings"},
        {[&] { cc->clickShare(); }, "share"},
        {[&] { cc->clickContinueSetup(); }, "welcome"},
    };
    for (auto& row : rows) {
        // The previous row closed the dashboard, so each row needs a fresh opening, which also
        // empties the list.
        open();
        row.click();
        // Straight after the click there is the close and nothing else. The action joins the list
        // after the 60 ms.
        EXPECT_EQ(calls, std::vector<std::string>{"closed"}) << row.call;
        scheduler.advance(60ms);
        EXPECT_EQ(calls, (std::vector<std::string>{"closed", row.call}));
    }
    open();
    // Quitting neither closes the popover first nor waits, unlike the rows above.
    cc->clickQuit();  // at once, the popover still open
    EXPECT_EQ(calls, std::vector<std::string>{"quit"});
    EXPECT_TRUE(viewOpen);
}

TEST_F(Dashboard, OpenOrEnableToolWritesTheSettingOnlyWhenTheToolIsOff) {
    // Entry 2 is the clipboard tool, which is off at this point, so the delayed action has to turn
    // it on before opening it.
    cc->clickDock(windows::dockTiles()[2]);
    EXPECT_FALSE(defaults.contains("tool.clipboard"));  // not before the delay
    scheduler.advance(60ms);
    EXPECT_EQ(defaults.boolean("tool.clipboard"), true);
    EXPECT_EQ(calls, (std::vector<std::string>{"closed", "open clipboard"}));

    // With the key gone, a second write would put it back. It stays absent after the next click,
    // which shows that the tool was opened without being enabled again.
    defaults.remove("tool.clipboard");  // a write now would show
    open();
    cc->clickDock(windows::dockTiles()[2]);
    scheduler.advance(60ms);
    EXPECT_FALSE(defaults.contains("tool.clipboard"));
    EXPECT_EQ(calls, (std::vector<std::string>{"closed", "open clipboard"}));
}

TEST_F(Dashboard, PillsStartReplaceAndEndManualSessions) {
    // The controller is told whether the pill was lit when it was clicked, and that decides
    // between starting a session and ending one.
    auto click = [&](AwakeSession pill) { cc->clickPill(pill, cc->pillLit(pill)); };
    click(AwakeSession::one);
    EXPECT_TRUE(cc->pillLit(AwakeSession::one));
    click(AwakeSession::two);
    EXPECT_TRUE(cc->pillLit(AwakeSession::two));
    EXPECT_FALSE(cc->pillLit(AwakeSession::one));
    click(AwakeSession::two);  // lit: ends it
    EXPECT_FALSE(cc->state().awakeActive);
    click(AwakeSession::indefinite);
    EXPECT_TRUE(cc->pillLit(AwakeSession::indefinite));
    // While custom stays set even a matching pill counts as unlit, so the click on four hours
    // below starts a session instead of ending one.
    custom = true;  // a rule's session: no pill lit, "4h" replaces it
    EXPECT_FALSE(cc->pillLit(AwakeSession::indefinite));
    click(AwakeSession::four);
    cc->clickAwakeOff();
    // Replacing a session gives another start with no stop in between: 3600 is followed directly
    // by 7200. Each change, a stop included, is followed by one resync.
    EXPECT_EQ(calls, (std::vector<std::string>{"start 3600", "resync", "start 7200", "resync", "stop", "resync",
                                               "start untimed", "resync", "start 14400", "resync", "stop", "resync"}));
    EXPECT_TRUE(viewOpen);  // none of them closes the popover
}

TEST_F(Dashboard, TilesChangeTheirOwnersAndShowItAtOnce) {
    // The tile starts a session without an end, hence "Indefinitely", and a second click ends it.
    cc->clickTile(TileKind::awake);
    EXPECT_TRUE(cc->state().awakeActive);
    EXPECT_EQ(cc->tiles()[0].subtitle, "Indefinitely");
    cc->clickTile(TileKind::awake);
    EXPECT_EQ(cc->tiles()[0].subtitle, "Off");
    cc->clickTile(TileKind::dictation);
    EXPECT_TRUE(cc->tiles()[1].active);
    // Two clicks take the guard on and off again. The final state equals the first, so the
    // recorded call is what proves that both clicks went through the owner.
    cc->clickTile(TileKind::quitGuard);
    cc->clickTile(TileKind::quitGuard);
    EXPECT_EQ(cc->tiles()[2].subtitle, "Off");
    EXPECT_NE(std::ranges::find(calls, "guard off and reset"), calls.end());
    EXPECT_TRUE(viewOpen);

    meeting = true;
    // The recording began outside the controller, which shows it only after its state is
    // refreshed. Clicking the banner below needs no such call, because the controller refreshes
    // after its own actions.
    cc->refreshLiveState();
    ASSERT_EQ(cc->banners().front().kind, BannerKind::meeting);
    cc->clickBanner(BannerKind::meeting);
    EXPECT_TRUE(cc->banners().empty());
    EXPECT_TRUE(viewOpen);
}

TEST_F(Dashboard, WithoutTrustTheOpeningDoesNotResyncTheKeyboardHub) {
    trusted = false;
    // SetUp opened the dashboard while trust was still given, so it is opened again to pick up the
    // change.
    open();
    cc->refreshLiveState();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(cc->banners().front().kind, BannerKind::windowControl);
}

TEST_F(Dashboard, TheDividerCardFollowsTheToolAndItsDismissal) {
    EXPECT_FALSE(cc->showDividerCard());  // divider off
    // Stored as dismissed in advance, so the card can appear below only if turning the tool on
    // clears this value.
    defaults.setBoolean("divider.tipDismissed", true);
    cc->clickTile(TileKind::divider);  // turns it on and clears the dismissal
    EXPECT_TRUE(settings.toolbox.isEnabled(DesktopTool::divider));
    EXPECT_TRUE(cc->showDividerCard());
    EXPECT_EQ(defaults.boolean("divider.tipDismissed"), false);
    EXPECT_EQ(cc->tiles()[3].subtitle, "Click | to hide");

    // The tool is on by now, so this click opens its module instead of enabling it, and the fake
    // divider flips to hidden.
    cc->clickTile(TileKind::divider);  // hides the icons
    EXPECT_EQ(cc->tiles()[3].subtitle, "Icons hidden");
    EXPECT_TRUE(cc->tiles()[3].active);

    cc->dismissDividerTip();
    EXPECT_FALSE(cc->showDividerCard());
    // A new opening reads the stored value again, so the dismissal has to have been written and
    // not just remembered by the controller.
    open();  // stays away at the next opening
    EXPECT_FALSE(cc->showDividerCard());

    defaults.setString("divider.tipDismissed", "yes");  // the wrong type reads as not dismissed
    open();
    EXPECT_TRUE(cc->showDividerCard());
    // Turning the tool off removes the card even though the tip does not count as dismissed.
    settings.toolbox.set(DesktopTool::divider, false);
    EXPECT_FALSE(cc->showDividerCard());
}

// The view draws only the setup card until setup is done, then the sections in order.
TEST_F(Dashboard, TheViewShowsTheSetupCardUntilSetupIsDoneThenTheSectionsInOrder) {
    // Qt needs its application object before the first widget is created.
    testing_support::qtApp();
    setup = false;
    // The view has no parent, so the test deletes it itself.
    auto* view = new windows::ui::ControlCenterView(*cc);
    EXPECT_TRUE(view->findChild<QWidget*>("setupCard"));
    EXPECT_FALSE(view->findChild<QWidget*>("dashboard"));
    EXPECT_EQ(view->width(), windows::kControlCenterWidth);
    view->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/setup-card.png"));  // kept beside the test
    delete view;

    setup = true;
    meeting = true;
    // The divider guide is one of the sections expected below and is shown only while the tool is
    // on.
    settings.toolbox.set(DesktopTool::divider, true);
    view = new windows::ui::ControlCenterView(*cc);
    view->adjustSize();
    std::vector<std::string> order;
    // Looks only at direct children, since nested widgets have names of their own. A widget called
    // "strip" is listed by its section property, and unnamed ones are skipped.
    for (auto* w : view->findChild<QWidget*>("dashboard")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        auto name = w->objectName() == "strip" ? w->property("section").toString() : w->objectName();
        if (!name.isEmpty()) order.push_back(name.toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"section.header", "banner.meeting", "section.tiles",
                                               "section.dividerGuide", "awake", "section.dock", "snap",
                                               "section.footer"}));
    // The lit pill follows the session; "Off" shows while one runs.
    view->findChild<QAbstractButton*>("pill.2h")->click();
    QCoreApplication::processEvents();
    // The click started a session of 7200 seconds, which the fixture reports as the two-hour
    // preset, so the pill is lit by the owner's state.
    EXPECT_TRUE(view->findChild<QAbstractButton*>("pill.2h")->isChecked());
    EXPECT_TRUE(view->findChild<QAbstractButton*>("awake.off"));
    // The divider card, the meeting banner and the lit pill in one picture, kept beside the test.
    view->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/divider-card.png"));
    delete view;
    // Deleting the view has to end the opening as well, or the controller would go on believing
    // that it is shown.
    EXPECT_FALSE(cc->isOpen());
}

// Lit, each tile is drawn in its own colour: Keep Awake orange, Dictation indigo, the Super+Q
// guard green.
TEST_F(Dashboard, LitTilesCarryTheirOwnTints) {
    testing_support::qtApp();
    // Set before the view exists, so the tiles are lit from their first drawing.
    awake = true;
    dictation = true;
    guard = true;
    auto* view = new windows::ui::ControlCenterView(*cc);
    view->show();
    QCoreApplication::processEvents();
    struct Case {
        const char* tile;
        QColor tint;
    };
    for (auto [name, tint] : std::initializer_list<Case>{{"tile.awake", QColor(255, 149, 0)},
                                                         {"tile.dictation", QColor(88, 86, 214)},
                                                         {"tile.quitGuard", QColor(52, 199, 89)}}) {
        SCOPED_TRACE(name);
        auto* tile = view->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(tile);
        ASSERT_TRUE(tile->isChecked());
        QImage picture = tile->grab().toImage();
        // Inside the rounded outline, clear of the text: the tile's fill.
        QColor fill = picture.pixelColor(picture.width() - 8, picture.height() / 2);
        // Comparing hues lets the fill be a paler or darker shade of its tint. Orange has a hue of
        // 35, so anything from 23 to 47 passes. The saturation check below rules out greys, for
        // which a hue means nothing.
        EXPECT_NEAR(fill.hslHue(), tint.hslHue(), 12) << fill.name().toStdString();
        EXPECT_GT(fill.hslSaturation(), 40) << fill.name().toStdString();
    }
    delete view;
}

// The tray keeps one view: closing hides it and ends the opening; the next opening draws the
// owners' state of then into the same widgets, and the rows that no longer apply go.
TEST_F(Dashboard, AViewKeptBetweenOpeningsDrawsEachOpeningAfresh) {
    testing_support::qtApp();
    meeting = true;
    auto* view = new windows::ui::ControlCenterView(*cc);
    view->show();
    QCoreApplication::processEvents();
    // Kept to compare addresses after the reopening, which shows whether the widgets were reused
    // or built again.
    auto* pill = view->findChild<QAbstractButton*>("pill.1h");
    auto* dictationTile = view->findChild<QAbstractButton*>("tile.dictation");
    ASSERT_TRUE(pill && dictationTile);
    EXPECT_TRUE(view->findChild<QWidget*>("banner.meeting"));
    EXPECT_FALSE(view->findChild<QAbstractButton*>("awake.off"));
    EXPECT_FALSE(pill->isChecked());
    int shortHeight = view->height();

    view->close();
    EXPECT_FALSE(cc->isOpen());
    // All of this changes while the view is closed, so nothing tells it about the changes and
    // reopen() has to read them.
    meeting = false;
    awake = true;
    length = 3600.0;
    dictation = true;
    view->reopen();
    view->show();
    QCoreApplication::processEvents();
    // processEvents() does not deliver the deferred deletions here. Without this line a banner
    // dropped with deleteLater() could still be found as a child.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(cc->isOpen());
    EXPECT_EQ(view->findChild<QAbstractButton*>("pill.1h"), pill) << "the same widgets, drawn afresh";
    EXPECT_TRUE(pill->isChecked());
    EXPECT_TRUE(dictationTile->isChecked());
    EXPECT_FALSE(view->findChild<QWidget*>("banner.meeting"));
    EXPECT_TRUE(view->findChild<QAbstractButton*>("awake.off"));
    EXPECT_NE(view->height(), shortHeight) << "the height follows the content";

    // The controller closing it (an action, a screen gone) hides it and ends the opening; a
    // second reopen() of an open view changes nothing.
    view->reopen();
    // The empty action is there just to make the controller close the view by itself.
    cc->runAfterClose([] {});
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(cc->isOpen());
    delete view;
    EXPECT_FALSE(cc->isOpen());
}

TEST_F(Dashboard, TheSearchPillShowsThePaletteShortcutOnlyWhenItIsBoundToThePalette) {
    // An empty binding and one that cannot be parsed both give no text, so the pill shows no
    // shortcut for either.
    settings.preferences.setShortcut("palette", "");
    EXPECT_EQ(cc->searchShortcut(), "");
    settings.preferences.setShortcut("palette", "not a key");
    EXPECT_EQ(cc->searchShortcut(), "");
    settings.preferences.setShortcut("palette", "cmd+opt+space");
    EXPECT_NE(cc->searchShortcut(), "");
    // The stored spelling is not what is shown: the key names are translated for display, so "cmd"
    // must not appear.
    EXPECT_EQ(cc->searchShortcut().find("cmd"), std::string::npos) << cc->searchShortcut();
}

// The popover follows the displays through the desktop's RandR announcements: a screen it
// opened with that goes away closes it; a change that keeps every screen leaves it open.
TEST(ControlCenterScreens, AScreenRemovedWhileThePopoverShowsClosesIt) {
    testing_support::TestDesktop desk;
    // A second screen to the right of the first, present when the popover opens and taken away
    // later.
    desk.world().addScreen({1920, 0, 2560, 1440}, {1920, 0, 2560, 1440});
    settings::SettingsRuntime settingsRuntime{{desk.scheduler, desk.defaults}};
    auto& announcer = desk.sim.rules.displays;
    windows::ControlCenterOwners owners{.defaults = desk.defaults, .toolbox = settingsRuntime.toolbox};
    // The controller compares this list with the one it saw at opening, and displayOutputs tells
    // it when to look.
    owners.screens = desk.desktop.screens;
    owners.screenChanges = desk.desktop.displayOutputs;
    windows::ControlCenterController cc(desk.scheduler, std::move(owners));
    int closes = 0;
    int opening = 0;
    // Works like the fixture's open(): the callback counts the close and reports it back under the
    // current opening's number.
    auto open = [&] {
        opening = cc.opened([&] {
            ++closes;
            cc.closed(opening);
        });
    };

    EXPECT_EQ(announcer.watcherCount(), 0u);  // nothing followed while closed
    open();
    EXPECT_EQ(announcer.watcherCount(), 1u);
    // A new size on the same screen and an added screen are both announced in one change. Neither
    // takes away a screen that was there at opening, so the popover stays.
    desk.world().screens[1].frame.width = 1920;  // a new mode: every screen is still there
    desk.world().addScreen({4480, 0, 1280, 1024}, {4480, 0, 1280, 1024});  // a third one plugged in
    announcer.changed();
    EXPECT_TRUE(cc.isOpen());
    EXPECT_EQ(closes, 0);

    // Removes the middle entry, one of the two screens known at opening. The third screen
    // remaining does not make up for it.
    desk.world().screens.erase(desk.world().screens.begin() + 1);  // the external display unplugged
    announcer.changed();
    EXPECT_FALSE(cc.isOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(announcer.watcherCount(), 0u);
    // The watch ended with the close, so a further announcement must not count a second one.
    announcer.changed();
    EXPECT_EQ(closes, 1);

    // Reopened on what is left, then every display but one gone at once; ten openings hold one watch.
    for (int i = 0; i < 10; ++i) open();
    EXPECT_EQ(announcer.watcherCount(), 1u);
    desk.world().screens.resize(1);
    announcer.changed();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(announcer.watcherCount(), 0u);

    // A screen removed after the popover closed by itself changes nothing.
    open();
    // This close comes from the controller and not from a display, and it has to release the watch
    // just the same.
    cc.runAfterClose([] {});
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(announcer.watcherCount(), 0u);
}

TEST(ControlCenterScreens, WithoutAScreenListAnyAnnouncedChangeClosesIt) {
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settingsRuntime{{desk.scheduler, desk.defaults}};
    auto& announcer = desk.sim.rules.displays;
    windows::ControlCenterOwners owners{.defaults = desk.defaults, .toolbox = settingsRuntime.toolbox};
    // With no list of screens there is nothing to compare, so a change that might have removed the
    // popover's screen is treated as if it had.
    owners.screenChanges = &announcer;
    windows::ControlCenterController cc(desk.scheduler, std::move(owners));
    int closes = 0;
    // This callback does not report closed() back, and the opening still ends: isOpen() is false
    // after the change.
    cc.opened([&] { ++closes; });
    announcer.changed();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(cc.isOpen());

    // The controller going first leaves no watch behind.
    {
        windows::ControlCenterOwners more{.defaults = desk.defaults, .toolbox = settingsRuntime.toolbox};
        more.screenChanges = &announcer;
        // Goes out of scope while still open, so its destructor has to remove the watch. A watch
        // left on the announcer would point to a controller that no longer exists.
        windows::ControlCenterController shortLived(desk.scheduler, std::move(more));
        shortLived.opened([] {});
        EXPECT_EQ(announcer.watcherCount(), 1u);
    }
    EXPECT_EQ(announcer.watcherCount(), 0u);
}

}  // namespace
