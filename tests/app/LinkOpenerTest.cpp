// What a link does once parsed, and the review block that answers dictation requests.
#include <gtest/gtest.h>

#include "app/DesktopNeeds.h"
#include "app/LinkOpener.h"
#include "awake/AwakeRuntime.h"
#include "base/Log.h"
#include "settings/SettingsRuntime.h"
#include "snapping/SnappingRuntime.h"
#include "support/TestDesktop.h"

namespace {

// Drives links from their text to their effect on a simulated desktop, then drives the review that
// stands between a dictation link and dictation. Opening a text looks up its route in the shared
// settings.links table: awake and window routes act at once, while dictation routes park a request
// in a PendingLinkRequest. LinkReview turns that request into rows, and pressing a button row
// answers and clears it. LinkDesk serves the first path with real runtimes; ReviewRoutes and
// FakeDictation serve the second with a recorded peer.
struct LinkDesk {
    // Declaration order matters: the runtimes are built from the desk and the settings, so both
    // must be constructed before them and destroyed after them.
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    snapping::SnappingRuntime snapping{app::snappingNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    app::PendingLinkRequest pending;
    std::vector<std::string> windows;
    std::vector<int> voicePages;

    LinkDesk() {
        awake.showTimersAndRules = [this] { windows.push_back("Timers and rules"); };
        awake.showEnergyUse = [this] { windows.push_back("Energy use"); };
        snapping.showLayoutSettings = [this] { windows.push_back("Window layouts"); };
        // Passing `this` as the owner is what lets the destructor find these routes again.
        app::addVoiceToolLinks(settings.links, pending, [this](int page) { voicePages.push_back(page); }, this);
    }
    // The voice routes capture this object and its pending request. The destructor body runs
    // before any member is destroyed, so settings.links still exists here.
    ~LinkDesk() { settings.links.removeOwnedBy(this); }
    void open(const std::string& text) { app::openLinkTexts({text}, settings.links); }
};

// The dictation requests' routes alone, for the review.
struct ReviewRoutes {
    settings::LinkRoutes routes;
    // Parsing needs only the registered routes. The page callback stays empty because these tests
    // propose requests themselves and never run a route.
    explicit ReviewRoutes(app::PendingLinkRequest& pending) { app::addVoiceToolLinks(routes, pending, {}, nullptr); }
    // The result is dereferenced unchecked, so the URL must be well formed and match a registered
    // dictation route.
    app::ToolLink parse(const std::string& url) const { return *app::ToolLink::parse(url, routes); }
};

struct FakeDictation : app::DictationPeer {
    // The blank line and stray spaces in the first mode's rules are deliberate: the duplicate-rule
    // check below expects them to be tidied away.
    std::vector<app::WritingMode> list{{"default", "Plain", "x => y\n\n  a => b  "}, {"mail", "Email", ""}};
    std::string selected = "default";
    bool on = true, mic = true, isListening = false;
    std::vector<std::string> calls;

