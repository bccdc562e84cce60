// The update checker on the manual clock: the daily gate, what a manual and a silent check
// show for each reply, cancelling, two checks in a row, and an install whose progress
// lines arrive late; then one check against a local HTTPS server through libcurl.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "UpdatesFixture.h"
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "updates/HttpExchange.h"
#include "updates/UpdateChecker.h"

using namespace updates_test;
using updates::HttpReply;
using updates::ReleaseManifest;
using updates::UpdateChecker;
using Kind = updates::UpdateState::Kind;

namespace {

// Shared by the settings, the release addresses and the expected messages, which have to agree for
// a manifest to be accepted.
const char* host = "updates.brisklet.test";

// Keeps requests and their callbacks instead of answering. A test picks when and in which order
// replies come, and can call a callback after its check was cancelled or replaced.
struct FakeHttp final : updates::HttpExchange {
    struct Sent {
        updates::HttpRequest request;
        std::function<void(HttpReply)> done;
    };
    std::vector<Sent> sent;
    void send(updates::HttpRequest request, std::function<void(HttpReply)> done) override {
        sent.push_back({std::move(request), std::move(done)});
    }
};

// Records the requests and holds the callbacks of the latest start, so a test plays the install
// job by calling progress and done itself.
struct FakeInstaller final : updates::Installer {
    std::vector<updates::InstallRequest> started;
    std::function<void(std::string)> progress;
    std::function<void(std::string)> done;
    void start(const updates::InstallRequest& r, std::function<void(std::string)> p,
               std::function<void(std::string)> d) override {
        started.push_back(r);
        progress = std::move(p);
        done = std::move(d);
    }
};

// The signature comes last because it covers the fields: tests that change the version or build
// afterwards get a verification failure. The checksum matches no archive and has just the required
// 64-character form.
ReleaseManifest release(const std::string& version, std::optional<std::int64_t> build, const std::string& url) {
    ReleaseManifest m{.version = version,
                      .build = build,
                      .publishedAt = std::nullopt,
                      .downloadURL = url,
                      .sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                      .notes = std::nullopt,
                      .signature = std::nullopt};
    Folder scratch;
    // An expectation and not an assertion, since ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_TRUE(signWithTest1(m, scratch));
    return m;
}

// Signed once: each signature is two runs of openssl.
const ReleaseManifest& newer() {
    // Newer than the 1.4.0 build 3 that the rig runs. Made on first use and then shared, so tests
    // that spoil a manifest work on a copy.
    static const ReleaseManifest m = release("1.5.0", 7, std::string("https://") + host + "/releases/b-1.5.0.tar.gz");
    return m;
}

// A reply that arrived, whatever its status. tooLarge is set by hand, so a test can mark even a
// small, valid body as cut off at the limit.
HttpReply replyWith(long status, std::string body, bool tooLarge = false) {
    return {.reached = true, .status = status, .body = std::move(body), .tooLarge = tooLarge, .error = {}};
}
HttpReply unreached(std::string why) { return {.reached = false, .status = 0, .body = {}, .tooLarge = false, .error = std::move(why)}; }

// A checker with its surroundings faked. The checker is declared last and so destroyed first,
// before the scheduler, defaults, HTTP and installer it was given.
struct Rig {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    FakeHttp http;
    FakeInstaller installer;
    int quits = 0;
    // What the quit callback returns: false plays a hand-over to the new release that could not
    // start.
    bool handOverStarts = true;
    std::unique_ptr<UpdateChecker> checker;

