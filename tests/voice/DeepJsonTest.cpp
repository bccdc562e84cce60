// Every place the voice tools read JSON from outside (a provider's reply or error body, a tool
// server's reply, a drafted argument text) given a document that would otherwise be accepted,
// plus a member nested 100,000 deep: each refuses it as unreadable with its own failure, where
// printing or copying the value would have recursed once per level.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "base/SerialQueue.h"
#include "support/HttpPeer.h"
#include "support/TestDesktop.h"
#include "voice/Provider.h"
#include "voice/ToolServer.h"
#include "voice/TranscriptActions.h"

// Named: the folder's test files share one translation unit in the unity build.
namespace deep_json {

using Json = nlohmann::json;
using voice::ProviderFailure;
using voice::ToolFailure;
using voice::ToolServer;

// `{"deep":[[[...]]]}` past the closing brace of `object` (which must end with '}').
std::string withDeepMember(std::string object, int depth = 100000) {
    // Taking off the last brace reopens the object. At depth 2, {"a":1} becomes
    // {"a":1,"deep":[[]]}, while {} leaves a lone brace of size 1 and so gets no comma. A space or
    // line break after the brace would be removed in its place and spoil the text.
    object.pop_back();
    if (object.size() > 1) object += ',';
    // Joined as plain text, because building the value and dumping it would itself recurse once
    // per level.
    object += "\"deep\":" + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') + "}";
    return object;
}

// The ids passed here follow a new connection's requests: 1 for initialize, 2 for tools/list. The
// tools/call reply, written out by hand, has 3. The notification between the first two takes none.
std::string rpc(std::int64_t id, Json result) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}.dump();
}

// Turns a result into text so that one table can compare every site. The "text " prefix keeps an
// accepted reply from passing for a failure message.
std::string outcome(const voice::ProviderResult& r) {
    if (r.ok()) return "text " + r.text;
    return r.failure->userMessage();
}

// An empty optional means success here, the reverse of a result that holds its text.
std::string outcome(const std::optional<ToolFailure>& f) {
    if (!f) return "ok";
    // Without a default case the compiler can warn when ToolFailure gains a value that is not
    // named here. The return after the switch covers a value outside the enumerators.
    switch (*f) {
    case ToolFailure::unavailable: return "unavailable";
    case ToolFailure::invalid: return "invalid";
    case ToolFailure::transport: return "transport";
    case ToolFailure::notJson: return "notJson";
    case ToolFailure::refusedAddress: return "refusedAddress";
    }
    return "?";
}

