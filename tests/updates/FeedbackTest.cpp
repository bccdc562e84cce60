// The feedback form: the document of eight trimmed members and its headers as a local
// HTTPS server receives them, and what each reply shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "UpdatesFixture.h"
#include "base/ManualScheduler.h"
#include "updates/FeedbackForm.h"
#include "updates/HttpExchange.h"

using namespace updates_test;
using updates::FeedbackForm;
using updates::HttpReply;

namespace {
// Drives FeedbackForm through two transports. The first test sends over CurlHttpExchange to a
// local HTTPS server and runs the scheduler until the reply is in; the second uses QueuedHttp,
// which holds each request and its callback until the test answers, so every kind of reply can be
// played without a network. In both, submit starts the send, the reply arrives later, and the
// form's state is read after runPending.
struct QueuedHttp final : updates::HttpExchange {
    std::vector<std::function<void(HttpReply)>> pending;
    std::vector<updates::HttpRequest> requests;
    // Never calls done itself, so the form stays in its sending state until the test does. Both
    // vectors grow together: pending[i] answers requests[i].
    void send(updates::HttpRequest r, std::function<void(HttpReply)> done) override {
        requests.push_back(std::move(r));
        pending.push_back(std::move(done));
    }
};

// The support address turns up in the error texts, the version in the User-Agent, and version with
// build as "1.4.0 (42)" in the document. An empty host is the case where no request can be
// prepared.
updates::UpdateSettings feedbackSettings(const std::string& host) {
    updates::UpdateSettings s;
    s.host = host;
    s.supportAddress = "help@brisklet.test";
    s.version = "1.4.0";
    s.build = 42;
    return s;
}
}  // namespace

TEST(Feedback, SendsEightTrimmedMembersAndShowsTheReference) {
    HttpsServer server;
    ASSERT_FALSE(server.base.empty());
    server.serve("api/feedback", R"({"ref": "FB-1234"})");
    base::ManualScheduler scheduler;
    updates::CurlHttpExchange http(server.cert);
    // The last argument gives the endpoint in full; the second test passes nullopt there and
    // relies on the host.
    FeedbackForm form({scheduler, http, feedbackSettings("127.0.0.1"),
                       [] { return std::string("Brisklet Diagnostics (redacted)"); },
                       "Debian GNU/Linux 12 (bookworm) 6.1.0 (x86_64)", server.base + "/api/feedback"});
    form.kind = updates::FeedbackKind::bug;
    // Spaces, tabs and newlines surround the three texts to check trimming at both ends; the blank
    // line inside the message must survive it.
    form.email = "  me@example.test\n";
    form.subject = "\tCrash ";
    form.message = "  It crashed.\n\nTwice.  \n";
    form.submit();
    EXPECT_TRUE(form.sending());
    // A bounded wait: 2000 rounds of 5 ms give up after about 10 s, and the checks below then fail
    // instead of the test hanging.
    for (int i = 0; i < 2000 && form.sending(); ++i) {
        scheduler.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the reply comes from another process
    }
    EXPECT_EQ(form.errorText(), "");
    EXPECT_EQ(form.submittedRef(), "FB-1234");
    EXPECT_EQ(form.message, "");
    EXPECT_EQ(form.subject, "");
    // Trimming applies to what is sent, not to the field, so the address keeps its spaces and
    // newline.
    EXPECT_EQ(form.email, "  me@example.test\n") << "kept for the next one";
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The server records each request as JSON text with the body as a string inside it, hence the
    // second parse for the body below.
    auto seen = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(seen["method"], "POST");
    EXPECT_EQ(seen["path"], "/api/feedback");
    EXPECT_EQ(seen["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(seen["headers"]["User-Agent"], "Brisklet/1.4.0");
    // Comparing parsed objects ignores member order and spacing, but a missing or extra member
    // fails.
    EXPECT_EQ(nlohmann::json::parse(seen["body"].get<std::string>()),
              (nlohmann::json{{"kind", "bug"},
                              {"email", "me@example.test"},
                              {"subject", "Crash"},
                              {"message", "It crashed.\n\nTwice."},
                              {"diagnostics", "Brisklet Diagnostics (redacted)"},
                              {"appVersion", "1.4.0 (42)"},
                              {"macosVersion", "Debian GNU/Linux 12 (bookworm) 6.1.0 (x86_64)"},
                              {"source", "app"}}));
}

TEST(Feedback, EachReplyShowsItsTextAndABlankMessageSendsNothing) {
    struct Case {
        HttpReply reply;
        std::string error;
        std::optional<std::string> ref;
    };
    // The status decides before the body does: a 500 fails even with a ref in it. A success whose
    // ref is absent, or is the number 7 and not a string, shows "received". No reply at all gets
    // the network text.
    const Case cases[] = {
        {{true, 201, "", false, ""}, "", "received"},
        {{true, 200, R"({"ref": 7})", false, ""}, "", "received"},
        {{true, 404, "", false, ""}, "Could not send right now. Please try again or email help@brisklet.test.", std::nullopt},
        {{true, 500, R"({"ref": "x"})", false, ""}, "Could not send right now. Please try again or email help@brisklet.test.",
         std::nullopt},
        {{false, 0, "", false, "timed out"}, "Network unavailable. Email help@brisklet.test or try again later.", std::nullopt},
    };
    for (const auto& c : cases) {
        base::ManualScheduler scheduler;
        QueuedHttp http;
        FeedbackForm form({scheduler, http, feedbackSettings("brisklet.test"), {}, "Linux", std::nullopt});
        // Trims to nothing, so canSubmit is false, and submit must refuse by itself too, without
        // relying on the caller to ask first.
        form.message = " \n ";
        EXPECT_FALSE(form.canSubmit());
        form.submit();
        EXPECT_TRUE(http.requests.empty());
        form.includeDiagnostics = false;
        form.message = "Please add a thing";
        form.submit();
        EXPECT_FALSE(form.canSubmit()) << "no second send while one runs";
        ASSERT_EQ(http.requests.size(), 1u);
        EXPECT_EQ(http.requests[0].timeoutSeconds, 12);
        // Without diagnostics the member is still sent, as an empty string, so the document keeps
        // its eight members.
        EXPECT_EQ(nlohmann::json::parse(http.requests[0].body)["diagnostics"], "");
        http.pending[0](c.reply);
        scheduler.runPending();
        EXPECT_FALSE(form.sending());
        EXPECT_EQ(form.errorText(), c.error);
        EXPECT_EQ(form.submittedRef(), c.ref);
        // The message is cleared only on success; after a failure it stays so that the user can
        // send it again.
        EXPECT_EQ(form.message, c.ref ? "" : "Please add a thing");
    }
    base::ManualScheduler scheduler;
    QueuedHttp http;
    FeedbackForm hostless({scheduler, http, feedbackSettings(""), {}, "Linux", std::nullopt});
    hostless.message = "hi";
    // Fails at once: the error is there with no reply played and no runPending.
    hostless.submit();
    EXPECT_EQ(hostless.errorText(), "Could not prepare request. Email help@brisklet.test instead.");
    EXPECT_FALSE(hostless.supportPage());
}
