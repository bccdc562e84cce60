// The tool-server client: event streams, reply matching and code fences as tables, and its
// exchanges against a loopback peer that records every request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "support/BlackBox.h"
#include "support/HttpPeer.h"
#include "support/McpPeer.h"
#include "voice/ToolServer.h"

namespace {

using voice::ToolFailure;
using voice::ToolServer;
using Json = nlohmann::json;

// A blank line closes an event, and the data lines of one event are joined with a newline, so JSON
// split over two lines comes back as one payload. One space after the colon is dropped and a
// second is kept. LF, CR and CRLF each end a line, and an event cut off by the end of the body
// still counts. Empty data, or bytes that are not UTF-8, yield no payload.
TEST(ToolServerText, EventStreamPayloads) {
    struct Case {
        std::string body;
        std::vector<std::string> payloads;
    } cases[] = {
        {"event: message\ndata: {\"a\":1}\n\ndata: {\"b\":2}\n\n", {"{\"a\":1}", "{\"b\":2}"}},
        {"data: {\"a\":\ndata: 1}\n\n", {"{\"a\":\n1}"}},
        {"data:  two spaces\n\n", {" two spaces"}},
        {"data:x\r\n\r\ndata: y\r\rid: 7\n: comment\ndata: z", {"x", "y", "z"}},
        {"data:\n\n", {}},
        {"no events here", {}},
        {"data: \xF0\x9F\n\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolServer::extractSSEPayloads(c.body), c.payloads) << c.body;
}

// A reply counts when its version is 2.0, its id is the number asked for and its result is an
// object; the string "3" does not match the number 3. A notification has no id, so it is passed
// over and the next payload is tried. An error reply or an HTML page gives no value.
TEST(ToolServerText, DecodeTakesTheFirstReplyToTheId) {
    struct Case {
        std::string body;
        std::optional<std::string> result;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":3,"result":{"ok":true}})", R"({"ok":true})"},
        {R"({"jsonrpc":"2.0","id":4,"result":{"ok":true}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":"3","result":{"ok":true}})", std::nullopt},
        {R"({"jsonrpc":"1.0","id":3,"result":{"ok":true}})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3,"result":[1]})", std::nullopt},
        {R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"no"}})", std::nullopt},
        {"event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
         "data: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"n\":2}}\n\n",
         R"({"n":2})"},
        {"<html>oops</html>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolServer::decode(c.body, 3), c.result) << c.body;
}

// The fence may follow a line of prose, have its language tag on the same line as the JSON, or
// lack its closing marks. Unfenced text is just trimmed.
TEST(ToolServerText, CodeFences) {
    struct Case {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
        {"Here you go:\n```json\n{\"a\":1}\n```\nEnjoy.", "{\"a\":1}"},
        {"```{\"a\":1}```", "{\"a\":1}"},
        {"```json {\"a\":1}```", "{\"a\":1}"},
        {"```json\n{\"a\":1}", "{\"a\":1}"},
        {"  {\"a\":1}  \n", "{\"a\":1}"},
        {"```\n[1]\n```", "[1]"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolServer::stripMarkdownCodeFence(c.text), c.stripped) << c.text;
    // The text is parsed and written out again, so the keys come back sorted and the spaces are
    // gone.
    EXPECT_EQ(ToolServer::arguments("```json\n{\"b\": 2, \"a\": 1}\n```").text, R"({"a":1,"b":2})");
    // A list is valid JSON but not an object, so it fails as invalid; text that does not parse
    // gets the separate notJson failure.
    EXPECT_EQ(ToolServer::arguments("[1, 2]").failure, ToolFailure::invalid);
    EXPECT_EQ(ToolServer::arguments("not json").failure, ToolFailure::notJson);
}

Json rpc(std::int64_t id, Json result) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}; }

