// The transcript actions sheet's state machine against a loopback tool server and the
// secret store's twin: the address rule, storing only after success, selection resets,
// drafting through the provider, review and one run per confirmation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/SerialQueue.h"
#include "support/HttpPeer.h"
#include "support/TestDesktop.h"
#include "voice/TranscriptActions.h"

namespace {

using Json = nlohmann::json;
using voice::TranscriptActions;

Json rpcReply(std::int64_t id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// One peer holds the prepared replies for the suite, while the desktop, provider and entry are new
// in each test. The queues are inline and the scheduler is run by hand, so a step has finished
// before the next assertion and the tests need no waiting.
struct ActionsFixture : ::testing::Test {
    static void SetUpTestSuite() {
        shared = new testing_support::HttpPeer();
        auto& p = *shared;
        Json schema{{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}};
        // Both modes complete the handshake and differ in the tool list: two offers echo and
        // notes, while none connects with nothing to select.
        for (std::string mode : {"two", "none"}) {
            p.reply(mode + " initialize", 200, "application/json", rpcReply(1, {{"protocolVersion", "2025-11-25"}}).dump());
            p.reply(mode + " notifications/initialized", 202, "application/json", "");
        }
        p.reply("two tools/list", 200, "application/json",
                rpcReply(2, {{"tools", Json::array({{{"name", "echo"}, {"inputSchema", schema}},
                                               {{"name", "notes"}, {"inputSchema", schema}}})}})
                    .dump());
        p.reply("none tools/list", 200, "application/json", rpcReply(2, {{"tools", Json::array()}}).dump());
        // Ids 3 and 4 answer; any other id finds no reply to it.
        p.reply("two tools/call", 200, "text/event-stream",
                "data: " + rpcReply(3, {{"content", Json::array({{{"type", "text"}, {"text", "done"}}})}}).dump() +
                    "\n\ndata: " + rpcReply(4, {{"isError", true}}).dump() + "\n\n");
        // The model's answer here is a fenced JSON object, which a draft can use. The prose reply
        // below is a plain sentence, which cannot become arguments.
        p.reply("editor", 200, "application/json",
                Json{{"choices", {{{"message", {{"content", "```json\n{\"text\":\"drafted\"}\n```"}}}}}}}.dump());
        p.reply("prose", 200, "application/json",
                Json{{"choices", {{{"message", {{"content", "I cannot."}}}}}}}.dump());
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static inline testing_support::HttpPeer* shared = nullptr;

    testing_support::HttpPeer& peer = *shared;
    testing_support::TestDesktop desk;
    base::SerialQueue network{"larkspin.actions", base::SerialQueue::Mode::Inline};
    base::SerialQueue secrets{"larkspin.keychain", base::SerialQueue::Mode::Inline};
    voice::Provider provider;
    // Speakers count from 0 here and from 1 in the transcript text: speaker 1 becomes "Speaker 2:
    // second", and a line with no speaker gets no label.
    voice::Entry entry{voice::newEntryId(), 0, "Talk", {{0, 1, "first line", std::nullopt}, {1, 2, "second", 1}}, false};

    void SetUp() override {
        ASSERT_TRUE(peer.started());
        while (peer.nextRequest(std::chrono::milliseconds(100))) {
        }
    }
    // The provider is handed over as a function that reads the fixture's field when called, so a
    // test can change it after opening. That function and the secrets pointer refer to the
    // fixture, so the sheet must not outlive it. Running the scheduler once lets the saved address
    // and token reach the fields.
    std::unique_ptr<TranscriptActions> open() {
        auto sheet = std::make_unique<TranscriptActions>(
            TranscriptActions::Needs{desk.scheduler, network, secrets, desk.defaults, &desk.sim.secrets,
                                     [this] { return provider; }, nullptr, {}},
            entry);
        desk.scheduler.runPending();
        return sheet;
    }
    void run(TranscriptActions& sheet, void (TranscriptActions::*step)()) {
        (sheet.*step)();
        desk.scheduler.runPending();
    }
    std::string url(const std::string& mode) { return peer.base() + "/" + mode + "/mcp"; }
};

TEST_F(ActionsFixture, AddressRuleFirstAndStoringOnlyAfterSuccess) {
    desk.defaults.setString(voice::kToolServerUrlKey, "https://saved.example/mcp");
    desk.sim.secrets.items[voice::kToolServerTokenAccount] = "old-token";
    auto sheet = open();
    EXPECT_EQ(sheet->endpoint, "https://saved.example/mcp");
    EXPECT_EQ(sheet->key, "old-token");
    // An empty address, plain HTTP to another machine and a leading space fail alike: the text is
    // not trimmed before the check. The attempt ends there, with nothing left pending.
    for (const char* bad : {"", "http://192.168.1.2/mcp", " http://localhost/mcp"}) {
        sheet->endpoint = bad;
        run(*sheet, &TranscriptActions::listTools);
        EXPECT_EQ(sheet->message(), "Use HTTPS or localhost.") << bad;
        EXPECT_FALSE(sheet->pending());
    }
    // A refused connection stores nothing.
    sheet->endpoint = peer.base() + "/nowhere/mcp";
    run(*sheet, &TranscriptActions::listTools);
    EXPECT_EQ(sheet->message(), "Check the server, credentials and protocol version.");
    EXPECT_FALSE(sheet->connected());
    EXPECT_EQ(desk.defaults.string(voice::kToolServerUrlKey), "https://saved.example/mcp");
    // A working one with no token stores the address and forgets the old token.
    sheet->endpoint = url("none");
    // The empty key field is what makes success delete the stored token: storing follows the
    // fields of the attempt that worked.
    sheet->key.clear();
    run(*sheet, &TranscriptActions::listTools);
    EXPECT_TRUE(sheet->connected());
    EXPECT_EQ(sheet->message(), "No tools available.");
    EXPECT_EQ(sheet->tool(), nullptr);
    EXPECT_EQ(desk.defaults.string(voice::kToolServerUrlKey), url("none"));
    EXPECT_FALSE(desk.sim.secrets.holds(voice::kToolServerTokenAccount));
    // Clearing is not offered while connected, although an address is now stored; it becomes
    // available after disconnecting.
    EXPECT_FALSE(sheet->clearSavedOffered());

    run(*sheet, &TranscriptActions::disconnect);
    EXPECT_TRUE(sheet->clearSavedOffered());
    run(*sheet, &TranscriptActions::clearSaved);
    EXPECT_EQ(sheet->endpoint, "");
    EXPECT_FALSE(desk.defaults.string(voice::kToolServerUrlKey));
}

TEST_F(ActionsFixture, SelectDraftReviewAndRunOnce) {
    auto sheet = open();
    sheet->endpoint = url("two");
    sheet->key = "tok";
    run(*sheet, &TranscriptActions::listTools);
    ASSERT_TRUE(sheet->connected());
    EXPECT_EQ(desk.sim.secrets.items[voice::kToolServerTokenAccount], "tok");
    EXPECT_EQ(sheet->selected(), "echo");

    sheet->arguments = R"({"text":"typed"})";
    // Arguments belong to the chosen tool, so switching to another one resets them to an empty
    // object.
    sheet->select("notes");
    EXPECT_EQ(sheet->arguments, "{}");
    sheet->select("echo");
    sheet->arguments = R"({"text":"typed"})";
    // Listing again after a disconnect selects the same first tool and keeps the text.
    run(*sheet, &TranscriptActions::disconnect);
    // The prepared replies answer ids 1 and 2, so listing again can succeed because the count
    // starts over after a disconnect.
    run(*sheet, &TranscriptActions::listTools);
    EXPECT_EQ(sheet->arguments, R"({"text":"typed"})");

    // Review needs a JSON object: empty text, a list and text that does not parse keep it
    // disabled.
    for (const char* text : {"", "[1]", "not json"}) {
        sheet->arguments = text;
        EXPECT_FALSE(sheet->reviewEnabled()) << text;
    }
    run(*sheet, &TranscriptActions::useTranscriptAsText);
    EXPECT_EQ(Json::parse(sheet->arguments), (Json{{"text", "first line\nSpeaker 2: second"}}));

    EXPECT_FALSE(sheet->draftOffered());
    provider.base = peer.base() + "/prose/v1";
    provider.sendText = true;
    // The draft is offered once the provider has an address and sendText is on.
    EXPECT_TRUE(sheet->draftOffered());
    run(*sheet, &TranscriptActions::draft);
    EXPECT_EQ(sheet->message(), "Could not prepare a valid draft.");
    provider.base = peer.base() + "/editor/v1";
    run(*sheet, &TranscriptActions::draft);
    EXPECT_EQ(sheet->message(), "Review the draft before running.");
    EXPECT_EQ(Json::parse(sheet->arguments), (Json{{"text", "drafted"}}));

    // A fence around an object does not block review; the request checked below carries the bare
    // object.
    sheet->arguments = "```json\n{\"text\": \"go\"}\n```";
    ASSERT_TRUE(sheet->reviewEnabled());
    run(*sheet, &TranscriptActions::review);
    EXPECT_TRUE(sheet->confirming());
    EXPECT_EQ(sheet->reviewHeadline(), "Run echo on " + url("two") + "?");
    run(*sheet, &TranscriptActions::cancelReview);
    EXPECT_FALSE(sheet->confirming());

    // Drops the handshake and draft requests recorded so far, so that the next one read is the
    // tool call.
    while (peer.nextRequest(std::chrono::milliseconds(100))) {
    }
    run(*sheet, &TranscriptActions::review);
    run(*sheet, &TranscriptActions::sendAndRunOnce);
    EXPECT_EQ(Json::parse(sheet->message()), (Json{{"content", Json::array({{{"type", "text"}, {"text", "done"}}})}}));
    auto sent = peer.nextRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(Json::parse(sent->body)["params"], (Json{{"name", "echo"}, {"arguments", {{"text", "go"}}}}));
    // The next run takes id 4: a tool that reports its own error shows that result.
    run(*sheet, &TranscriptActions::sendAndRunOnce);
    EXPECT_EQ(Json::parse(sheet->message()), (Json{{"isError", true}}));
    run(*sheet, &TranscriptActions::sendAndRunOnce);
    // This run takes id 5, and the reply body holds ids 3 and 4, so nothing matches and the sheet
    // reports the outcome as unconfirmed.
    EXPECT_EQ(sheet->message(), "No confirmed result. Check the tool before retrying.");
    // Ids 1 and 2 went to the handshake and 3, 4 and 5 to the three runs.
    EXPECT_EQ(sheet->server()->nextID, 6);
}

}  // namespace
