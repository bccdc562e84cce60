// The rules engine: evaluation and its state machine, the summary, the event sources it
// installs, each kind against the simulated system state, the idle clock and the watches.
#include <nlohmann/json.hpp>

#include "awake/RuleMatching.h"
#include "awake/RulesFixture.h"

namespace awake_tests {

using awake::KeepAwakeStopOrigin;
using platform::FileChange;
using platform::SessionEvent;

TEST_F(RulesTest, RulesStartAndEndTheirOwnSession) {
    setRules({{Kind::usb, "YubiKey"}});
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.summary(), "Normal sleep schedule");

    sources.usb.list = {{{"Yubico YubiKey OTP+FIDO"}}};
    sources.usb.changed();
    desk.scheduler.runPending();
    ASSERT_TRUE(autoSession());
    EXPECT_EQ(rules.summary(), "Awake (Automatic rule)");
    EXPECT_EQ(rules.matchingRuleIDs(), std::set{rules.awakeOptions().rules[0].id});

    sources.usb.list = std::vector<platform::UsbDevice>{};
    sources.usb.changed();
    desk.scheduler.runPending();
    EXPECT_FALSE(engine().active());
    EXPECT_TRUE(rules.matchingRuleIDs().empty());

    // Disabling the last rule of a running automatic session ends it at once.
    sources.usb.list = {{{"YubiKey"}}};
    rules.evaluate();
    ASSERT_TRUE(autoSession());
    setRuleEnabled(0, false);
    EXPECT_FALSE(engine().active());
    EXPECT_FALSE(rules.installedSources().usb);
}

TEST_F(RulesTest, StateMachineRespectsUserPolicyAndManualSessions) {
    sources.displays.list = {{"HDMI-1", false, false}};
    setRules({{Kind::external, ""}});
    ASSERT_TRUE(autoSession());

    // The user's stop holds until the rules stop matching and match again.
    engine().stop(KeepAwakeStopOrigin::user);
    rules.evaluate();
    EXPECT_FALSE(engine().active());
    sources.displays.list = std::vector<platform::DisplayOutput>{};
    rules.evaluate();
    sources.displays.list = {{"HDMI-1", false, false}};
    rules.evaluate();
    EXPECT_TRUE(autoSession());

    // A manual session is never stopped by the rules.
    engine().start(std::nullopt, awake::kManualSource);
    sources.displays.list = std::vector<platform::DisplayOutput>{};
    rules.evaluate();
    EXPECT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), awake::kManualSource);
    engine().stop(KeepAwakeStopOrigin::user);

    // A manual timed session that runs out lets the rules start at the next evaluation.
    sources.displays.list = {{"HDMI-1", false, false}};
    rules.evaluate();
    engine().stop(KeepAwakeStopOrigin::user);
    rules.setOptions(rules.awakeOptions());  // unchanged rules clear nothing
    EXPECT_FALSE(engine().active());
    auto o = rules.awakeOptions();
    o.all = true;
    rules.setOptions(o);  // a change of the rules or the switch clears the user's stop
    EXPECT_TRUE(autoSession());
    engine().start(60, awake::kManualSource);
    advance(61);
    EXPECT_FALSE(engine().active());
    rules.evaluate();
    EXPECT_TRUE(autoSession());

    // A policy stop blocks until power comes back and nothing blocks any more.
    desk.sim.powerSources.setBattery(5);
    desk.sim.powerSources.changed();
    EXPECT_FALSE(engine().active());
    EXPECT_TRUE(rules.stateMachine().suppressedByPolicy);
    EXPECT_EQ(rules.problem(), "Battery is below the 10% cutoff.");
    desk.sim.powerSources.setMains();
    desk.sim.powerSources.changed();
    EXPECT_TRUE(autoSession());
    EXPECT_EQ(rules.problem(), "");
}

TEST_F(RulesTest, CappedAutomaticSessionThatRunsOutWaitsForACapChange) {
    auto p = awake.extras.options();
    p.cap = true;
    p.limit = 5;
    awake.extras.setOptions(p);
    sources.displays.list = {{"DP-1", false, true}};
    setRules({{Kind::mirror, ""}});
    ASSERT_TRUE(autoSession());
    EXPECT_TRUE(rules.summary().starts_with("Awake until "));
    advance(5 * 60 + 1);
    EXPECT_FALSE(engine().active());
    rules.evaluate();
    EXPECT_FALSE(engine().active());
    p.limit = 10;
    awake.extras.setOptions(p);
    rules.evaluate();
    EXPECT_TRUE(autoSession());
}