// One peer serves the whole suite, so its replies and recorded requests outlive a single test.
// Scenarios stay apart by using different first path segments in their URLs.
struct ToolPeer : ::testing::Test {
    static void SetUpTestSuite() { shared = new testing_support::HttpPeer(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static inline testing_support::HttpPeer* shared = nullptr;
    testing_support::HttpPeer& peer = *shared;

    // Tests read requests by position, so leftovers from an earlier test must go first. The loop
    // ends once 100 ms pass without a request.
    void SetUp() override {
        ASSERT_TRUE(peer.started());
        while (peer.nextRequest(std::chrono::milliseconds(100))) {
        }
    }
    ToolServer server(const std::string& mode) {
        ToolServer s;
        s.url = peer.base() + "/" + mode + "/mcp";
        return s;
    }
    // Prepares the three replies that connect needs: initialize as id 1, the notification, which
    // has no id and gets an empty 202, and tools/list as id 2. The ids are fixed, so the client
    // must be a fresh one. A later peer.reply under the same key replaces the one set here, which
    // tests use to alter a single step.
    void serve(const std::string& mode, const std::string& version, Json tools, bool stream = false,
               std::map<std::string, std::string> headers = {{"Mcp-Session-Id", "s-1"}}) {
        peer.reply(mode + " initialize", 200, "application/json", rpc(1, {{"protocolVersion", version}}).dump(), headers);
        peer.reply(mode + " notifications/initialized", 202, "application/json", "");
        std::string list = rpc(2, {{"tools", tools}}).dump();
        if (stream) list = "event: message\r\ndata: " + list + "\r\n\r\n";
        peer.reply(mode + " tools/list", 200, stream ? "text/event-stream" : "application/json", list);
    }
};

TEST_F(ToolPeer, ConnectListsToolsAndCarriesTheSessionAndVersion) {
    Json schema{{"type", "object"}};
    // Six entries go in and two come out. The second echo is a duplicate and the nameless entry
    // cannot be called. The first bad entry has no schema, yet it still uses up the name, so the
    // later bad entry is dropped although its schema is fine.
    serve("plain", "2025-06-18",
          Json::array({Json{{"name", "echo"}, {"inputSchema", schema}}, Json{{"name", "echo"}, {"inputSchema", {}}},
                       Json{{"name", "bad"}}, Json{{"name", "bad"}, {"inputSchema", schema}},
                       Json{{"title", "nameless"}}, Json{{"name", "sleep"}, {"inputSchema", schema}}}),
          true);
    peer.reply("plain tools/call", 200, "text/event-stream",
               "data: " + rpc(3, {{"content", Json::array({{{"type", "text"}, {"text", "hi"}}})}}).dump() + "\n\n");
    auto s = server("plain");
    s.credential = "token-1";
    auto connected = s.connect();
    ASSERT_FALSE(connected.failure);
    ASSERT_EQ(connected.tools.size(), 2u);
    EXPECT_EQ(connected.tools[0].id, "echo");
    EXPECT_EQ(connected.tools[0].schema, ToolServer::display(schema));
    EXPECT_EQ(connected.tools[1].id, "sleep");
    EXPECT_EQ(s.session, "s-1");
    EXPECT_EQ(s.negotiatedVersion, "2025-06-18");
    auto called = s.call("echo", "```json\n{\"text\": \"hi\"}\n```");
    ASSERT_FALSE(called.failure);
    EXPECT_EQ(Json::parse(called.text), Json({{"content", Json::array({{{"type", "text"}, {"text", "hi"}}})}}));

    const char* methods[] = {"initialize", "notifications/initialized", "tools/list", "tools/call"};
    // Requests are read in the order they were sent. The ids run 1, none, 2, 3, since the
    // notification takes no number: index 0 expects 1, while indexes 2 and 3 expect their own
    // value.
    for (int i = 0; i < 4; ++i) {
        auto r = peer.nextRequest();
        ASSERT_TRUE(r);
        auto body = Json::parse(r->body);
        EXPECT_EQ(body["method"], methods[i]);
        EXPECT_EQ(body["jsonrpc"], "2.0");
        EXPECT_TRUE(body["params"].is_object());
        EXPECT_EQ(body.contains("id"), i != 1);
        if (i != 1) {
            EXPECT_EQ(body["id"], i == 0 ? 1 : i);
        }
        EXPECT_EQ(r->headers["accept"], "application/json, text/event-stream");
        EXPECT_EQ(r->headers["authorization"], "Bearer token-1");
        // The initialize request offers 2025-11-25. After the server answers with 2025-06-18, the
        // later requests carry that version, and the session header appears from the same point.
        EXPECT_EQ(r->headers["mcp-protocol-version"], i == 0 ? "2025-11-25" : "2025-06-18");
        EXPECT_EQ(r->headers.count("mcp-session-id"), i == 0 ? 0u : 1u);
        if (i == 3) {
            EXPECT_EQ(body["params"], (Json{{"name", "echo"}, {"arguments", {{"text", "hi"}}}}));
        }
    }
}

TEST_F(ToolPeer, FailuresSendNothingMore) {
    serve("oldversion", "2024-11-05", Json::array());
    serve("nosession", "2025-11-25", Json::array(), false, {});
    // The target would complete the handshake if the redirect were followed, so a failure here
    // shows that the 301 itself ends the attempt.
    peer.reply("moved", 301, "text/plain", "", {{"Location", peer.base() + "/nosession/mcp"}});
    serve("rpcerror", "2025-11-25", Json::array());
    peer.reply("rpcerror tools/list", 200, "application/json",
               R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Method not found"}})");
    serve("notools", "2025-11-25", Json::array({1}));

    auto old = server("oldversion").connect();
    EXPECT_EQ(old.failure, ToolFailure::invalid);
    // This takes the single request off the record. A second one from the same client would come
    // out next and break the path check for moved.
    ASSERT_TRUE(peer.nextRequest());  // "initialize" only

    EXPECT_EQ(server("moved").connect().failure, ToolFailure::unavailable);
    auto moved = peer.nextRequest();
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, "/moved/mcp");

    EXPECT_EQ(server("rpcerror").connect().failure, ToolFailure::invalid);
    EXPECT_EQ(server("notools").connect().failure, ToolFailure::invalid);

    auto plain = server("nosession");
    auto connected = plain.connect();
    ASSERT_FALSE(connected.failure);
    EXPECT_TRUE(connected.tools.empty());
    EXPECT_FALSE(plain.session);
    // Argument text that is not an object costs an id and sends nothing.
    EXPECT_EQ(plain.call("echo", "[1]").failure, ToolFailure::invalid);
    // Connecting used ids 1 and 2 and the refused call used 3, so the next is 4.
    EXPECT_EQ(plain.nextID, 4);

    // The requests seen after "moved": three of "rpcerror", three of "notools", three of "nosession".
    std::vector<std::string> paths;
    while (auto r = peer.nextRequest(std::chrono::milliseconds(200))) paths.push_back(r->path);
    // Three handshakes of three requests make nine; a request for the refused call would be a
    // tenth.
    ASSERT_EQ(paths.size(), 9u);
    EXPECT_EQ(paths.back(), "/nosession/mcp");
    for (const auto& p : paths) EXPECT_NE(p, "/moved/mcp");
}

TEST_F(ToolPeer, TheReplyCapIsFourMebibytes) {
    serve("cap", "2025-11-25", Json::array());
    std::string exact = rpc(1, {{"protocolVersion", "2025-06-18"}}).dump();
    // The limit is 4 x 1024 x 1024 bytes. JSON permits trailing spaces, so the padding reaches it
    // exactly without changing what the reply means.
    exact += std::string(4194304 - exact.size(), ' ');
    peer.reply("cap initialize", 200, "application/json", exact);
    auto s = server("cap");
    EXPECT_FALSE(s.connect().failure);
    EXPECT_EQ(s.negotiatedVersion, "2025-06-18");
    EXPECT_EQ(server("huge").connect().failure, ToolFailure::unavailable);
}

// The cases are plain HTTP to an unusual loopback address, a user name before the host, a fragment
// and a query. The failure kind differs from the unavailable one of a failed exchange, so it shows
// that the address check decided.
TEST(ToolServerAddress, RefusedBeforeAnyRequest) {
    for (const char* url : {"http://127.0.0.2:1/mcp", "https://user@example.com/mcp", "https://example.com/mcp#x",
                            "http://localhost:1/mcp?a=b"}) {
        ToolServer s;
        s.url = url;
        EXPECT_EQ(s.connect().failure, ToolFailure::refusedAddress) << url;
    }
}

}  // namespace