    bool inBuild() const override { return true; }
    std::vector<app::WritingMode> modes() const override { return list; }
    std::string defaultModeId() const override { return selected; }
    void setReplacements(const std::string& id, const std::string& text) override {
        // The change is written back to the list as well as logged, so a test can check the
        // resulting text and not just that a call came.
        for (auto& m : list)
            if (m.id == id) m.replacements = text;
        calls.push_back("replacements " + id);
    }
    void setDefaultMode(const std::string& id) override {
        selected = id;
        calls.push_back("default " + id);
    }
    bool enabled() const override { return on; }
    bool listening() const override { return isListening; }
    bool microphoneAuthorized() const override { return mic; }
    void finish() override { calls.push_back("finish"); }
    void startFromReview(const app::WritingMode& m) override { calls.push_back("start " + m.id); }
};

// Flattens rows to comparable strings: plain text stays bare, an enabled button becomes
// "[Dismiss]" and a disabled one "[-Finish current dictation]".
std::vector<std::string> texts(const std::vector<app::LinkReview::Row>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back((r.button ? (r.enabled ? "[" : "[-") : "") + r.text + (r.button ? "]" : ""));
    return out;
}

}  // namespace

TEST(LinkOpening, KeepAwakeLinksActAtOnceWithTheirOwnSourceLabel) {
    LinkDesk d;
    d.open("brisklet://awake/start?minutes=5");
    ASSERT_TRUE(d.awake.keepAwake.active());
    EXPECT_EQ(d.awake.keepAwake.source(), "URL link");
    // Lengths are in seconds: 5 minutes × 60 = 300.
    EXPECT_EQ(d.awake.keepAwake.length(), 300.0);

    d.open("brisklet://awake/toggle");
    EXPECT_FALSE(d.awake.keepAwake.active());
    d.open("brisklet://awake/toggle");
    EXPECT_TRUE(d.awake.keepAwake.active());
    // A toggle carries no minutes, so the session it starts has no length, and nothing is left
    // over from the earlier 300 seconds.
    EXPECT_EQ(d.awake.keepAwake.length(), std::nullopt);
    d.open("brisklet://awake/stop");
    EXPECT_FALSE(d.awake.keepAwake.active());

    // A malformed link changes nothing.
    d.open("brisklet://awake/start?minutes=10081");
    // %ZZ is not a valid percent escape, and it spoils the whole link even though its minutes are
    // fine. The session was stopped above, so a link wrongly accepted would show as active.
    d.open("brisklet://awake/start?minutes=5&x=%ZZ");
    EXPECT_FALSE(d.awake.keepAwake.active());
    EXPECT_TRUE(d.windows.empty());
}

TEST(LinkOpening, ARouteIsAnsweredOnlyWhileItsOwnerLivesAndNeverTwice) {
    LinkDesk d;
    std::vector<std::string> log;
    base::setLogSink([&](const std::string& line) { log.push_back(line); });
    int other = 0;
    EXPECT_FALSE(d.settings.links.add({.path = "layouts", .accept = {}, .run = [&](auto&) { ++other; }}, &other));
    // The sink captures the local log, so it is removed before the test goes on and before that
    // vector dies.
    base::setLogSink(nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"larkspin: the link \"layouts\" is added twice; the second is refused"});
    d.open("brisklet://layouts");
    EXPECT_EQ(other, 0);
    EXPECT_EQ(d.windows, std::vector<std::string>{"Window layouts"});

    // A runtime that goes takes its routes along: its links are refused from then on.
    settings::SettingsRuntime settings{{d.desk.scheduler, d.desk.defaults}};
    // Held by pointer so that the runtime can be destroyed while the settings it registered with
    // live on.
    auto awake = std::make_unique<awake::AwakeRuntime>(
        app::awakeNeeds(d.desk.scheduler, d.desk.defaults, d.desk.desktop), settings);
    EXPECT_TRUE(app::ToolLink::parse("brisklet://awake/start", settings.links));
    awake.reset();
    // Only this runtime registered routes in these fresh settings, so an empty table shows that it
    // removed every one of its own.
    EXPECT_TRUE(settings.links.routes().empty());
    EXPECT_FALSE(app::ToolLink::parse("brisklet://awake/start", settings.links));
}

TEST(LinkOpening, WindowLinksShowTheirWindowAndDictationLinksWaitForReview) {
    LinkDesk d;
    d.open("brisklet://layouts");
    d.open("brisklet://awake");
    d.open("brisklet://energy");
    d.open("brisklet://history");
    EXPECT_EQ(d.windows, (std::vector<std::string>{"Window layouts", "Timers and rules", "Energy use"}));
    EXPECT_EQ(d.voicePages, std::vector<int>{3});

    d.open("brisklet://start?mode_id=mail");
    d.open("brisklet://replace?from=teh&to=the");
    // The second request replaced the first, and the voice tools opened on the modes page.
    ASSERT_TRUE(d.pending.current());
    EXPECT_EQ(d.pending.current()->route, "replace");
    // History opened page 3, and each of the two dictation requests opened page 1, even though the
    // second only replaced the first.
    EXPECT_EQ(d.voicePages, (std::vector<int>{3, 1, 1}));
    EXPECT_FALSE(d.awake.keepAwake.active());
}