TEST_F(RulesTest, AllRulesAndRulesThatCannotBeChecked) {
    sources.audio.name = "Built-in Audio Analog Stereo";
    setRules({{Kind::output, "analog"}, {Kind::level, "50%"}}, /*all=*/true);
    EXPECT_FALSE(engine().active());  // an invalid enabled rule keeps "all" unsatisfied
    EXPECT_EQ(rules.matchingRuleIDs().size(), 1u);
    auto o = rules.awakeOptions();
    o.all = false;
    rules.setOptions(o);
    EXPECT_TRUE(autoSession());

    // An enabled rule from a newer version is kept but not counted: the readable rules
    // that all match start the session.
    o.all = true;
    o.rules.resize(1);
    o.keptAsStored = {R"({"enabled":true,"kind":"Moon phase"})"};
    rules.setOptions(o);
    EXPECT_TRUE(autoSession());
    EXPECT_EQ(desk.defaults.document(awake::kAwakeRulesKey)->at("rules")[1],
              (nlohmann::json{{"kind", "Moon phase"}, {"enabled", true}}));

    int before = rules.matchVersion();
    rules.evaluate();
    rules.evaluate();
    EXPECT_EQ(rules.matchVersion(), before + 2);
}

TEST_F(RulesTest, EachKindReadsItsSystemState) {
    desk.world().addApp(501, "org.mozilla.firefox", "Firefox");
    desk.world().addApp(502, "org.gnome.Nautilus", "Files");
    desk.world().front = 502;
    sources.volumes.volumes = {{"BACKUP", "/media/me/BACKUP"}, {"", "/media/me/sdc1"}};
    sources.displays.list = {{"eDP-1", true, false}, {"Dell U2720Q", false, true}};
    desk.sim.powerSources.setBattery(40, true);
    sources.audio.name = "USB Headset Analog Stereo";
    sources.network.state = platform::NetworkState{
        {{"Home", "802-11-wireless", false, "HomeNet", {"192.168.1.20", "fe80::1"}, {"192.168.1.1"}},
         {"Cisco AnyConnect Office", "vpn", true, "", {}, {}}},
        {{"wlan0", {"192.168.1.20"}, {}}}};
    sources.usb.list = {{{"Logitech USB Receiver", "046d:c52b"}}};
    sources.bluetooth.list = {{"WH-1000XM4", true, true}, {"Magic Keyboard", true, false}, {"Speaker", false, true}};
    sources.idle.seconds = 600;

    struct Case {
        Kind kind;
        std::string value;
        bool match;
    };
    for (auto& c : std::vector<Case>{
             {Kind::running, "firefox.app", true},       {Kind::running, "Fire", false},
             {Kind::active, "Files", true},              {Kind::active, "Firefox", false},
             {Kind::volume, "backup", true},             {Kind::volume, "SDC1", true},
             {Kind::volume, "media", false},             {Kind::external, "", true},
             {Kind::mirror, "", true},                   {Kind::ac, "", false},
             {Kind::battery, "", true},                  {Kind::charging, "", true},
             {Kind::level, "40", true},                  {Kind::level, "41", false},
             {Kind::output, "headset", true},            {Kind::output, "HDMI", false},
             {Kind::address, "192.168.1.20", true},      {Kind::address, "192.168.1.2", false},
             {Kind::address, "FE80::1", false},          {Kind::dns, "192.168.1.1", true},
             {Kind::dns, "8.8.8.8", false},              {Kind::wifi, "homenet", true},
             {Kind::wifi, "Office", false},              {Kind::vpn, "", true},
             {Kind::cisco, "ignored", true},             {Kind::usb, "receiver", true},
             {Kind::usb, "046D", true},                  {Kind::usb, "Mouse", false},
             {Kind::bluetooth, "wh-1000", true},         {Kind::bluetooth, "Keyboard", false},
             {Kind::bluetooth, "Speaker", false},        {Kind::idle, "10", true},
             {Kind::idle, "11", false},
         }) {
        SCOPED_TRACE(std::string(awake::title(c.kind)) + " '" + c.value + "'");
        setRules({{c.kind, c.value}});
        EXPECT_EQ(rules.matchingRuleIDs().size(), c.match ? 1u : 0u);
    }

    // Without an internal battery no level rule matches; a failing source is no match.
    desk.sim.powerSources.setMains();
    setRules({{Kind::level, "0"}});
    EXPECT_TRUE(rules.matchingRuleIDs().empty());
    sources.network.state.reset();
    setRules({{Kind::vpn, ""}});
    EXPECT_TRUE(rules.matchingRuleIDs().empty());
    // A tunnel interface without a connection the manager knows of is a VPN too.
    sources.network.state = platform::NetworkState{{}, {{"tun0", {"10.8.0.6"}, {}}}};
    rules.evaluate();
    EXPECT_EQ(rules.matchingRuleIDs().size(), 1u);
}