namespace {

// Against the official TypeScript SDK's server, in both of its reply forms: what the program
// sends is what that server expects, and what it answers is read as meant.
TEST(ToolServerSdkPeer, ConnectsListsAndCallsInBothReplyForms) {
    for (const char* mode : {"json", "stream"}) {
        SCOPED_TRACE(mode);
        testing_support::McpPeer sdk(testing_support::testsSourcePath(), mode);
        // Skipping leaves the whole test, so if the peer cannot start in json mode, stream mode is
        // not tried either.
        if (!sdk.started()) GTEST_SKIP() << sdk.why();
        ToolServer s;
        s.url = sdk.url();
        auto connected = s.connect();
        ASSERT_FALSE(connected.failure);
        std::vector<std::string> names;
        for (const auto& t : connected.tools) names.push_back(t.id);
        EXPECT_EQ(names, (std::vector<std::string>{"echo", "fail", "sleep"}));
        EXPECT_NE(connected.tools[0].schema.find("\"text\""), std::string::npos);
        EXPECT_TRUE(s.session);
        EXPECT_EQ(s.negotiatedVersion, voice::kToolProtocolVersion);

        auto echo = s.call("echo", "```json\n{\"text\": \"hi there\"}\n```");
        ASSERT_FALSE(echo.failure);
        EXPECT_EQ(Json::parse(echo.text)["content"], Json::parse(R"([{"type":"text","text":"hi there"}])"));
        // A tool's own failure is a result the user reads; a tool the server does not know is
        // a JSON-RPC error.
        auto failed = s.call("fail", "{}");
        ASSERT_FALSE(failed.failure);
        EXPECT_EQ(Json::parse(failed.text)["isError"], true);
        EXPECT_EQ(s.call("missing", "{}").failure, ToolFailure::invalid);
        // A slow tool within the idle time-out is waited for; silence well past it ends the
        // call (curl judges the speed over its last few seconds, the request's upload included).
        s.idleSeconds = 1;
        EXPECT_FALSE(s.call("sleep", R"({"ms": 300})").failure);
        if (std::string(mode) == "json") {
            EXPECT_EQ(s.call("sleep", R"({"ms": 12000})").failure, ToolFailure::transport);
        }
    }
}

}  // namespace
