// What the updates view and the feedback form show for each state of the checker and the
// form, read without widgets.
#include <gtest/gtest.h>

#include "UpdatesFixture.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "updates/FeedbackForm.h"
#include "updates/HttpExchange.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdatesPresenter.h"

namespace presenter_test {

using namespace updates_test;
using updates::HttpReply;
using updates::ReleaseManifest;
using Tone = updates::UpdatesViewModel::Tone;

const std::string makerHost = "updates.brisklet.test";

struct HeldHttp final : updates::HttpExchange {
    std::vector<std::function<void(HttpReply)>> replies;
    std::vector<updates::HttpRequest> requests;
    void send(updates::HttpRequest request, std::function<void(HttpReply)> done) override {
        requests.push_back(std::move(request));
        replies.push_back(std::move(done));
    }
};

struct HeldInstaller final : updates::Installer {
    std::function<void(std::string)> progress;
    void start(const updates::InstallRequest&, std::function<void(std::string)> p,
               std::function<void(std::string)>) override {
        progress = std::move(p);
    }
};

HttpReply ok(std::string body, long status = 200) {
    return {.reached = true, .status = status, .body = std::move(body), .tooLarge = false, .error = {}};
}

std::string stubTime(base::WallTime) { return "10:42"; }

struct Stage {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    HeldHttp http;
    HeldInstaller installer;
    updates::UpdateChecker checker{{scheduler, defaults, http, settings(), &installer, [] { return true; }}};

