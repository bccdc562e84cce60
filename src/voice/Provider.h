#pragma once
// The cloud provider: an OpenAI-compatible service (a multipart upload to
// "audio/transcriptions", a JSON request to "chat/completions") or Deepgram (a WAV to
// "listen"). Nothing is sent unless the matching switch is on, only to an address that
// passes the address rule, and no redirect is followed. The calls block: run them on a queue.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace voice {

inline constexpr const char* kOpenAiBase = "https://api.openai.com/v1";
inline constexpr const char* kDeepgramBase = "https://api.deepgram.com/v1";
inline constexpr const char* kProviderDefaultsKey = "voiceProvider";

struct ProviderFailure {
    enum class Kind {
        http,             // a status outside 200 to 299 (a refused redirect included)
        provider,         // audio not allowed, or a Deepgram reply without a transcript
        invalidURL,       // the address rule refused the base
        invalidResponse,  // not a JSON object, the expected field missing, or over the size cap
        transport,        // no connection, TLS refused, or no byte for the idle time
    };
    ProviderFailure(Kind kind = Kind::provider, long status = 0, std::string detail = {}, bool timedOut = false)
        : kind(kind), status(status), detail(std::move(detail)), timedOut(timedOut) {}
    Kind kind;
    long status;         // http
    std::string detail;  // http: the body's error text; transport: libcurl's description
    bool timedOut;
    bool operator==(const ProviderFailure&) const = default;
    std::string userMessage() const;
};

// A text, or the failure that kept it from coming.
struct ProviderResult {
    std::string text;
    std::optional<ProviderFailure> failure;
    bool ok() const { return !failure; }
};

// How the requests travel (tests shorten the idle time and trust their own certificate).
struct ProviderTransport {
    long idleSeconds = 60;
    std::string caFile;
};

struct Provider {
    std::string base = kOpenAiBase;
    std::string key;  // only ever in the secret store
    std::string speech = "whisper-1";
    std::string chat = "gpt-4o-mini";
    std::string prompt;
    bool sendAudio = false;
    bool sendText = false;
    bool deepgram = false;
    bool operator==(const Provider&) const = default;

    static Provider deepgramPreset();

    // The saved form: the seven fields without the key.
    nlohmann::json savedConfig() const;
    // All seven members with their types, or the default provider as a whole.
    static Provider fromSavedConfig(const nlohmann::json& json, std::string key = {});
    bool sameSavedConfig(const Provider& other) const;

    // The base when it passes the address rule: https, or http to this machine only; a
    // host, no user, password or fragment; a query only on https, of named valued items.
    std::optional<std::string> safeURL() const;
    // The request address of `endpoint` under the base, `query` added after the base's own.
    std::optional<std::string> endpointURL(std::string_view endpoint,
                                           const std::vector<std::pair<std::string, std::string>>& query = {}) const;

    // 16 kHz mono samples in, the transcript exactly as the service gives it out.
    ProviderResult transcribe(std::span<const float> samples, const ProviderTransport& transport = {}) const;
    // The text edited by `instructions`; unchanged (and nothing sent) when text may not be
    // sent or there is nothing to do.
    ProviderResult revise(const std::string& text, const std::string& instructions, bool plainTextHint,
                          const ProviderTransport& transport = {}) const;
    // One POST; the reply's top-level JSON object as text.
    ProviderResult call(std::string_view endpoint, const std::string& contentType, std::string body,
                        const std::vector<std::pair<std::string, std::string>>& query,
                        const ProviderTransport& transport) const;

    // The multipart body of an upload (exposed for its byte-exact test).
    std::string multipartBody(const std::string& boundary, std::span<const std::uint8_t> wav) const;
    // The "keyterm" items: the prompt's non-empty lines, at most 40.
    std::vector<std::string> keyTerms() const;
};

// The error text a failed reply's body carries: one line, trimmed, at most 90 characters.
std::string providerErrorDetail(std::string_view body);
// The transcript of a Deepgram reply (a JSON object's text), or the provider failure.
ProviderResult deepgramTranscript(std::string_view replyObject);

}  // namespace voice