// One HTTP peer serves the whole suite. Each scenario has its own mode name, which is both the
// first part of the request path and the key of the reply, so scenarios cannot receive each
// other's answers.
struct DeepJson : ::testing::Test {
    static void SetUpTestSuite() { shared = new testing_support::HttpPeer(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static inline testing_support::HttpPeer* shared = nullptr;
    // Bound anew for each test object, which gtest creates after SetUpTestSuite has made the peer
    // and destroys before TearDownTestSuite deletes it.
    testing_support::HttpPeer& peer = *shared;
    voice::ProviderTransport transport;

    // If the peer did not start, the test stops here instead of reporting a connection failure for
    // every site.
    void SetUp() override { ASSERT_TRUE(peer.started()); }
    voice::Provider provider(const std::string& mode, bool deepgram = false) {
        voice::Provider p;
        // Mode "deeptext" gives a base ending in /deeptext/v1, and the peer's reply is registered
        // under "deeptext" alone. Tool server replies add the JSON-RPC method to the key, as in
        // "deepinit initialize".
        p.base = peer.base() + "/" + mode + "/v1";
        p.key = "sk-test";
        p.sendAudio = p.sendText = true;
        p.deepgram = deepgram;
        p.speech = "nova-3";
        return p;
    }
    ToolServer server(const std::string& mode) {
        ToolServer s;
        s.url = peer.base() + "/" + mode + "/mcp";
        return s;
    }
    // Registers the replies to the three messages of connect(), in their order. The notification
    // is acknowledged with 202 and an empty body, since it has no result to return.
    void serveTools(const std::string& mode, std::string init, std::string list) {
        peer.reply(mode + " initialize", 200, "application/json", init);
        peer.reply(mode + " notifications/initialized", 202, "application/json", "");
        peer.reply(mode + " tools/list", 200, "application/json", list);
    }
};

TEST_F(DeepJson, EverySiteRefusesTheDocumentWithItsOwnFailure) {
    const std::string init = rpc(1, {{"protocolVersion", "2025-11-25"}});
    const std::string list = rpc(2, {{"tools", Json::array({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}})}});
    // Version, id and the protocolVersion member are those of the good reply above, so only the
    // depth can be the reason for refusing it.
    const std::string deepResult =
        R"({"jsonrpc":"2.0","id":1,"result":)" + withDeepMember(R"({"protocolVersion":"2025-11-25"})") + "}";
    const std::string chat = R"({"choices":[{"message":{"content":"edited"}}]})";
    const std::string deepgram = R"({"results":{"channels":[{"alternatives":[{"transcript":"heard"}]}]}})";

    peer.reply("deeptext", 200, "application/json", withDeepMember(R"({"text":"heard"})"));
    peer.reply("deepgram", 200, "application/json", withDeepMember(deepgram));
    peer.reply("deepchat", 200, "application/json", withDeepMember(chat));
    peer.reply("deeperror", 500, "application/json", withDeepMember(R"({"error":{"message":"overloaded"}})"));
    serveTools("deepinit", deepResult, list);
    // The same reply framed as a server-sent event, a data line closed by a blank line, so the
    // event stream path is tested as well as the whole body.
    serveTools("deepstream", "event: message\ndata: " + deepResult + "\n\n", list);
    // Here initialize succeeds and the second request gets the deep reply. For "deepcall" both are
    // sound, so connect() succeeds and only the call meets one.
    serveTools("deeplist", init, R"({"jsonrpc":"2.0","id":2,"result":)" + withDeepMember(R"({"tools":[]})") + "}");
    serveTools("deepcall", init, list);
    peer.reply("deepcall tools/call", 200, "application/json",
               R"({"jsonrpc":"2.0","id":3,"result":)" + withDeepMember(R"({"content":[]})") + "}");

    // The samples' content does not matter: the peer picks its reply by mode.
    auto samples = std::vector<float>(160, 0.25f);
    struct Case {
        const char* site;
        // Kept as a function so that each exchange runs inside the loop, under its own trace. The
        // lambdas capture locals by reference, which is fine as the loop ends before they do.
        std::function<std::string()> run;
        std::string failure;
    } cases[] = {
        {"ToolServer::decode, whole body", [&] { return ToolServer::decode(deepResult, 1).value_or("refused"); },
         "refused"},
        {"ToolServer::decode, event stream",
         [&] { return ToolServer::decode("data: " + deepResult + "\n\n", 1).value_or("refused"); }, "refused"},
        {"ToolServer::arguments (a draft or typed text)",
         [&] { return outcome(ToolServer::arguments("```json\n" + withDeepMember(R"({"text":"x"})") + "\n```").failure); },
         "notJson"},
        {"providerErrorDetail", [&] { return "detail '" + voice::providerErrorDetail(withDeepMember(R"({"message":"m"})")) + "'"; },
         "detail ''"},
        {"deepgramTranscript", [&] { return outcome(voice::deepgramTranscript(withDeepMember(deepgram))); },
         "Transcription failed"},
        {"exchange: transcription reply", [&] { return outcome(provider("deeptext").transcribe(samples, transport)); },
         "Unexpected response from provider."},
        {"exchange: Deepgram reply", [&] { return outcome(provider("deepgram", true).transcribe(samples, transport)); },
         "Unexpected response from provider."},
        {"exchange: chat reply",
         [&] { return outcome(provider("deepchat").revise("text", "Fix it.", false, transport)); },
         "Unexpected response from provider."},
        {"exchange: Provider::call",
         [&] { return outcome(provider("deepchat").call("chat/completions", "application/json", "{}", {}, transport)); },
         "Unexpected response from provider."},
        {"exchange: error body", [&] { return outcome(provider("deeperror").transcribe(samples, transport)); },
         "Provider error (HTTP 500)."},
        {"sendMessage: initialize", [&] { return outcome(server("deepinit").connect().failure); }, "invalid"},
        {"sendMessage: initialize as an event", [&] { return outcome(server("deepstream").connect().failure); },
         "invalid"},
        {"sendMessage: tools/list", [&] { return outcome(server("deeplist").connect().failure); }, "invalid"},
        {"ToolServer::call: the reply",
         [&] {
             // Each case connects a server of its own, since the call's reply is registered with
             // id 3, the number that follows a fresh handshake.
             auto s = server("deepcall");
             // The prefix separates a failed handshake from a failed call: "connect invalid" does
             // not match the expected "invalid".
             if (auto c = s.connect(); c.failure) return "connect " + outcome(c.failure);
             return outcome(s.call("echo", R"({"text":"x"})").failure);
         },
         "invalid"},
        {"ToolServer::call: the argument text",
         [&] {
             // This mode's reply to tools/call is deep as well and would give "invalid". The
             // expected "notJson" therefore shows that the argument text is refused before a reply
             // is read.
             auto s = server("deepcall");
             if (auto c = s.connect(); c.failure) return "connect " + outcome(c.failure);
             return outcome(s.call("echo", withDeepMember(R"({"text":"x"})")).failure);
         },
         "notJson"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        // EXPECT and not ASSERT, so one site that accepts its document does not hide the results
        // of the others.
        EXPECT_EQ(c.run(), c.failure);
    }
    // At the limit the same documents still read.
    EXPECT_EQ(ToolServer::arguments(withDeepMember(R"({"text":"x"})", 199)).failure, std::nullopt);
    // The object around the arrays is a level too, so 199 arrays make a document 200 levels deep.
    EXPECT_EQ(outcome(voice::deepgramTranscript(withDeepMember(deepgram, 199))), "text heard");
}

// The sheet's draft: the provider's reply is shallow, the argument text it holds is not.
TEST_F(DeepJson, ADeepDraftIsNotOffered) {
    // The deep JSON sits inside a string, so dump() only escapes it and the reply itself parses
    // normally. The depth shows only when the content is read as tool arguments.
    peer.reply("deepdraft", 200, "application/json",
               Json{{"choices", {{{"message", {{"content", withDeepMember(R"({"text":"drafted"})")}}}}}}}.dump());
    testing_support::TestDesktop desk;
    // With both queues in Inline mode, the test has only the desk's scheduler to run between
    // steps.
    base::SerialQueue network{"larkspin.actions", base::SerialQueue::Mode::Inline};
    base::SerialQueue secrets{"larkspin.keychain", base::SerialQueue::Mode::Inline};
    // The sheet's provider callback captures this by reference, so it is declared before the sheet
    // and outlives it.
    voice::Provider drafting = provider("deepdraft");
    serveTools("drafttools", rpc(1, {{"protocolVersion", "2025-11-25"}}),
               rpc(2, {{"tools", Json::array({{{"name", "echo"}, {"inputSchema", {{"type", "object"}}}}})}}));
    voice::Entry entry{voice::newEntryId(), 0, "Talk", {{0, 1, "words", std::nullopt}}, false};
    voice::TranscriptActions sheet(voice::TranscriptActions::Needs{desk.scheduler, network, secrets, desk.defaults,
                                                                   &desk.sim.secrets, [&] { return drafting; }, nullptr, {}},
                                   entry);
    desk.scheduler.runPending();
    sheet.endpoint = peer.base() + "/drafttools/mcp";
    sheet.listTools();
    desk.scheduler.runPending();
    // The draft is asked for only on a working connection with the tool listed; otherwise its
    // failure could have another cause than the depth.
    ASSERT_TRUE(sheet.connected());
    sheet.draft();
    desk.scheduler.runPending();
    EXPECT_EQ(sheet.message(), "Could not prepare a valid draft.");
    // The refused text must not reach the argument field either, which still holds an empty
    // object.
    EXPECT_EQ(sheet.arguments, "{}");
}

}  // namespace deep_json
