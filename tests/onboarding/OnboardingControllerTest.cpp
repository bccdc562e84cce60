#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "onboarding/ModelCard.h"
#include "onboarding/OnboardingController.h"
#include "onboarding/OnboardingState.h"
#include "support/BlackBox.h"
#include "support/TestDesktop.h"

using namespace onboarding;
using settings::DesktopTool;

namespace {

// Owners that remember what setup wrote, so each test sees which owner was touched.
struct FakeOwners {
    // The starting cutoff is what a presenter choice gets compared with: applying 30 or 50 counts
    // as a change, while leaving 10 alone must record no write.
    int cutoff = 10;
    bool endOnSleep = false, keepDisplay = false, dictation = false, guard = false;
    bool hasTap = false;
    std::string searchAction;
    // Names are appended in call order, so comparing the whole vector checks the order of writes
    // and the absence of extra ones.
    std::vector<std::string> writes;

    // The lambdas capture this, so the object must stay in place for as long as the controller can
    // call them. Getters read the fields at call time, which lets a test see a write reflected
    // back at once.
    SetupOwners owners() {
        SetupOwners o;
        o.batteryCutoff = {[this] { return cutoff; }, [this](int v) { cutoff = v, writes.push_back("cutoff"); }};
        o.endOnSleep = {[this] { return endOnSleep; }, [this](bool v) { endOnSleep = v, writes.push_back("endOnSleep"); }};
        o.keepDisplay = [this] { return keepDisplay; };
        // A toggle carries no target value, it just flips the state. The caller therefore has to
        // compare with keepDisplay() first, because a call made when the states already agree
        // would undo the choice.
        o.toggleDisplay = [this] { keepDisplay = !keepDisplay, writes.push_back("display"); };
        o.dictationEnabled = [this] { return dictation; };
        o.toggleDictation = [this] { dictation = !dictation, writes.push_back("dictation"); };
        o.quitGuard = {[this] { return guard; }, [this](bool v) { guard = v, writes.push_back("guard"); }};
        // The flag is dropped and just the call is recorded, since the tests check when the sync
        // happens and not what it is given.
        o.syncSecureInput = [this](bool) { writes.push_back("secureInput"); };
        // Setting hasTap makes keyboardHubHasTap() answer true from here on, so a later refresh
        // can tell that the hub no longer needs a resync.
        o.resyncKeyboardHub = [this] { hasTap = true, writes.push_back("resync"); };
        o.keyboardHubHasTap = [this] { return hasTap; };
        // This is a plain value and not a getter, so a test has to set searchAction before make()
        // calls owners().
        o.searchAction = searchAction;
        return o;
    }
};

// Members are destroyed in reverse order: the controller goes before the settings runtime it was
// built with, and both go before the fakes and the desktop beneath them. Keep that order when
// adding members.
struct Fixture {
    testing_support::TestDesktop t;
    FakeOwners fake;
    std::unique_ptr<settings::SettingsRuntime> settings;
    std::unique_ptr<OnboardingController> controller;
    std::vector<bool> finishes;
    int settingsOpened = 0, quits = 0;

    Fixture() {}
    // Builds the runtime and the controller once the test has set the stored values.
    OnboardingController& make() {
        // The runtime has to exist before the controller, which is constructed from *settings
        // further down.
        settings = std::make_unique<settings::SettingsRuntime>(settings::SettingsNeeds{t.scheduler, t.defaults});
        settings->toolbox.start();
        OnboardingNeeds needs{t.scheduler, t.defaults, fake.owners(),
                              SetupPermissions{t.desktop.trust, t.desktop.windowCapture, t.desktop.microphone,
                                               t.desktop.entries},
                              &t.sim.selfLauncher, [this] { ++quits; }};
        controller = std::make_unique<OnboardingController>(std::move(needs), *settings);
        // These hooks just record. A test that needs to inspect state at the moment of finishing
        // can replace onFinish after make().
        controller->onFinish = [this](bool cc) { finishes.push_back(cc); };
        controller->onOpenSettings = [this] { ++settingsOpened; };
        return *controller;
    }
    // Dereferences without a check, so it is valid only while the controller has a presenter,
    // which the tests get by calling show() first.
    OnboardingPresenter& view() { return *controller->presenter(); }
};

}  // namespace