TEST_F(RulesTest, OnlyNeededSourcesAreInstalled) {
    using Sources = awake::AwakeRules::Sources;
    rules.syncObservers();
    EXPECT_EQ(rules.installedSources(), Sources{});

    setRules({{Kind::usb, ""}});  // an invalid value still installs its source
    EXPECT_EQ(rules.installedSources(), (Sources{.wake = true, .power = true, .usb = true}));
    rules.syncObservers();
    rules.syncObservers();
    EXPECT_EQ(sources.usb.watcherCount(), 1u);
    EXPECT_EQ(desk.sim.powerSources.watcherCount(), 1u);

    auto o = rules.awakeOptions();
    o.cutoff = 0;
    rules.setOptions(o);
    rules.syncObservers();
    EXPECT_EQ(rules.installedSources(), (Sources{.wake = true, .usb = true}));

    setRules({{Kind::active, "x"}, {Kind::wifi, "Home"}, {Kind::bluetooth, "x"}, {Kind::output, "x"}});
    EXPECT_EQ(rules.installedSources(), (Sources{.apps = true, .activation = true, .wake = true, .network = true,
                                                 .audio = true, .bluetooth = true}));
    setRules({{Kind::volume, "x"}, {Kind::mirror, ""}, {Kind::level, "5"}});
    EXPECT_EQ(rules.installedSources(), (Sources{.volumes = true, .displays = true, .wake = true, .power = true}));

    setRuleEnabled(0, false);
    setRuleEnabled(1, false);
    setRuleEnabled(2, false);
    EXPECT_EQ(rules.installedSources(), Sources{});
    EXPECT_EQ(sources.usb.watcherCount(), 0u);
    EXPECT_EQ(desk.sim.workspaceEvents.subscriberCount(), 0u);

    // An app watch alone needs the launch, quit and wake events only.
    desk.world().addApp(700, "org.gnome.Terminal", "Terminal");
    rules.watchApp(700);
    EXPECT_EQ(rules.installedSources(), (Sources{.apps = true, .wake = true}));
}

TEST_F(RulesTest, IdleRuleIsCheckedWhenItsThresholdComes) {
    setRules({{Kind::idle, "5"}, {Kind::idle, "5"}, {Kind::idle, "x"}});
    EXPECT_EQ(rules.idleThresholds(), std::vector<int>{5});
    EXPECT_FALSE(engine().active());

    // The check comes exactly when the threshold is reached.
    sources.idle.input(desk.scheduler.clock());
    advance(299);
    EXPECT_FALSE(engine().active());
    advance(1);
    EXPECT_TRUE(autoSession());

    // Back at the keyboard: the match ends within a minute.
    advance(30);
    sources.idle.input(desk.scheduler.clock());
    advance(29);
    EXPECT_TRUE(engine().active());
    advance(1);
    EXPECT_FALSE(engine().active());

    // No idle rule and no display release: nothing is scheduled, nothing observed.
    setRuleEnabled(0, false);
    setRuleEnabled(1, false);
    EXPECT_FALSE(rules.idleCheckPending());
    EXPECT_FALSE(rules.installedSources().screenSleep);
}