TEST(LinkReview, EachRequestShowsItsRowsAndEveryAnswerClearsIt) {
    app::PendingLinkRequest pending;
    FakeDictation dictation;
    bool dictateBound = true;
    // The shortcut state is captured by reference, so each case can change it before the rows are
    // built.
    app::LinkReview review(pending, dictation, [&] { return dictateBound; });
    EXPECT_TRUE(review.rows().empty());

    ReviewRoutes routes(pending);
    auto propose = [&](const std::string& url) { pending.propose(routes.parse(url)); };
    struct Case {
        std::string url;
        std::function<void()> setup;
        std::vector<std::string> rows;
    };
    const std::string startText =
        "Use Plain to dictate locally to the clipboard. Press the dictation shortcut again to finish or Esc to "
        "discard. Providers and scripts are off for this request.";
    // The last three cases each take away one condition for starting: the bound shortcut, the
    // microphone permission, then dictation being enabled. Losing any one leaves the text in place
    // but disables the start button.
    for (auto& c : std::vector<Case>{
             {"brisklet://replace?from=teh&to=the", {},
              {"Replace “teh” with “the” in the default mode?", "[Add replacement]", "[Dismiss]"}},
             {"brisklet://switch?mode_id=mail", {}, {"[Use Email as default]", "[Dismiss]"}},
             {"brisklet://start?mode_id=nope", {}, {"Unknown mode. No change made.", "[Dismiss]"}},
             {"brisklet://start", {}, {startText, "[Start local dictation]", "[Dismiss]"}},
             {"brisklet://toggle", [&] { dictation.isListening = true; }, {"[Finish current dictation]", "[Dismiss]"}},
             {"brisklet://stop", {}, {"[-Finish current dictation]", "[Dismiss]"}},
             {"brisklet://start", [&] { dictateBound = false; }, {startText, "[-Start local dictation]", "[Dismiss]"}},
             {"brisklet://start", [&] { dictation.mic = false; }, {startText, "[-Start local dictation]", "[Dismiss]"}},
             {"brisklet://start", [&] { dictation.on = false; }, {startText, "[-Start local dictation]", "[Dismiss]"}},
         }) {
        SCOPED_TRACE(c.url);
        // Assigning resets the same object the review was given. It must come before the setup,
        // which changes a single flag from these defaults.
        dictation = FakeDictation{};
        dictateBound = true;
        if (c.setup) c.setup();
        propose(c.url);
        auto rows = review.rows();
        EXPECT_EQ(texts(rows), c.rows);
        // The last row is Dismiss in every case, so the request must clear without a single change
        // reaching dictation.
        rows.back().press();
        EXPECT_FALSE(pending.current());
        EXPECT_TRUE(dictation.calls.empty());
    }

    // Adding a rule that is already there only tidies the list, then clears the request.
    dictation = FakeDictation{};
    propose("brisklet://replace?from=a&to=b");
    // Row 0 is the question and row 1 the add button. The rule "a => b" already exists with spaces
    // around it, so the text becomes "x => y\na => b" with no second copy.
    review.rows()[1].press();
    EXPECT_EQ(dictation.list[0].replacements, "x => y\na => b");
    EXPECT_FALSE(pending.current());

    // A pending toggle follows the dictation state at each redraw.
    dictation = FakeDictation{};
    dictation.isListening = true;
    propose("brisklet://toggle?mode_id=mail");
    review.rows()[0].press();
    EXPECT_EQ(dictation.calls, std::vector<std::string>{"finish"});
    dictation.calls.clear();
    dictation.isListening = false;
    // The same link now offers a start instead of a finish. Row 0 is the explanation, so the
    // button moves to row 1, and the mode named in the link is used, not the default.
    propose("brisklet://toggle?mode_id=mail");
    review.rows()[1].press();
    EXPECT_EQ(dictation.calls, std::vector<std::string>{"start mail"});
}

TEST(LinkReview, WithoutDictationInTheBuildARequestSaysItChangesNothing) {
    app::PendingLinkRequest pending;
    // The base class is used as it is: its own answers stand for a build without dictation. With
    // no mode to find, even a plain start link reports an unknown mode.
    app::DictationPeer absent;
    app::LinkReview review(pending, absent, [] { return true; });
    ReviewRoutes routes(pending);
    for (auto& [url, rows] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"brisklet://replace?from=teh&to=the",
              {"Replace “teh” with “the” in the default mode?", "[Add replacement]", app::LinkReview::kNotInBuild,
               "[Dismiss]"}},
             {"brisklet://start", {"Unknown mode. No change made.", app::LinkReview::kNotInBuild, "[Dismiss]"}},
         }) {
        SCOPED_TRACE(url);
        pending.propose(routes.parse(url));
        auto shown = review.rows();
        EXPECT_EQ(texts(shown), rows);
        // Both lists begin with plain text, so the row pressed is the last one, Dismiss.
        shown.front().button ? shown.front().press() : shown.back().press();
        EXPECT_FALSE(pending.current());
    }
}