// The order of precedence is a stored integer resume step, then the step passed to show(), then 0
// if setup was completed, and finally the step the model already had.
TEST(OnboardingController, ShowPicksTheResumeStepTheGivenStepOrWhereTheModelStood) {
    struct Case {
        const char* name;
        std::function<void(base::Defaults&)> stored;
        std::optional<int> given;
        int modelBefore;
        int expected;
        // A usable resume step is consumed by show(), so it steers one opening. A value of the
        // wrong type is neither used nor removed.
        bool resumeKeyLeft;
    };
    // The generic parameter keeps the type of the argument, so 1, "1" and 1.5 reach the store as
    // an integer, text and a fraction. The type cases depend on that.
    auto resume = [](auto value) { return [value](base::Defaults& d) { d.set("onboardingResumeStep", value); }; };
    // Steps run from 0 to 2, so a stored 5 becomes 2 and -3 becomes 0. The largest 64-bit integer
    // checks that clamping comes before narrowing: cut to 32 bits it would be -1 and end up at 0
    // instead of the expected 2.
    for (auto& c : std::vector<Case>{
             {"fresh", [](auto&) {}, std::nullopt, 0, 0, false},
             {"unfinished keeps the model's step", [](auto&) {}, std::nullopt, 2, 2, false},
             {"finished starts over", [](auto& d) { d.setBoolean("onboardingCompleted", true); }, std::nullopt, 2, 0, false},
             {"given step", [](auto&) {}, 1, 0, 1, false},
             {"resume wins over the given step", resume(1), 2, 0, 1, false},
             {"resume 5 clamps", resume(5), std::nullopt, 0, 2, false},
             {"resume -3 clamps", resume(-3), std::nullopt, 2, 0, false},
             {"resume of the largest integer", resume(INT64_MAX), std::nullopt, 0, 2, false},
             {"resume as text is ignored and kept", resume("1"), std::nullopt, 0, 0, true},
             {"resume 1.5 is ignored and kept", resume(1.5), std::nullopt, 0, 0, true},
             {"completion of another type reads unfinished",
              [](auto& d) { d.setString("onboardingCompleted", "yes"); }, std::nullopt, 2, 2, false},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.stored(f.t.defaults);
        auto& controller = f.make();
        // Puts the model on a step before show(), to tell "kept where it stood" from "reset to 0".
        controller.model().setStep(c.modelBefore);
        controller.show(c.given);
        EXPECT_EQ(controller.model().step(), c.expected);
        EXPECT_EQ(f.t.defaults.contains("onboardingResumeStep"), c.resumeKeyLeft);
    }
}

TEST(OnboardingController, ASecondShowFrontsTheOpenWindowAndAsksItToRefresh) {
    Fixture f;
    auto& controller = f.make();
    struct Window : SetupWindow {
        // The controller owns the window through a unique_ptr, so the count lives outside and is
        // reached by pointer.
        int* fronts;
        explicit Window(int* n) : fronts(n) {}
        void front() override { ++*fronts; }
    };
    int built = 0, fronts = 0, refreshes = 0;
    controller.setWindowFactory([&](auto) {
        ++built;
        return std::make_unique<Window>(&fronts);
    });
    controller.observeRefresh([&] { ++refreshes; });
    controller.show();
    controller.model().setStep(1);
    // Marking setup complete between the two calls shows that the second show() picks the step
    // anew even with the window open: the model goes from 1 back to 0.
    f.t.defaults.setBoolean("onboardingCompleted", true);
    controller.show();
    EXPECT_EQ(built, 1);
    // Both calls front the window, the one that builds it included, while the refresh is posted
    // just for the one that finds it open.
    EXPECT_EQ(fronts, 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(controller.model().step(), 0);
}

TEST(OnboardingController, FinishingStoresCompletionClosesAndRunsTheHooks) {
    struct Case {
        bool openSettings;
        // Finishing runs the hook twice. The first false matches what windowWillClose() reports
        // once setup is complete; the second call carries the opposite of openSettings, so {false,
        // true} without settings and {false, false} with them.
        std::vector<bool> finishes;
        int settingsOpened;
    };
    for (auto& c : std::vector<Case>{{false, {false, true}, 0}, {true, {false, false}, 1}}) {
        SCOPED_TRACE(c.openSettings);
        Fixture f;
        f.t.defaults.setInteger("onboardingResumeStep", 1);
        auto& controller = f.make();
        controller.model().setStep(2);
        controller.show(2);
        // show() has already consumed the resume step stored above, and let it win over the given
        // 2. It is stored again so that finish() has a key to remove.
        f.t.defaults.setInteger("onboardingResumeStep", 1);
        bool completedWhenClosed = false;
        controller.setWindowFactory(nullptr);
        f.finishes.clear();
        controller.onFinish = [&](bool cc) {
            // The list is empty just during the first call, because the push comes after this
            // check. At that point completion must be stored, the resume key gone and the window
            // closed, so a hook can rely on all three.
            if (f.finishes.empty())
                completedWhenClosed = f.t.defaults.get(kOnboardingCompleted) &&
                                      !f.t.defaults.contains("onboardingResumeStep") && !controller.windowOpen();
            f.finishes.push_back(cc);
        };
        controller.finish(c.openSettings);
        EXPECT_TRUE(completedWhenClosed);
        EXPECT_EQ(f.finishes, c.finishes);
        EXPECT_EQ(f.settingsOpened, c.settingsOpened);
    }
}

TEST(OnboardingController, ClosingAppliesPendingChoicesAndCallsTheHookOnlyAfterSetupFinished) {
    Fixture f;
    auto& controller = f.make();
    controller.show();
    // Neither choice has reached its owner yet; it is the close below that must write them, taking
    // the cutoff from 10 to 30.
    f.view().setTool(DesktopTool::shelf, true);
    f.view().batteryCutoff = 30;
    controller.windowWillClose();
    EXPECT_TRUE(f.settings->toolbox.isEnabled(DesktopTool::shelf));
    EXPECT_EQ(f.fake.cutoff, 30);
    EXPECT_TRUE(f.finishes.empty());
    EXPECT_FALSE(f.t.defaults.get(kOnboardingCompleted));

    // Completion is what separates the two closes: the first one ran without the hook, this one
    // must call it with false.
    f.t.defaults.setBoolean("onboardingCompleted", true);
    controller.show();
    controller.windowWillClose();
    EXPECT_EQ(f.finishes, std::vector<bool>{false});
}

TEST(OnboardingController, ThePollPostsEachSecondOnStepOneWhileAGrantIsMissing) {
    struct Case {
        const char* name;
        // Each way of ending the poll is run while it is ticking, and must leave no further post
        // behind.
        std::function<void(Fixture&)> stop;
    };
    for (auto& c : std::vector<Case>{
             {"step change", [](Fixture& f) { f.controller->model().setStep(2); }},
             {"close", [](Fixture& f) { f.controller->windowWillClose(); }},
             {"the twin grants",
              [](Fixture& f) {
                  // Both grants are needed, as either one missing would keep the poll alive.
                  // Changing the simulated state notifies nobody, so postRefresh() makes the
                  // observer look again.
                  f.t.world().trusted = true;
                  f.t.sim.microphone.state = platform::MicrophoneState::authorised;
                  f.controller->postRefresh();
              }},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.t.world().trusted = false;
        f.t.sim.microphone.state = platform::MicrophoneState::notDetermined;
        // Dictation must be on for the undetermined microphone to count as a missing grant.
        f.fake.dictation = true;
        auto& controller = f.make();
        int posts = 0;
        controller.observeRefresh([&] {
            ++posts;
            // The presenter pointer can be null, so an observer has to check it before refreshing
            // the view.
            if (auto* view = controller.presenter()) view->refreshPermissions();
        });
        controller.show(1);
        EXPECT_TRUE(controller.pollRunning());
        // Ticks fall at 1000, 2000 and 3000 ms, which gives 3 posts. The extra half second keeps
        // the check away from a tick, and the count also shows that show() itself posts nothing.
        f.t.advance(std::chrono::milliseconds(3500));
        EXPECT_EQ(posts, 3);
        c.stop(f);
        // Taken after stop() because one of the ways to stop posts a refresh itself, which raises
        // the count to 4 before the five quiet seconds begin.
        int after = posts;
        f.t.advance(std::chrono::seconds(5));
        EXPECT_FALSE(controller.pollRunning());
        EXPECT_EQ(posts, after);
    }
}

TEST(OnboardingController, NoPollRunsWhenNothingNeededIsMissing) {
    Fixture f;
    f.t.world().trusted = false;
    // With the switcher and snapping off here, and dictation and the quit guard off in the fakes,
    // no chosen feature needs the missing trust. A missing grant alone is no reason to poll.
    f.t.defaults.setBoolean("useSwitcher", false);
    f.t.defaults.setBoolean("snapShortcuts", false);
    auto& controller = f.make();
    controller.show(1);
    EXPECT_FALSE(controller.pollRunning());
    EXPECT_TRUE(f.view().allChosenPermissionsReady());
}

TEST(OnboardingController, RelaunchStoresStepOneAndHandsOverBeforeQuitting) {
    // A launch that fails to start changes none of the results: the state is stored, one start is
    // tried and quit is called once either way.
    for (bool starts : {true, false}) {
        Fixture f;
        f.t.defaults.setBoolean("onboardingCompleted", true);
        f.t.sim.selfLauncher.succeeds = starts;
        auto& controller = f.make();
        controller.show(1);
        f.view().setTool(DesktopTool::divider, true);
        controller.relaunch();
        // The stored step makes the next show() open on the permissions step, and completion is
        // taken back so that setup counts as unfinished until then.
        EXPECT_EQ(f.t.defaults.integer("onboardingResumeStep"), 1);
        EXPECT_EQ(f.t.defaults.boolean("onboardingCompleted"), false);
        EXPECT_TRUE(f.settings->toolbox.isEnabled(DesktopTool::divider));
        EXPECT_EQ(f.t.sim.selfLauncher.starts, 1);
        EXPECT_EQ(f.quits, 1);
    }
}

TEST(OnboardingView, ApplyWritesOnlyChangedOwners) {
    Fixture f;
    auto& controller = f.make();
    controller.show();
    auto& v = f.view();
    f.fake.writes.clear();  // opening re-synced the keyboard hub, which had no tap yet
    v.applyStepOneSelections();
    // The secure input sync runs on each apply, changed or not, so it is the one entry left when
    // nothing differs.
    EXPECT_EQ(f.fake.writes, std::vector<std::string>{"secureInput"});

    f.fake.writes.clear();
    v.batteryCutoff = 50;
    v.endOnLidSleep = true;
    v.keepDisplayAwake = true;
    v.useDictation = true;
    v.blockCmdQ = true;
    v.useThumbnails = false;
    v.applyStepOneSelections();
    // The order is checked along with the content. The thumbnail choice is missing from the list
    // because it goes to the defaults and not to an owner.
    EXPECT_EQ(f.fake.writes, (std::vector<std::string>{"cutoff", "endOnSleep", "display", "secureInput", "dictation", "guard"}));
    EXPECT_EQ(f.t.defaults.boolean("showThumbnails"), false);

    // The owner already shows the display choice: no toggle.
    f.fake.writes.clear();
    v.applyStepOneSelections();
    EXPECT_EQ(f.fake.writes, std::vector<std::string>{"secureInput"});
}

TEST(OnboardingView, TheClipboardShortcutIsSuggestedOncePerWindowAndNeverOverAnother) {
    struct Case {
        const char* name;
        // Runs before make(), so the presenter already finds these values when the window opens.
        std::function<void(Fixture&)> before;
        std::string expected;
    };
    // The suggestion needs a tool that was off at opening, has no shortcut of its own and finds
    // ctrl+opt+v free. If one of these fails, the stored text stays as it was, be it empty or the
    // user's ctrl+shift+v.
    for (auto& c : std::vector<Case>{
             {"free", [](Fixture&) {}, "ctrl+opt+v"},
             {"already on when the window opened",
              [](Fixture& f) { f.t.defaults.setBoolean("tool.clipboard", true); }, ""},
             {"taken by another command",
              [](Fixture& f) { f.t.defaults.setDocument("layouts", {{"shortcuts", {{"awake", "ctrl+opt+v"}}}}); }, ""},
             {"its own shortcut stays",
              [](Fixture& f) { f.t.defaults.setDocument("layouts", {{"shortcuts", {{"tool.clipboard", "ctrl+shift+v"}}}}); },
              "ctrl+shift+v"},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.before(f);
        auto& controller = f.make();
        controller.show();
        auto& v = f.view();
        v.setTool(DesktopTool::clipboard, true);
        v.applyStepOneSelections();
        EXPECT_EQ(f.settings->preferences.shortcutText("tool.clipboard"), c.expected);
    }
    // On, applied, cleared elsewhere, off and on again: not bound a second time.
    Fixture f;
    auto& controller = f.make();
    controller.show();
    auto& v = f.view();
    v.setTool(DesktopTool::clipboard, true);
    v.applyStepOneSelections();
    // Clearing frees ctrl+opt+v again, so only the memory of having suggested it in this window
    // can stop a second binding.
    f.settings->preferences.setShortcut("tool.clipboard", "");
    // Off has to be applied too, so that the next switch to on is a real change and not a repeat
    // of the applied state.
    v.setTool(DesktopTool::clipboard, false);
    v.applyStepOneSelections();
    v.setTool(DesktopTool::clipboard, true);
    v.applyStepOneSelections();
    EXPECT_EQ(f.settings->preferences.shortcutText("tool.clipboard"), "");
}

TEST(OnboardingView, FooterAndReadinessByStepAndChoices) {
    struct Case {
        const char* name;
        int step;
        // trusted stands for window control and composite for the window pictures that thumbnails
        // need.
        bool trusted, composite;
        platform::MicrophoneState mic;
        std::function<void(OnboardingPresenter&)> choose;
        bool ready, back, continueEnabled, finish;
    };
    using M = platform::MicrophoneState;
    // Thumbnails are left alone, since without the switcher they ask for no permission.
    auto none = [](OnboardingPresenter& v) { v.useSwitcher = v.useSnapping = v.useDictation = v.blockCmdQ = false; };
    // Readiness blocks Continue on step 1 alone: steps 0 and 2 report not ready and still let the
    // user go on. A microphone state other than authorised blocks, but just when dictation is
    // chosen, which is why a denied one does no harm to the switcher cases.
    for (auto& c : std::vector<Case>{
             {"step 0 never blocks", 0, false, false, M::denied, [](auto&) {}, false, false, true, false},
             {"step 1 all granted", 1, true, true, M::authorised, [](auto& v) { v.useDictation = true; }, true, true, true, false},
             {"undetermined microphone blocks", 1, true, true, M::notDetermined, [](auto& v) { v.useDictation = true; },
              false, true, false, false},
             {"restricted microphone blocks", 1, true, true, M::restricted, [](auto& v) { v.useDictation = true; }, false,
              true, false, false},
             {"list switcher needs no pictures", 1, true, false, M::denied, [](auto& v) { v.useThumbnails = false; }, true,
              true, true, false},
             {"thumbnails need pictures", 1, true, false, M::denied, [](auto& v) { v.useThumbnails = true; }, false, true,
              false, false},
             {"nothing needing window control", 1, false, false, M::denied, none, true, true, true, false},
             {"snapping alone needs window control", 1, false, true, M::denied,
              [&](auto& v) { none(v), v.useSnapping = true; }, false, true, false, false},
             {"step 2", 2, false, false, M::denied, [](auto&) {}, false, true, true, true},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.t.world().trusted = c.trusted;
        f.t.sim.windowCapture.granted = c.composite;
        f.t.sim.microphone.state = c.mic;
        auto& controller = f.make();
        controller.show(c.step);
        auto& v = f.view();
        // The choices are set straight on the presenter without applying them, so readiness and
        // footer have to follow pending values and not stored ones.
        c.choose(v);
        EXPECT_EQ(v.allChosenPermissionsReady(), c.ready);
        auto footer = v.footer();
        EXPECT_EQ(footer.back, c.back);
        EXPECT_EQ(footer.continueEnabled, c.continueEnabled);
        EXPECT_EQ(footer.finishButtons, c.finish);
        // A hint appears exactly when Continue is blocked, so the user is told why.
        EXPECT_EQ(footer.hint.empty(), c.continueEnabled);
        EXPECT_EQ(footer.leadingText.empty(), c.step != 0);
    }
}

TEST(OnboardingView, PermissionRowsFollowTheChosenTools) {
    struct Case {
        const char* name;
        std::function<void(OnboardingPresenter&)> choose;
        std::vector<PermissionRow::Kind> rows;
    };
    // Wraps a setter so that it starts from all five choices off; otherwise defaults such as the
    // switcher would add rows a case did not ask for.
    auto only = [](auto set) {
        return [set](OnboardingPresenter& v) {
            v.useSwitcher = v.useSnapping = v.useDictation = v.blockCmdQ = v.useThumbnails = false;
            set(v);
        };
    };
    using K = PermissionRow::Kind;
    // Window control is shared by these features and listed once and first. Thumbnails add screen
    // recording to it, and dictation adds the microphone.
    for (auto& c : std::vector<Case>{
             {"desktop tools only", only([](auto&) {}), {}},
             {"quit guard", only([](auto& v) { v.blockCmdQ = true; }), {K::windowControl}},
             {"list switcher", only([](auto& v) { v.useSwitcher = true; }), {K::windowControl}},
             {"thumbnails", only([](auto& v) { v.useSwitcher = v.useThumbnails = true; }),
              {K::windowControl, K::screenRecording}},
             {"dictation", only([](auto& v) { v.useDictation = true; }), {K::windowControl, K::microphone}},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.make().show(1);
        c.choose(f.view());
        std::vector<K> kinds;
        for (auto& row : f.view().permissionRows()) kinds.push_back(row.kind);
        EXPECT_EQ(kinds, c.rows);
        for (auto& row : f.view().permissionRows()) {
            EXPECT_EQ(row.detail.find("Mac"), std::string::npos);
            // Linux has no "Accessibility" permission: the row speaks of window control.
            EXPECT_EQ((row.title + row.actionTitle + row.detail).find("Accessibility"), std::string::npos) << row.title;
        }
    }
    // The ways out write their choice at once.
    Fixture f;
    // Dictation has to start on, because turning it off goes through a toggle and the final check
    // would otherwise pass without any call.
    f.fake.dictation = true;
    f.make().show(1);
    f.view().useCompactList();
    f.view().turnOffDictation();
    EXPECT_EQ(f.t.defaults.boolean("showThumbnails"), false);
    EXPECT_FALSE(f.fake.dictation);
}

// A grant given outside the window must show up on a refresh, without reopening setup.
TEST(OnboardingView, TheMicrophoneRowFollowsTheSoundServer) {
    Fixture f;
    f.t.sim.microphone.state = platform::MicrophoneState::denied;
    f.fake.dictation = true;
    f.make().show(1);
    auto& v = f.view();
    EXPECT_FALSE(v.micGranted);
    f.t.sim.microphone.state = platform::MicrophoneState::authorised;
    f.controller->postRefresh();  // nobody listens: a refresh is the view's
    v.refreshPermissions();
    EXPECT_TRUE(v.micGranted);
}

TEST(OnboardingView, NewTrustResyncsTheKeyboardHubOnce) {
    Fixture f;
    f.t.world().trusted = false;
    f.make().show(1);
    auto& v = f.view();
    f.t.world().trusted = true;
    v.refreshPermissions();
    v.refreshPermissions();
    // Counts over the whole list, so the opening and both refreshes together may resync once. The
    // second refresh sees trust that is no longer new and a hub that has its tap.
    EXPECT_EQ(std::count(f.fake.writes.begin(), f.fake.writes.end(), "resync"), 1);
}

TEST(OnboardingView, CheatRowsShowOnlyShortcutsBoundToTheirOwnAction) {
    struct Case {
        const char* name;
        nlohmann::json shortcuts;
        std::function<void(OnboardingPresenter&)> choose;
        std::vector<CheatRow> rows;
    };
    // Empties the enabled tools as well, because the clipboard tool is stored as on for all cases
    // and would otherwise add a row of its own.
    auto only = [](auto set) {
        return [set](OnboardingPresenter& v) {
            v.useSwitcher = v.useSnapping = v.useDictation = false;
            v.enabledTools.clear();
            set(v);
        };
    };
    // A row needs a binding that parses and belongs to its action alone. Of the four snap keys,
    // left is empty, right does not parse and down is shared with another command, so just up
    // remains. The switcher is the exception and falls back to Super and Tab. A doubled modifier
    // such as opt+opt is shown as the key followed by ×2.
    for (auto& c : std::vector<Case>{
             {"nothing chosen", nlohmann::json::object(), only([](auto&) {}), {}},
             {"switcher without any shortcut", nlohmann::json::object(), only([](auto& v) { v.useSwitcher = true; }),
              {{"switcher", "Switch windows", {"Super", "Tab"}}}},
             {"snapping with missing, unparsable and foreign bindings",
              {{"left", ""}, {"right", "ctrl+opt+nonsense"}, {"up", "ctrl+opt+up"}, {"down", "ctrl+opt+down"},
               {"awake", "ctrl+opt+down"}},
              only([](auto& v) { v.useSnapping = true; }),
              {{"snap.up", "Maximize window", {"Ctrl", "Alt", "Up"}}}},
             {"clipboard", {{"tool.clipboard", "ctrl+opt+v"}},
              only([](auto& v) { v.enabledTools.insert(DesktopTool::clipboard); }),
              {{"clipboard", "Clipboard history", {"Ctrl", "Alt", "V"}}}},
             {"double tap", {{"dictate", "opt+opt"}}, only([](auto& v) { v.useDictation = true; }),
              {{"dictate", "Push-to-talk dictation", {"Alt", "×2"}}}},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.t.defaults.setBoolean("tool.clipboard", true);
        f.t.defaults.setDocument("layouts", {{"shortcuts", c.shortcuts}});
        f.make().show(2);
        c.choose(f.view());
        EXPECT_EQ(f.view().activeCheatRows(), c.rows);
    }
}

// The last step shows the keys of the action the owners name for Quick Actions, and none while
// no such action is in the build.
TEST(OnboardingView, SearchKeysAreThoseOfTheNamedSearchAction) {
    for (std::string action : {"palette", ""}) {
        SCOPED_TRACE(action);
        Fixture f;
        f.fake.searchAction = action;
        // The shortcut is stored in both rounds, so an empty result in the second comes from the
        // missing action name and not from a missing binding.
        f.t.defaults.setDocument("layouts", {{"shortcuts", {{"palette", "cmd+opt+space"}}}});
        f.make().show(2);
        if (action.empty()) {
            EXPECT_TRUE(f.view().searchTokens().empty());
            EXPECT_EQ(f.view().searchShortcutName(), "");
        } else {
            EXPECT_FALSE(f.view().searchTokens().empty());
            EXPECT_EQ(f.view().searchTokens(), f.view().validTokens("palette"));
            // The sentence of the last step reads the keys as a PC keyboard prints them.
            EXPECT_EQ(f.view().searchShortcutName(), "Super+Alt+Space");
        }
    }
}

TEST(OnboardingView, PillsOpenPastStepsUntilSetupFinishedThenAll) {
    Fixture f;
    auto& controller = f.make();
    controller.show(1);
    auto& v = f.view();
    EXPECT_TRUE(v.pillEnabled(0));
    EXPECT_TRUE(v.pillEnabled(1));
    EXPECT_FALSE(v.pillEnabled(2));
    // A disabled pill must ignore the press instead of relying on the window to block it.
    v.pressPill(2);
    EXPECT_EQ(controller.model().step(), 1);
    v.setTool(DesktopTool::shelf, true);
    v.pressPill(1);  // the current step: applies, stays
    EXPECT_EQ(controller.model().step(), 1);
    EXPECT_TRUE(f.settings->toolbox.isEnabled(DesktopTool::shelf));
    // The same presenter answers differently right after this write, so completion is read when
    // asked and not remembered from the opening.
    f.t.defaults.setBoolean("onboardingCompleted", true);
    EXPECT_TRUE(v.pillEnabled(2));
}

TEST(OnboardingView, LaunchAtLoginShowsTheRealStateAndTheFailure) {
    Fixture f;
    f.make().show(2);
    auto& v = f.view();
    v.toggleLaunchAtLogin();
    EXPECT_TRUE(v.launchesAtLogin);
    EXPECT_FALSE(v.loginError);
    // The next toggle tries to switch the entry off and fails. The view must then show the state
    // that really holds, still on, next to the error text, and not the state the user asked for.
    f.t.sim.entries.failure = "No autostart folder";
    v.toggleLaunchAtLogin();
    EXPECT_TRUE(v.launchesAtLogin);
    EXPECT_EQ(v.loginError, "No autostart folder");
}

TEST(ModelCard, ActionAreaAndStatusLineFollowTheDownloader) {
    using A = ModelCardView::Action;
    using S = ModelCardView::Status;
    using K = speech::DownloaderState::Kind;
    auto english = speech::recommendedModel(speech::SpeechLanguage::english);
    auto other = speech::recommendedModel(speech::SpeechLanguage::japanese);
    // The "another model" cases mean nothing if both languages recommend the same model, so the
    // test stops here in that case.
    ASSERT_NE(english.id, other.id);
    struct Case {
        const char* name;
        ModelCardInput in;
        A action;
        bool enabled;
        S status;
        double fraction;
        std::string text;
    };
    // The language is fixed to English, so the suggested model is the same throughout, while
    // active names the model the downloader is busy with. The three flags default to a model that
    // is neither chosen, on disk nor ready.
    auto in = [&](speech::DownloaderState state, speech::ModelSpec active, bool isActive = false, bool installed = false,
                  bool ready = false) {
        return ModelCardInput{state, active, speech::SpeechLanguage::english, isActive, installed, ready};
    };
    // A ready model wins over the rest, and one on disk can be used even while another downloads.
    // Cancel is offered just for a download of the suggested model; when the downloader is busy
    // with another, Download stays visible but disabled. The fraction is kept within 0 and 1: 5 of
    // 10 gives 0.5, a total of 0 gives 0 instead of a division by zero, and 50 of 10 gives 1.
    for (auto& c : std::vector<Case>{
             {"idle", in({}, english), A::download, true, S::none, 0, ""},
             {"the suggested one is active", in({}, english, true), A::ready, true, S::none, 0, ""},
             {"another ready model is chosen", in({}, other, false, false, true), A::ready, true, S::none, 0, ""},
             {"on disk, also while another downloads", in({K::downloading, 5, 10}, other, false, true), A::useModel, true,
              S::progress, 0.5, ""},
             {"the suggested one downloads", in({K::downloading, 5, 10}, english), A::cancel, true, S::progress, 0.5, ""},
             {"another one downloads", in({K::downloading, 1, 10}, other), A::download, false, S::progress, 0.1, ""},
             {"no total yet", in({K::downloading, 5, 0}, english), A::cancel, true, S::progress, 0, ""},
             {"more written than announced", in({K::downloading, 50, 10}, english), A::cancel, true, S::progress, 1, ""},
             {"extracting another", in({K::extracting}, other), A::download, false, S::extracting, 0,
              "Extracting " + other.displayName + "…"},
             {"failed", in({K::failed, 0, 0, "No space left"}, english), A::download, true, S::failed, 0, "No space left"},
             {"installed shows no line", in({K::installed, 0, 0, "/models/x"}, english, true), A::ready, true, S::none, 0, ""},
         }) {
        SCOPED_TRACE(c.name);
        auto v = modelCard(c.in);
        EXPECT_EQ(v.action, c.action);
        EXPECT_EQ(v.downloadEnabled, c.enabled);
        EXPECT_EQ(v.status, c.status);
        EXPECT_DOUBLE_EQ(v.fraction, c.fraction);
        EXPECT_EQ(v.statusText, c.text);
        EXPECT_EQ(v.suggested.id, english.id);
    }
}

TEST(OnboardingController, AModelMadeReadyOnThePermissionsStepLeavesTheCardReadingReady) {
    Fixture f;
    f.fake.dictation = true;
    speech::ModelDownloader downloader({f.t.scheduler, f.t.defaults, [](const speech::LocalModel&) {}});
    auto& controller = f.make();
    controller.show(1);
    auto& v = f.view();
    v.downloader = &downloader;
    EXPECT_TRUE(v.showsModelCard()) << "no model is ready";
    // The download ends with a ready model chosen: the card stays and says so.
    speech::LocalModel ready{.folder = testing_support::fixturePath("speech/digits-transducer")};
    // The rest depends on this model folder being complete, so a broken fixture stops the test
    // here instead of failing later as a card error.
    ASSERT_TRUE(ready.ready());
    auto bytes = ready.jsonBytes();
    // Writes the result of a finished download straight into the defaults, so no download has to
    // run.
    f.t.defaults.setData(speech::kLocalModelKey, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_TRUE(v.showsModelCard());
    EXPECT_EQ(modelCard(readModelCard(downloader, v.chosenModelReady())).action, ModelCardView::Action::ready);
    // The last step's notice, and the permissions step come to again, have nothing to offer.
    controller.model().setStep(2);
    EXPECT_FALSE(v.showsModelCard());
    controller.model().setStep(1);
    // The step and the stored model are the same as when the card was still showing. The
    // difference is that a ready model was there on arrival, so the card depends on what was
    // missing when the step was entered.
    EXPECT_FALSE(v.showsModelCard());
    // Turning dictation off takes the card away however it came.
    f.t.defaults.remove(speech::kLocalModelKey);
    // Goes away and back so that step 1 is entered anew, this time with no ready model stored.
    controller.model().setStep(0);
    controller.model().setStep(1);
    EXPECT_TRUE(v.showsModelCard());
    v.turnOffDictation();
    EXPECT_FALSE(v.showsModelCard());
}

TEST(OnboardingController, AWindowThatOutlivesTheControllerTouchesNothingOfIt) {
    Fixture f;
    auto& controller = f.make();
    // Declared outside the factory so that this share of the presenter keeps it alive after the
    // controller is gone.
    std::shared_ptr<OnboardingPresenter> held;
    struct Window : SetupWindow {
        void front() override {}
    };
    controller.setWindowFactory([&](std::shared_ptr<OnboardingPresenter> p) {
        held = p;
        return std::make_unique<Window>();
    });
    controller.show();
    // The controller reference above dangles from here on and must not be used. The settings,
    // defaults and fakes are still alive, so what the next calls must avoid is the controller
    // alone; the test passes by getting through them.
    f.controller.reset();
    held->refreshPermissions();
    held.reset();
}

// Whatever the first setup window leaves behind when it is closed unfinished, the next launch
// shows it again and turns no quit guard on; an installation from before setup (its settings
// stored, setup never shown) still counts as set up, with the guard on unless chosen.
TEST(OnboardingController, AnUnfinishedSetupComesBackAndAnOlderInstallationStillMigrates) {
    struct Case {
        const char* name;
        std::function<void(base::Defaults&)> stored;
        std::function<void(Fixture&)> firstRun;  // none: setup is not shown (migrated)
        bool showsAgain;
        // An empty optional means the key was not stored at all, which must stay distinct from a
        // stored false that records a choice.
        std::optional<bool> guard;  // "blockCmdQ" as stored at the next launch
    };
    auto closeUntouched = [](Fixture& f) { f.controller->windowWillClose(); };
    // Continue leaves the first step without finishing setup, so whatever it stores must not be
    // taken for an older installation at the next launch.
    auto continueThenQuit = [](Fixture& f) {
        f.view().continueOn();
        f.controller->windowWillClose();
    };
    for (auto& c : std::vector<Case>{
             {"fresh, closed untouched", [](auto&) {}, closeUntouched, true, std::nullopt},
             {"fresh, Continue then quit", [](auto&) {}, continueThenQuit, true, std::nullopt},
             {"older installation", [](base::Defaults& d) { d.setInteger("panelDelayMS", 150); }, nullptr, false, true},
             {"older installation that chose no guard", [](base::Defaults& d) { d.setBoolean("blockCmdQ", false); },
              nullptr, false, false},
         }) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.stored(f.t.defaults);
        // First launch.
        OnboardingState::migrateIfNeeded(f.t.defaults);
        auto& controller = f.make();
        // A case without a first run is one that migration has already marked as set up, so
        // comparing the function with nullptr gives the expected answer. A mismatch ends the test,
        // since the steps below assume it.
        ASSERT_EQ(OnboardingState::shouldShowOnLaunch(f.t.defaults, {}), c.firstRun != nullptr);
        if (c.firstRun) {
            controller.show();
            c.firstRun(f);
            EXPECT_TRUE(f.finishes.empty());
        }
        // The controller goes first because it was built on the settings runtime. The defaults in
        // f.t outlive both and carry the state over to the second launch.
        f.controller.reset();
        f.settings.reset();
        // Next launch, on what the first one stored.
        OnboardingState::migrateIfNeeded(f.t.defaults);
        EXPECT_EQ(OnboardingState::shouldShowOnLaunch(f.t.defaults, {}), c.showsAgain);
        auto guard = f.t.defaults.value("blockCmdQ");
        EXPECT_EQ(guard ? std::optional(guard->get<bool>()) : std::nullopt, c.guard);
    }
}