    static updates::UpdateSettings settings() {
        updates::UpdateSettings s;
        s.host = makerHost;
        s.releaseKey = test1KeyBase64;
        s.supportAddress = "help@brisklet.test";
        s.version = "1.4.0";
        s.build = 3;
        return s;
    }
    // A manual check answered with `manifest`.
    void checkAnswered(const ReleaseManifest& manifest) {
        checker.check(false);
        http.replies.back()(ok(manifest.encode()));
        scheduler.runPending();
    }
    updates::UpdatesViewModel model() const { return updates::presentUpdates(checker, stubTime); }
};

ReleaseManifest signedRelease(std::string version, std::string url, std::optional<std::string> sha,
                              std::optional<std::vector<std::string>> notes = std::nullopt, std::int64_t build = 9) {
    ReleaseManifest m{.version = std::move(version),
                      .build = build,
                      .publishedAt = std::nullopt,
                      .downloadURL = std::move(url),
                      .sha256 = std::move(sha),
                      .notes = std::move(notes),
                      .signature = std::nullopt};
    Folder scratch;
    EXPECT_TRUE(signWithTest1(m, scratch));
    return m;
}

const std::string goodSum = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(UpdatesPresenter, TheCheckButtonAndStatusFollowTheCheckersState) {
    Stage stage;
    auto idle = stage.model();
    EXPECT_EQ(idle.versionLine, "1.4.0 (build 3)");
    EXPECT_TRUE(idle.checkEnabled);
    EXPECT_FALSE(idle.checking);
    EXPECT_EQ(idle.statusText,
              "Checks only updates.brisklet.test for signed releases. Zero telemetry, zero tracking.");

    stage.checker.check(false);
    auto checking = stage.model();
    EXPECT_FALSE(checking.checkEnabled);
    EXPECT_TRUE(checking.checking);
    EXPECT_EQ(checking.statusText, "");
    EXPECT_FALSE(checking.release);

    stage.http.replies.back()(ok(signedRelease("1.4.0", "https://" + makerHost + "/r.tar.gz", goodSum, std::nullopt, 3).encode()));
    stage.scheduler.runPending();
    auto latest = stage.model();
    EXPECT_TRUE(latest.checkEnabled);
    EXPECT_EQ(latest.tone, Tone::success);
    EXPECT_EQ(latest.statusText, "You are on the latest version (checked 10:42).");

    stage.checker.check(false);
    stage.http.replies.back()(ok("", 500));
    stage.scheduler.runPending();
    auto failed = stage.model();
    EXPECT_TRUE(failed.checkEnabled);
    EXPECT_EQ(failed.tone, Tone::warning);
    EXPECT_FALSE(failed.statusText.empty());
    EXPECT_EQ(failed.statusText, stage.checker.state().text) << "the checker's message as it is";

    auto release = signedRelease("1.5.0", "https://" + makerHost + "/r.tar.gz", goodSum);
    stage.checkAnswered(release);
    EXPECT_TRUE(stage.model().checkEnabled);
    stage.checker.installAndRelaunch(release);
    stage.scheduler.runPending();
    stage.installer.progress("Downloading release…");
    stage.scheduler.runPending();
    auto installing = stage.model();
    EXPECT_FALSE(installing.checkEnabled);
    EXPECT_EQ(installing.tone, Tone::progress);
    EXPECT_EQ(installing.statusText, "Downloading release…");
}

// The checker itself turns away a manifest whose address is unsafe; what reaches the view can
// still carry a checksum that is no checksum.
TEST(UpdatesPresenter, TheReleaseBlockOffersOnlyWhatTheManifestMakesSafe) {
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> sha;
        bool install;
        bool download;
    };
    const std::string safe = "https://" + makerHost + "/releases/b-1.5.0.tar.gz";
    const std::vector<Case> cases{
        {"safe address and checksum", safe, goodSum, true, true},
        {"no checksum", safe, std::nullopt, false, true},
        {"a checksum of 63 digits", safe, goodSum.substr(1), false, true},
        {"a checksum that is not hexadecimal", safe, std::string(64, 'g'), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stage stage;
        stage.checkAnswered(signedRelease("1.5.0", c.url, c.sha));
        ASSERT_EQ(stage.checker.state().kind, updates::UpdateState::Kind::available) << stage.checker.state().text;
        auto block = stage.model().release;
        ASSERT_TRUE(block);
        EXPECT_EQ(block->headline, "Brisklet 1.5.0 is available");
        EXPECT_EQ(block->installEnabled, c.install);
        EXPECT_EQ(block->downloadAddress.has_value(), c.download);
        EXPECT_EQ(block->checksumLine, c.sha ? "SHA-256: " + *c.sha : "") << "shown as the manifest gives it";
    }
    Stage noted;
    noted.checkAnswered(signedRelease("1.5.0", safe, "  " + goodSum + " ", std::vector<std::string>{"Faster", "Fixes"}));
    auto block = noted.model().release;
    ASSERT_TRUE(block);
    EXPECT_EQ(block->notes, (std::vector<std::string>{"- Faster", "- Fixes"}));
    EXPECT_EQ(block->checksumLine, "SHA-256:   " + goodSum + " ");
    EXPECT_TRUE(block->installEnabled) << "trimmed and lower-cased before it counts";
}

TEST(UpdatesPresenter, TheSupportMailLinkCarriesOnlyAnAddress) {
    EXPECT_EQ(updates::supportMailLink("help@brisklet.test"), "mailto:help@brisklet.test?subject=Brisklet%20Support");
    for (const char* bad : {"", "nobody", "a@b.test?cc=x@y.test", "a b@c.test", "a@b.test,c@d.test", "a@b.test#x"})
        EXPECT_EQ(updates::supportMailLink(bad), std::nullopt) << bad;
    EXPECT_EQ(updates::copyDiagnosticsCaption(false), "Copy diagnostics");
    EXPECT_EQ(updates::copyDiagnosticsCaption(true), "Copied diagnostics");
}

TEST(FeedbackPresenter, TheSendButtonAndTheOutcomeRowsFollowTheForm) {
    base::ManualScheduler scheduler;
    HeldHttp http;
    updates::FeedbackForm form({.scheduler = scheduler,
                                .http = http,
                                .settings = Stage::settings(),
                                .diagnostics = [] { return std::string("report"); },
                                .systemVersion = "Linux"});
    auto shown = [&] { return updates::presentFeedback(form); };
    form.message = " \n ";
    EXPECT_FALSE(shown().sendEnabled);
    EXPECT_EQ(shown().sendCaption, "Send to developer");
    form.message = "More tools";
    EXPECT_TRUE(shown().sendEnabled);
    form.submit();
    EXPECT_EQ(shown().sendCaption, "Sending…");
    EXPECT_FALSE(shown().sendEnabled);
    ASSERT_EQ(http.replies.size(), 1u);
    http.replies[0](ok("{\"ref\":\"FB-7\"}"));
    scheduler.runPending();
    EXPECT_EQ(shown().receivedText, "Received (reference FB-7). Thank you for helping shape Brisklet.");
    EXPECT_EQ(shown().errorText, "");
    form.message = "Again";
    form.submit();
    EXPECT_EQ(shown().receivedText, "") << "gone once the next submission starts";
    http.replies[1](ok("", 500));
    scheduler.runPending();
    EXPECT_EQ(shown().receivedText, "");
    EXPECT_NE(shown().errorText.find("help@brisklet.test"), std::string::npos) << shown().errorText;
    EXPECT_EQ(shown().sendCaption, "Send to developer");
}

}  // namespace presenter_test
