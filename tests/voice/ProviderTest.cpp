// The cloud provider: its address rule, request bodies and reply readers as tables, and its
// exchanges against a loopback peer that records what arrives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "speech/HttpExchange.h"
#include "speech/WaveData.h"
#include "support/HttpPeer.h"
#include "voice/Provider.h"

namespace {

using voice::Provider;
using voice::ProviderFailure;
using Kind = voice::ProviderFailure::Kind;

Provider withBase(std::string base) {
    Provider p;
    p.base = std::move(base);
    return p;
}

TEST(ProviderAddress, OnlyHttpsOrThisMachineWithoutUserFragmentOrLooseQuery) {
    struct Case {
        const char* base;
        bool accepted;
    } cases[] = {
        {"https://api.openai.com/v1", true},
        {"http://localhost:8080/v1", true},
        {"http://127.0.0.1:11434/v1", true},
        {"http://[::1]:9000/v1", true},
        {"http://127.0.0.2/v1", false},
        {"http://192.168.1.10/v1", false},
        {"http://example.com/v1", false},
        {"https://user:secret@api.example.com/v1", false},
        {"https://user@api.example.com/v1", false},
        {"https://api.example.com/v1#part", false},
        {"https://api.example.com/v1?tier=fast", true},
        {"https://api.example.com/v1?tier", false},
        {"https://api.example.com/v1?tier=", false},
        {"https://api.example.com/v1?=fast", false},
        {"https://api.example.com/v1?", false},
        {"http://localhost/v1?tier=fast", false},
        {"ftp://api.example.com/v1", false},
        {"api.example.com/v1", false},
        {"", false},
        {"https:///v1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(withBase(c.base).safeURL().has_value(), c.accepted) << c.base;
}

TEST(ProviderAddress, EndpointsJoinTheBasePathAndKeepItsQueryFirst) {
    EXPECT_EQ(withBase("https://api.example.com/v1").endpointURL("chat/completions"),
              "https://api.example.com/v1/chat/completions");
    EXPECT_EQ(withBase("https://api.example.com/v1/").endpointURL("chat/completions"),
              "https://api.example.com/v1/chat/completions");
    EXPECT_EQ(withBase("http://[::1]:9000/v1").endpointURL("/listen"), "http://[::1]:9000/v1/listen");
    EXPECT_EQ(withBase("https://api.example.com/v1?tier=fast")
                  .endpointURL("listen", {{"model", "nova-3"}, {"keyterm", "a b&c"}}),
              "https://api.example.com/v1/listen?tier=fast&model=nova-3&keyterm=a%20b%26c");
    EXPECT_EQ(withBase("http://example.com/v1").endpointURL("listen"), std::nullopt);
}

TEST(ProviderRequests, TheMultipartBodyByteForByte) {
    Provider p;
    std::vector<std::uint8_t> wav{'R', 'I', 'F', 'F'};
    p.speech = "whisper-1";
    p.prompt = "Brisklet";
    EXPECT_EQ(p.multipartBody("B0", wav),
              "--B0\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
              "--B0\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nBrisklet\r\n"
              "--B0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\nRIFF\r\n--B0--\r\n");
    p.speech.clear();
    p.prompt.clear();
    EXPECT_EQ(p.multipartBody("B0", wav),
              "--B0\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\nRIFF\r\n--B0--\r\n");
}

TEST(ProviderRequests, KeyTermsAreTheFirstFortyNonEmptyLinesUntrimmed) {
    Provider p;
    p.prompt = "alpha\r\nbeta\n\n  \rgamma\xE2\x80\xA8" "delta\xC2\x85" "eps\vzeta\f";
    EXPECT_EQ(p.keyTerms(), (std::vector<std::string>{"alpha", "beta", "  ", "gamma", "delta", "eps", "zeta"}));
    p.prompt.clear();
    for (int i = 0; i < 45; ++i) p.prompt += "term" + std::to_string(i) + "\n\n";
    auto terms = p.keyTerms();
    ASSERT_EQ(terms.size(), 40u);
    EXPECT_EQ(terms.back(), "term39");
}

TEST(ProviderReplies, ErrorDetail) {
    std::string twoHundred(200, 'x');
    std::string emoji;
    for (int i = 0; i < 95; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up with a skin tone
    struct Case {
        std::string body, detail;
    } cases[] = {
        {R"({"error":{"message":"two\nwords "}})", "two words"},
        {R"({"error":"plain","message":"from message"})", "from message"},
        {R"({"err_msg":"first","message":"second"})", "first"},
        {R"({"message":")" + twoHundred + R"("})", std::string(90, 'x')},
        {nlohmann::json{{"message", emoji}}.dump(), emoji.substr(0, 90 * 8)},
        {"<html><body>Bad gateway</body></html>", ""},
        {R"([{"message":"in an array"}])", ""},
        {R"({"error":{"code":5}})", ""},
        {"{\"message\":\"split \xF0\x9F\"}", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(voice::providerErrorDetail(c.body), c.detail) << c.body;
}

TEST(ProviderReplies, DeepgramTranscript) {
    struct Case {
        const char* reply;
        std::optional<std::string> transcript;
    } cases[] = {
        {R"({"results":{"channels":[{"alternatives":[{"transcript":"hi there"}]}]}})", "hi there"},
        {R"({"results":{"channels":[{"alternatives":[{"transcript":""}]}]}})", ""},
        {R"({"results":{"channels":[]}})", std::nullopt},
        {R"({"results":{"channels":[{"alternatives":[{}]}]}})", std::nullopt},
        {R"({"results":[]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = voice::deepgramTranscript(c.reply);
        if (c.transcript) {
            EXPECT_EQ(r.text, *c.transcript) << c.reply;
            EXPECT_TRUE(r.ok()) << c.reply;
        } else {
            ASSERT_FALSE(r.ok()) << c.reply;
            EXPECT_EQ(r.failure->userMessage(), "Transcription failed");
        }
    }
}

TEST(ProviderReplies, Sentences) {
    struct Case {
        ProviderFailure failure;
        const char* sentence;
    } cases[] = {
        {{Kind::http, 401, "ignored"}, "Provider authentication failed (HTTP 401). Check your API key."},
        {{Kind::http, 403, ""}, "Provider authentication failed (HTTP 403). Check your API key."},
        {{Kind::http, 413, "ignored"}, "Audio too large for provider (HTTP 413)."},
        {{Kind::http, 429, "ignored"}, "Provider rate limit reached (HTTP 429). Try again shortly."},
        {{Kind::http, 500, "model overloaded"}, "Provider error (HTTP 500): model overloaded"},
        {{Kind::http, 502, ""}, "Provider error (HTTP 502)."},
        {{Kind::provider}, "Transcription failed"},
        {{Kind::invalidURL}, "Invalid provider URL. Use HTTPS or localhost."},
        {{Kind::invalidResponse}, "Unexpected response from provider."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.userMessage(), c.sentence);
}

TEST(ProviderRecords, SavedConfigNeedsAllSevenMembersAndLeavesTheKeyOut) {
    Provider p = Provider::deepgramPreset();
    p.key = "secret";
    p.prompt = "terms";
    p.sendAudio = true;
    auto saved = p.savedConfig();
    EXPECT_FALSE(saved.contains("key"));
    EXPECT_EQ(Provider::fromSavedConfig(saved, "secret"), p);
    saved["extra"] = 1;
    EXPECT_EQ(Provider::fromSavedConfig(saved, "secret"), p);
    auto missing = saved;
    missing.erase("deepgram");
    EXPECT_EQ(Provider::fromSavedConfig(missing), Provider{});
    auto mistyped = saved;
    mistyped["sendAudio"] = 1;
    EXPECT_EQ(Provider::fromSavedConfig(mistyped), Provider{});
    Provider other = p;
    other.key = "changed";
    EXPECT_TRUE(p.sameSavedConfig(other));
}

// One peer for the suite: starting Python costs seconds on a busy machine.
struct PeerFixture : ::testing::Test {
    static void SetUpTestSuite() { shared = new testing_support::HttpPeer(); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static inline testing_support::HttpPeer* shared = nullptr;

    testing_support::HttpPeer& peer = *shared;
    voice::ProviderTransport transport;
    std::vector<float> samples = std::vector<float>(160, 0.25f);

    void SetUp() override {
        ASSERT_TRUE(peer.started());
        // Nothing left over from an earlier test.
        while (peer.nextRequest(std::chrono::milliseconds(100))) {
        }
    }
    Provider provider(const std::string& mode) {
        Provider p;
        p.base = peer.base() + "/" + mode + "/v1";
        p.key = "sk-test";
        p.sendAudio = p.sendText = true;
        return p;
    }
};

TEST_F(PeerFixture, OpenAiCompatibleUploadAndEditing) {
    Provider p = provider("ok");
    p.prompt = "Brisklet";
    auto heard = p.transcribe(samples, transport);
    ASSERT_TRUE(heard.ok()) << heard.failure->userMessage();
    EXPECT_EQ(heard.text, " hello from the peer ");
    auto upload = peer.nextRequest();
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->method, "POST");
    EXPECT_EQ(upload->path, "/ok/v1/audio/transcriptions");
    EXPECT_EQ(upload->headers["authorization"], "Bearer sk-test");
    std::string type = upload->headers["content-type"];
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary="));
    std::string boundary = type.substr(type.find('=') + 1);
    EXPECT_EQ(boundary.size(), 36u);
    EXPECT_EQ(upload->body, p.multipartBody(boundary, speech::WaveData::pcm(samples)));

    auto edited = p.revise("some text", "Fix it.", true, transport);
    EXPECT_EQ(edited.text, "edited text");
    auto chat = peer.nextRequest();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->path, "/ok/v1/chat/completions");
    EXPECT_EQ(chat->headers["content-type"], "application/json");
    EXPECT_EQ(nlohmann::json::parse(chat->body),
              (nlohmann::json{{"model", "gpt-4o-mini"},
                              {"messages",
                               {{{"role", "system"}, {"content", "Fix it.\nReturn only the edited text."}},
                                {{"role", "user"}, {"content", "some text"}}}}}));
    EXPECT_EQ(chat->headers.count("cookie"), 0u);
}

TEST_F(PeerFixture, DeepgramListenWithKeyTermsAndTokenAuthorization) {
    Provider p = provider("ok");
    p.deepgram = true;
    p.speech = "nova-3";
    p.prompt = "Brisklet\n\nCorvantis";
    auto heard = p.transcribe(samples, transport);
    EXPECT_EQ(heard.text, "deep words");
    auto listen = peer.nextRequest();
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->path, "/ok/v1/listen?model=nova-3&smart_format=true&keyterm=Brisklet&keyterm=Corvantis");
    EXPECT_EQ(listen->headers["authorization"], "Token sk-test");
    EXPECT_EQ(listen->headers["content-type"], "audio/wav");
    auto wav = speech::WaveData::pcm(samples);
    EXPECT_EQ(listen->body, std::string(wav.begin(), wav.end()));
}

TEST_F(PeerFixture, NothingLeavesWithoutItsSwitchAndNoKeyMeansNoAuthorization) {
    Provider p = provider("ok");
    p.sendAudio = false;
    p.sendText = false;
    EXPECT_EQ(p.transcribe(samples, transport).failure, ProviderFailure{Kind::provider});
    EXPECT_EQ(p.revise("keep me", "Fix it.", false, transport).text, "keep me");
    p.sendText = true;
    EXPECT_EQ(p.revise("keep me", "", false, transport).text, "keep me");
    EXPECT_EQ(p.revise("", "Fix it.", false, transport).text, "");
    // Refused addresses never reach the network either.
    Provider far = p;
    far.base = "http://127.0.0.2:1/v1";
    EXPECT_EQ(far.revise("text", "Fix it.", false, transport).failure, ProviderFailure{Kind::invalidURL});
    p.key.clear();
    EXPECT_EQ(p.revise("text", "Fix it.", false, transport).text, "edited text");
    // The first request the peer saw is this last one.
    auto first = peer.nextRequest();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/ok/v1/chat/completions");
    EXPECT_EQ(first->headers.count("authorization"), 0u);
}

TEST_F(PeerFixture, FailedRepliesGiveTheirSentencesAndNoRedirectIsFollowed) {
    peer.reply("moved", 302, "text/html", "<a>elsewhere</a>", {{"Location", peer.base() + "/ok/v1/chat/completions"}});
    peer.reply("auth", 401, "application/json", R"({"error":{"message":"bad key"}})");
    peer.reply("busy", 500, "application/json", R"({"error":{"message":"model\noverloaded "}})");
    peer.reply("gateway", 502, "text/html", "<html>Bad gateway</html>");
    peer.reply("html", 200, "text/html", "<html>login</html>");
    peer.reply("array", 200, "application/json", R"([{"text":"no"}])");
    peer.reply("notext", 200, "application/json", R"({"txt":"no"})");
    peer.reply("nochoices", 200, "application/json", R"({"choices":[]})");
    struct Case {
        const char* mode;
        const char* sentence;
    } cases[] = {
        {"moved", "Provider error (HTTP 302)."},
        {"auth", "Provider authentication failed (HTTP 401). Check your API key."},
        {"busy", "Provider error (HTTP 500): model overloaded"},
        {"gateway", "Provider error (HTTP 502)."},
        {"html", "Unexpected response from provider."},
        {"array", "Unexpected response from provider."},
        {"notext", "Unexpected response from provider."},
        {"huge", "Unexpected response from provider."},
    };
    for (const auto& c : cases) {
        auto r = provider(c.mode).transcribe(samples, transport);
        ASSERT_FALSE(r.ok()) << c.mode;
        EXPECT_EQ(r.failure->userMessage(), c.sentence) << c.mode;
        auto seen = peer.nextRequest();
        ASSERT_TRUE(seen) << c.mode;
        EXPECT_TRUE(seen->path.starts_with(std::string("/") + c.mode + "/")) << seen->path;
    }
    auto r = provider("nochoices").revise("text", "Fix it.", false, transport);
    EXPECT_EQ(r.failure, ProviderFailure{Kind::invalidResponse});
    // The redirect's target was never asked for: the next request is the one above.
    auto next = peer.nextRequest();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->path, "/nochoices/v1/chat/completions");
}

TEST_F(PeerFixture, AStalledReplyTimesOut) {
    transport.idleSeconds = 1;
    auto r = provider("slow").transcribe(samples, transport);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure->kind, Kind::transport);
    EXPECT_TRUE(r.failure->timedOut);
}

TEST(ProviderOverTls, TrustsOnlyTheGivenAuthority) {
    testing_support::HttpPeer peer(true);
    ASSERT_TRUE(peer.started());
    Provider p;
    p.base = peer.base() + "/ok/v1";
    p.sendAudio = true;
    std::vector<float> samples(16, 0.0f);
    auto untrusted = p.transcribe(samples);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.failure->kind, Kind::transport);
    voice::ProviderTransport transport;
    transport.caFile = peer.caFile();
    EXPECT_EQ(p.transcribe(samples, transport).text, " hello from the peer ");
}

TEST_F(PeerFixture, ReplyHeadersInAnyCase) {
    peer.reply("session", 200, "application/json", "{}", {{"MCP-session-ID", "abc-1"}});
    speech::HttpRequest request;
    request.url = peer.base() + "/session/mcp";
    request.body = "{}";
    auto reply = speech::httpPost(request);
    EXPECT_EQ(reply.failure, speech::HttpFailure::none);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Mcp-Session-Id"), "abc-1");
    EXPECT_EQ(reply.header("mcp-session-id"), "abc-1");
}

}  // namespace