TEST_F(RulesTest, DisplayReleaseCountsFromTheUsersStart) {
    desk.defaults.set(awake::kKeepDisplayAwake, true);
    auto p = awake.extras.options();
    p.releaseDisplayAfter = 10;
    awake.extras.setOptions(p);
    sources.idle.seconds = 3600;
    engine().start(std::nullopt, awake::kManualSource);
    EXPECT_TRUE(engine().held().contains("display"));
    advance(9 * 60);
    EXPECT_TRUE(engine().held().contains("display"));
    advance(60);
    EXPECT_FALSE(engine().held().contains("display"));
    EXPECT_TRUE(engine().held().contains("system"));
    sources.idle.seconds = 0;
    advance(60);
    EXPECT_TRUE(engine().held().contains("display"));
    engine().stop(KeepAwakeStopOrigin::user);

    // An automatic session after ten idle minutes starts without the display.
    sources.idle.seconds = 601;
    sources.displays.list = {{"HDMI-1", false, false}};
    setRules({{Kind::external, ""}});
    ASSERT_TRUE(autoSession());
    EXPECT_FALSE(engine().held().contains("display"));
}

TEST_F(RulesTest, AppWatchLastsUntilTheAppQuits) {
    launch(800, "org.gnome.Builder", "Builder");
    rules.watchApp(800);
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), "Builder");
    EXPECT_EQ(rules.watchedPID(), 800);
    quit(800);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.watchedPID(), std::nullopt);

    rules.watchApp(801);
    EXPECT_EQ(rules.problem(), "That app has closed.");
    EXPECT_FALSE(engine().active());

    // A nameless application; a manual session in its place ends the watch, not the session.
    launch(802, "x", "");
    rules.watchApp(802);
    EXPECT_EQ(engine().source(), "App running");
    engine().start(3600, awake::kManualSource);
    EXPECT_EQ(rules.watchedPID(), std::nullopt);
    quit(802);
    EXPECT_TRUE(engine().active());
}

TEST_F(RulesTest, DownloadWatchEndsWhenTheFileIsQuietOrGone) {
    auto& files = sources.files;
    files.entries["/home/me/Downloads/big.iso"] = {};
    rules.watchFile("/home/me/Downloads/big.iso");
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), "File download");
    advance(100);
    files.announce("/home/me/Downloads/big.iso", FileChange::Written);
    advance(100);
    EXPECT_TRUE(engine().active());
    advance(21);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(files.watcherCount(), 0u);

    // A browser's partial file beside the chosen name is what is followed; its rename at
    // the end of the download ends the session.
    files.entries["/home/me/Downloads/film.mkv"] = {};
    files.entries["/home/me/Downloads/film.mkv.part"] = {};
    rules.watchFile("/home/me/Downloads/film.mkv");
    ASSERT_TRUE(engine().active());
    files.announce("/home/me/Downloads/film.mkv", FileChange::Written);  // not the followed file
    files.announce("/home/me/Downloads/film.mkv.part", FileChange::Gone);
    EXPECT_FALSE(engine().active());

    rules.watchFile("/nowhere");
    EXPECT_EQ(rules.problem(), "Couldn’t find that file.");
    files.entries["/root/secret"] = {.readable = false};
    rules.watchFile("/root/secret");
    EXPECT_EQ(rules.problem(), "Couldn’t read that file.");
    EXPECT_FALSE(engine().active());
}

TEST_F(RulesTest, DownloadPackageIsRescannedEveryFiveSeconds) {
    auto& files = sources.files;
    const std::string package = "/home/me/Downloads/app.tar.download";
    files.entries[package] = {platform::FileEvents::Kind::Folder, {100, 5}};
    rules.watchFile(package);
    ASSERT_TRUE(engine().active());
    for (int i = 0; i < 60; ++i) {  // growing for five minutes keeps the session
        files.entries[package].signature.totalSize += 1000;
        advance(5);
    }
    EXPECT_TRUE(engine().active());
    advance(119);
    EXPECT_TRUE(engine().active());
    advance(2);
    EXPECT_FALSE(engine().active());

    files.entries[package] = {platform::FileEvents::Kind::Folder, {100, 5}};
    rules.watchFile(package);
    files.entries.erase(package);
    advance(5);
    EXPECT_FALSE(engine().active());
}

}  // namespace awake_tests