    // The callback captures this, so a rig has to stay where it was made.
    explicit Rig(updates::UpdateSettings settings = defaultSettings()) {
        checker = std::make_unique<UpdateChecker>(UpdateChecker::Needs{
            scheduler, defaults, http, std::move(settings), &installer, [this] {
                ++quits;
                return handOverStarts;
            }});
    }
    // Leaves feedAddress unset, so the checker builds the feed's address from the host.
    static updates::UpdateSettings defaultSettings() {
        updates::UpdateSettings s;
        s.host = host;
        s.releaseKey = test1KeyBase64;
        s.version = "1.4.0";
        s.build = 3;
        return s;
    }
    // The reply takes effect through work posted to the scheduler, so the posted work is run
    // before a test looks at the state. An index with no request throws and fails the test.
    void answer(std::size_t index, HttpReply reply) {
        http.sent.at(index).done(std::move(reply));
        scheduler.runPending();
    }
    Kind kind() const { return checker->state().kind; }
    const std::string& text() const { return checker->state().text; }
};

// The cast is needed because a duration in floating-point seconds doesn't convert to the clock's
// own unit by itself.
base::WallTime at(double seconds) {
    return base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

TEST(UpdateChecker, ChecksOnceADayAndOnlyWhenAutomaticChecksAreOn) {
    Rig rig;
    const double start = 1'800'000'000;
    // The launch check waits on the manual clock: 24 s bring nothing and the 25th sends the
    // request.
    rig.checker->scheduleLaunchCheck();
    rig.scheduler.manualClock().setWallStart(at(start));
    rig.scheduler.advance(std::chrono::seconds(24));
    EXPECT_TRUE(rig.http.sent.empty()) << "not before 25 s";
    rig.scheduler.advance(std::chrono::seconds(1));
    ASSERT_EQ(rig.http.sent.size(), 1u);
    // The time is stored with the request still unanswered, so a check that then fails has used up
    // its day as well.
    EXPECT_NEAR(*rig.defaults.number(UpdateChecker::lastAutomaticCheckKey), start + 25, 0.001)
        << "stored before the check runs";
    EXPECT_EQ(rig.http.sent[0].request.url, std::string("https://") + host + "/releases/latest.json");
    rig.answer(0, unreached("no route"));
    EXPECT_EQ(rig.kind(), Kind::idle) << "a silent failure shows nothing";

    // Counted from the stored start + 25: 3600 s are less than the 86,400 of a day, and 86,401 are
    // just over it.
    rig.checker->checkIfDue(at(start + 25 + 3600));
    EXPECT_EQ(rig.http.sent.size(), 1u) << "an hour later";
    rig.checker->checkIfDue(at(start + 25 + 86'401));
    EXPECT_EQ(rig.http.sent.size(), 2u) << "a day and a second later";

    // A stored time that is not a usable number counts as never.
    for (auto bad : {nlohmann::json("yesterday"), nlohmann::json(-5.0), nlohmann::json(0)}) {
        // Overwrites the time with a string, a negative number or zero. The check at start +
        // 90,000 comes 3,574 s after the previous one at start + 86,426, so within a day of it.
        rig.defaults.set(UpdateChecker::lastAutomaticCheckKey, bad);
        std::size_t before = rig.http.sent.size();
        rig.checker->checkIfDue(at(start + 90'000));
        EXPECT_EQ(rig.http.sent.size(), before + 1) << bad.dump();
    }
    // One in the future counts as less than a day ago.
    rig.defaults.setNumber(UpdateChecker::lastAutomaticCheckKey, start + 10 * 86'400);
    // The stored time is start + 864,000 and the check is at start + 200,000. The difference is
    // negative, hence below a day, and nothing is sent.
    std::size_t before = rig.http.sent.size();
    rig.checker->checkIfDue(at(start + 200'000));
    EXPECT_EQ(rig.http.sent.size(), before);

    rig.checker->setAutomaticChecksEnabled(false);
    EXPECT_EQ(rig.defaults.boolean(UpdateChecker::automaticChecksKey), false);
    // Ninety days past the stored time, so the gate would be open and the switch alone holds the
    // check back.
    rig.checker->checkIfDue(at(start + 100 * 86'400));
    EXPECT_EQ(rig.http.sent.size(), before) << "automatic checks off";
    rig.checker->check(false);
    EXPECT_EQ(rig.http.sent.size(), before + 1) << "a manual check still runs";

    // The setting is written before the second checker is made, because the constructor is what
    // reads it. The rig's own checker was made earlier and plays no part.
    Rig reopened;
    reopened.defaults.setBoolean(UpdateChecker::automaticChecksKey, false);
    UpdateChecker again({reopened.scheduler, reopened.defaults, reopened.http, Rig::defaultSettings(), nullptr, {}});
    EXPECT_FALSE(again.automaticChecksEnabled()) << "read back when made";
}

TEST(UpdateChecker, ManualChecksShowEveryOutcomeAndSilentOnesOnlyANewerRelease) {
    const std::string feedDown = std::string("Could not reach ") + host + ". Check your connection or try again later.";
    // The copy isn't signed again, yet the expected message is about the host: the host is checked
    // before the signature.
    ReleaseManifest offHost = newer();
    offHost.downloadURL = "https://evil.test/b.tar.gz";
    ReleaseManifest badSignature = newer();
    // Changed after signing, so the signature no longer fits the content.
    badSignature.version = "1.5.1";
    // The same version and build as the rig runs, properly signed, so the outcome is up to date
    // and not a failure.
    static const ReleaseManifest same = release("1.4.0", 3, std::string("https://") + host + "/b.tar.gz");
    struct Case {
        const char* what;
        HttpReply reply;
        Kind manual;
        std::string manualText;
        bool silentShowsIt;
    };
    // The body past the cap is a valid signed manifest, so the tooLarge flag is the one thing that
    // can fail it.
    const Case cases[] = {
        {"no connection", unreached("timed out"), Kind::failed, feedDown, false},
        {"404", replyWith(404, "gone"), Kind::failed,
         std::string("Update feed is not reachable right now. Check ") + host + ".", false},
        {"an HTML page", replyWith(200, "<html></html>"), Kind::failed, feedDown, false},
        {"a body past the cap", replyWith(200, newer().encode(), true), Kind::failed, feedDown, false},
        {"another host", replyWith(200, offHost.encode()), Kind::failed,
         "Release manifest contained an untrusted download host.", false},
        {"a bad signature", replyWith(200, badSignature.encode()), Kind::failed,
         "Release manifest signature verification failed.", false},
        {"the running release", replyWith(200, same.encode()), Kind::upToDate, "", false},
        {"a newer release", replyWith(200, newer().encode()), Kind::available, "", true},
    };
    for (const auto& c : cases) {
        Rig manual;
        manual.checker->check(false);
        // Before the reply a manual check already shows that it is running.
        EXPECT_EQ(manual.kind(), Kind::checking) << c.what;
        manual.answer(0, c.reply);
        EXPECT_EQ(manual.kind(), c.manual) << c.what;
        EXPECT_EQ(manual.text(), c.manualText) << c.what;
        if (c.manual == Kind::available) {
            EXPECT_EQ(manual.checker->state().manifest, newer());
        }

        // Silent, over the failure of an earlier manual check.
        Rig silent;
        // A manual check that got a 500 leaves a failure on show first. Against it a silent check
        // that published anything would be seen, which an idle start could hide.
        silent.checker->check(false);
        silent.answer(0, replyWith(500, ""));
        silent.checker->check(true);
        EXPECT_EQ(silent.kind(), Kind::failed) << c.what << ": a silent check never shows checking";
        // Index 1 is the silent check's request; index 0 was the manual one.
        silent.answer(1, c.reply);
        EXPECT_EQ(silent.kind(), c.silentShowsIt ? Kind::available : Kind::failed) << c.what;
    }
}

TEST(UpdateChecker, WithoutAnAcceptableFeedAddressManualChecksFailAndSilentOnesDoNothing) {
    // Gives the default settings with one change applied, so each case below has a single thing
    // wrong.
    auto without = [](auto change) {
        auto s = Rig::defaultSettings();
        change(s);
        return s;
    };
    // A missing host or key, a key that isn't accepted, plain http, a user name in the address,
    // and a subdomain, which doesn't count as the host itself.
    const updates::UpdateSettings settings[] = {
        without([](auto& s) { s.host.clear(); }),
        without([](auto& s) { s.releaseKey.clear(); }),
        without([](auto& s) { s.releaseKey = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ=="; }),
        without([](auto& s) { s.feedAddress = "http://updates.brisklet.test/releases/latest.json"; }),
        without([](auto& s) { s.feedAddress = "https://me@updates.brisklet.test/releases/latest.json"; }),
        without([](auto& s) { s.feedAddress = "https://cdn.updates.brisklet.test/releases/latest.json"; }),
    };
    for (const auto& s : settings) {
        Rig rig(s);
        // The silent check goes first, while the state is still idle, to show that it publishes
        // nothing. The manual one then reports the failure on the same rig.
        rig.checker->check(true);
        EXPECT_EQ(rig.kind(), Kind::idle);
        rig.checker->check(false);
        EXPECT_EQ(rig.kind(), Kind::failed);
        EXPECT_EQ(rig.text(), "Invalid update feed URL.");
        EXPECT_TRUE(rig.http.sent.empty());
    }
}

TEST(UpdateChecker, OnlyTheNewestCheckPublishesAndACancelledOneNothing) {
    Rig rig;
    rig.checker->check(false);
    // The state returns to idle at once, but the request's callback stays with the fake and is
    // called below as a late reply.
    rig.checker->cancelCheckIfNeeded();
    EXPECT_EQ(rig.kind(), Kind::idle);
    rig.answer(0, replyWith(200, newer().encode()));
    EXPECT_EQ(rig.kind(), Kind::idle) << "a reply after the cancel";

    rig.checker->check(false);
    rig.checker->check(false);
    // Requests 1 and 2 are answered newest first. The late reply to request 1 offers a newer
    // release, so the state would turn to available if it were published.
    rig.answer(2, replyWith(404, ""));
    rig.answer(1, replyWith(200, newer().encode()));
    EXPECT_EQ(rig.kind(), Kind::failed) << "the first check's late reply";

    const auto& request = rig.http.sent[2].request;
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeoutSeconds, 10);
    // 1 MiB, or 1,048,576 bytes.
    EXPECT_EQ(request.maxBody, 1u << 20);
    EXPECT_EQ(request.headers, std::vector<std::string>{"User-Agent: Brisklet/1.4.0"});

    // Destroys the checker while the rig's scheduler lives on, so both the callback and any work
    // it posts run without a checker.
    rig.checker.reset();
    rig.http.sent[2].done(replyWith(200, newer().encode()));
    rig.scheduler.runPending();  // a reply after the checker is gone touches nothing
}

TEST(UpdateChecker, AnInstallRefusesBadManifestsAndIgnoresProgressAfterItFailed) {
    Rig rig;
    struct Refusal {
        std::function<void(ReleaseManifest&)> spoil;
        const char* message;
    };
    // All three changes break the signature too, so the messages also fix the order of the checks:
    // download address, then checksum, then signature.
    const Refusal refusals[] = {
        {[](auto& m) { m.downloadURL = "http://updates.brisklet.test/b.tar.gz"; },
         "Untrusted download host in release manifest. Update aborted."},
        {[](auto& m) { m.sha256 = "abc"; },
         "Release manifest is missing a valid 64-character SHA-256 checksum. Update aborted."},
        {[](auto& m) { m.build = 8; }, "Release manifest signature verification failed. Update aborted."},
    };
    for (const auto& r : refusals) {
        ReleaseManifest m = newer();
        r.spoil(m);
        rig.checker->installAndRelaunch(m);
        EXPECT_EQ(rig.kind(), Kind::failed);
        EXPECT_EQ(rig.text(), r.message);
    }
    // A refused manifest must not reach the installer, whatever the state shows.
    EXPECT_TRUE(rig.installer.started.empty());

    rig.checker->installAndRelaunch(newer());
    ASSERT_EQ(rig.installer.started.size(), 1u);
    EXPECT_EQ(rig.installer.started[0].url, newer().downloadURL);
    EXPECT_EQ(rig.text(), "Downloading Brisklet 1.5.0…");
    // A check, a cancel and a second install while one is running: the first and last must start
    // nothing, and the cancel must leave the install alone.
    rig.checker->check(false);
    rig.checker->cancelCheckIfNeeded();
    rig.checker->installAndRelaunch(newer());
    EXPECT_TRUE(rig.http.sent.empty()) << "nothing starts while installing";
    EXPECT_EQ(rig.installer.started.size(), 1u);

    rig.installer.progress("Verifying SHA-256 checksum…");
    rig.scheduler.runPending();
    EXPECT_EQ(rig.text(), "Verifying SHA-256 checksum…");
    // The job fails, and a progress line sent just before reaches the main thread after.
    rig.installer.progress("Unpacking and verifying the release…");
    // Three calls are queued before the scheduler runs: a line, the failure and one more line. The
    // failure's text remaining at the end shows that the last line was dropped.
    rig.installer.done("Checksum mismatch. Update aborted for safety.");
    rig.installer.progress("Installing and relaunching…");
    rig.scheduler.runPending();
    EXPECT_EQ(rig.kind(), Kind::failed);
    EXPECT_EQ(rig.text(), "Checksum mismatch. Update aborted for safety.");
    rig.checker->check(false);
    EXPECT_EQ(rig.kind(), Kind::checking) << "actions work again";

    rig.checker->installAndRelaunch(newer());
    // An empty message means success. The checker then calls the quit callback, which counts the
    // call and returns true.
    rig.installer.done("");
    rig.scheduler.runPending();
    EXPECT_EQ(rig.quits, 1) << "a release in place ends the program";

    // The install succeeds again, but the callback now returns false, and the checker has to leave
    // the installing state by itself.
    rig.handOverStarts = false;
    rig.checker->installAndRelaunch(newer());
    rig.installer.done("");
    rig.scheduler.runPending();
    EXPECT_EQ(rig.kind(), Kind::failed) << "not left installing when the hand-over cannot start";
}

TEST(UpdateChecker, ChecksTheFeedOfALocalHttpsServer) {
    HttpsServer server;
    ASSERT_FALSE(server.base.empty());
    auto settings = Rig::defaultSettings();
    // The feed's address must be on the configured host, so both name the local server.
    settings.host = "127.0.0.1";
    settings.feedAddress = server.base + "/releases/latest.json";
    ReleaseManifest m = release("2.0.0", std::nullopt, server.base + "/releases/b-2.0.0.tar.gz");
    server.serve("releases/latest.json", m.encode());
    // Trailing spaces keep the JSON valid, so the size alone spoils this feed: 2 << 20 is
    // 2,097,152 bytes of padding against a limit of 1,048,576.
    server.serve("big/latest.json", m.encode() + std::string(2 << 20, ' '));

    base::ManualScheduler scheduler;
    base::Defaults defaults;
    // Given the server's certificate, which is what lets the connection be accepted here.
    updates::CurlHttpExchange http(server.cert);
    auto wait = [&](UpdateChecker& c) {
        // Ends as soon as the state leaves checking, or after 2000 rounds of 5 ms, about 10 s, so
        // a lost reply fails the test instead of hanging it.
        for (int i = 0; i < 2000 && c.state().kind == Kind::checking; ++i) {
            scheduler.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reply comes from another process
        }
    };
    UpdateChecker checker({scheduler, defaults, http, settings, nullptr, {}});
    checker.check(false);
    wait(checker);
    EXPECT_EQ(checker.state().kind, Kind::available) << checker.state().text;
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto first = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(first["headers"]["User-Agent"], "Brisklet/1.4.0");
    // The checker's own header list holds just the User-Agent, as an earlier test shows, so this
    // header is added by the libcurl exchange.
    EXPECT_EQ(first["headers"]["Cache-Control"], "no-cache");

    settings.feedAddress = server.base + "/big/latest.json";
    UpdateChecker big({scheduler, defaults, http, settings, nullptr, {}});
    big.check(false);
    wait(big);
    EXPECT_EQ(big.state().text, "Could not reach 127.0.0.1. Check your connection or try again later.")
        << "more than 1 MiB is not a manifest";

    // Without the test's certificate the server is not trusted.
    updates::CurlHttpExchange untrusting;
    // Back to the feed that worked above, so the missing certificate is the one difference left.
    settings.feedAddress = server.base + "/releases/latest.json";
    UpdateChecker strict({scheduler, defaults, untrusting, settings, nullptr, {}});
    strict.check(false);
    wait(strict);
    EXPECT_EQ(strict.state().kind, Kind::failed);
}
