/*
 * Sends audio or text to a speech or chat service over HTTP and turns the reply into a
 * ProviderResult with either a text or a failure. Every request goes through exchange, which takes
 * its address from endpointURL, and so from the checks in safeURL, then adds the key, posts and
 * accepts only a 2xx reply holding a JSON object. The public methods shape the request and pick
 * their text out of that object. Failures carry a kind, which userMessage later words for the
 * user. Settings are saved as JSON without the key.
 */
#include "voice/Provider.h"

#include <nlohmann/json.hpp>

#include "base/JsonReading.h"
#include "base/Log.h"
#include "clipboard/Text.h"
#include "speech/HttpExchange.h"
#include "speech/WaveData.h"
#include "voice/History.h"

namespace voice {

namespace {
using Json = nlohmann::json;
using Query = std::vector<std::pair<std::string, std::string>>;

ProviderFailure failureOf(ProviderFailure::Kind kind) { return ProviderFailure{kind}; }

ProviderResult failed(ProviderFailure::Kind kind) { return ProviderResult{{}, failureOf(kind)}; }

// Works byte by byte, so text outside ASCII becomes one escape per UTF-8 byte: "é" gives %C3%A9. A
// space gives %20, not a plus sign. The bytes must be unsigned here, or the shift below could
// produce a negative index into the digits.
std::string percentEncoded(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool loopbackHost(const std::string& host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

// Whether a query splits into items that each have a name and a value.
bool namedValuedItems(std::string_view query) {
    if (query.empty()) return false;
    while (true) {
        auto amp = query.find('&');
        // Without a further "&" the item is the whole rest of the query.
        std::string_view item = query.substr(0, amp);
        auto eq = item.find('=');
        // "a=1&b=2" passes. "a=1&" fails, because the empty item after the last "&" has no "=".
        // Only the first "=" separates, so "a=b=c" has the value "b=c".
        if (eq == std::string_view::npos || eq == 0 || eq + 1 == item.size()) return false;
        if (amp == std::string_view::npos) return true;
        query.remove_prefix(amp + 1);
    }
}

// The prompt's lines, split at every line break Unicode knows (CR LF as one).
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c == '\n' || c == '\v' || c == '\f') breakLength = 1;
        else if (c == '\r') breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (breakLength) {
            lines.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before the next line
            // is collected.
            current.clear();
            i += breakLength;
        } else {
            current += text[i++];
        }
    }
    // The last line has no break after it. A text that ends in a break therefore yields a final
    // empty line, and an empty text yields one empty line; keyTerms skips both.
    lines.push_back(std::move(current));
    return lines;
}

// One POST, the reply's top-level object.
std::optional<Json> exchange(const Provider& provider, std::string_view endpoint, const std::string& contentType,
                             std::string body, const Query& query, const ProviderTransport& transport,
                             ProviderFailure& failure) {
    // The address is checked before the request is built, so neither the key nor the body goes to
    // a refused URL. The failure argument is set on each path that returns nothing and left alone
    // on success.
    auto url = provider.endpointURL(endpoint, query);
    if (!url) {
        failure = failureOf(ProviderFailure::Kind::invalidURL);
        return std::nullopt;
    }
    speech::HttpRequest request;
    request.url = *url;
    request.body = std::move(body);
    request.idleSeconds = transport.idleSeconds;
    request.caFile = transport.caFile;
    // Without a key the header is left out altogether, as a local server may need none. The two
    // kinds of service differ in the word before the key.
    if (!provider.key.empty())
        request.headers.emplace_back("Authorization", (provider.deepgram ? "Token " : "Bearer ") + provider.key);
    request.headers.emplace_back("Content-Type", contentType);
    speech::HttpReply reply = speech::httpPost(request);
    switch (reply.failure) {
    case speech::HttpFailure::none: break;
    // An oversized reply did arrive, so it is reported as an unexpected response and not as a
    // connection problem.
    case speech::HttpFailure::tooLarge: failure = failureOf(ProviderFailure::Kind::invalidResponse); return std::nullopt;
    case speech::HttpFailure::timedOut:
    case speech::HttpFailure::transport:
        // The error text goes to the log; the user sees one of two fixed sentences, chosen by the
        // timeout flag.
        failure = ProviderFailure{ProviderFailure::Kind::transport, 0, reply.error,
                                  reply.failure == speech::HttpFailure::timedOut};
        base::logLine("provider request failed: " + reply.error);
        return std::nullopt;
    }
    // Checked before parsing, so an error page that is not JSON still reports its status;
    // providerErrorDetail then gives an empty detail.
    if (reply.status < 200 || reply.status > 299) {
        failure = ProviderFailure{ProviderFailure::Kind::http, reply.status, providerErrorDetail(reply.body)};
        return std::nullopt;
    }
    // Also a reply nested past the reader's limit: every later copy or print would recurse per level.
    auto json = base::parseJson(reply.body);
    if (!json || !json->is_object()) {
        failure = failureOf(ProviderFailure::Kind::invalidResponse);
        return std::nullopt;
    }
    return json;
}
}  // namespace

// Statuses with a sentence of their own come first, and the service's detail is not shown for
// them. Another status shows it when there is one: 500 with "overloaded" gives "Provider error
// (HTTP 500): overloaded".
std::string ProviderFailure::userMessage() const {
    switch (kind) {
    case Kind::http:
        if (status == 401 || status == 403)
            return "Provider authentication failed (HTTP " + std::to_string(status) + "). Check your API key.";
        if (status == 413) return "Audio too large for provider (HTTP 413).";
        if (status == 429) return "Provider rate limit reached (HTTP 429). Try again shortly.";
        if (!detail.empty()) return "Provider error (HTTP " + std::to_string(status) + "): " + detail;
        return "Provider error (HTTP " + std::to_string(status) + ").";
    case Kind::provider: return "Transcription failed";
    case Kind::invalidURL: return "Invalid provider URL. Use HTTPS or localhost.";
    case Kind::invalidResponse: return "Unexpected response from provider.";
    case Kind::transport:
        return timedOut ? "The provider did not answer in time." : "Could not reach the provider.";
    }
    return {};
}

Provider Provider::deepgramPreset() {
    Provider p;
    p.deepgram = true;
    p.base = kDeepgramBase;
    p.speech = "nova-3";
    return p;
}

// The key is left out on purpose of the object, so saved settings do not contain it;
// fromSavedConfig takes it as a separate argument. A field added here must be checked and read
// there too.
nlohmann::json Provider::savedConfig() const {
    return Json{{"base", base},          {"speech", speech},       {"chat", chat},        {"prompt", prompt},
                {"sendAudio", sendAudio}, {"sendText", sendText}, {"deepgram", deepgram}};
}

// All or nothing: one missing or mistyped field gives a default provider that holds just the key,
// never a mix of saved and default values.
Provider Provider::fromSavedConfig(const nlohmann::json& json, std::string key) {
    Provider p;
    p.key = key;
    if (!json.is_object()) return p;
    // The contains test must come first, because indexing a const JSON object with a missing key
    // is undefined behaviour.
    for (const char* name : {"base", "speech", "chat", "prompt"})
        if (!json.contains(name) || !json[name].is_string()) return p;
    for (const char* name : {"sendAudio", "sendText", "deepgram"})
        if (!json.contains(name) || !json[name].is_boolean()) return p;
    p.base = json["base"];
    p.speech = json["speech"];
    p.chat = json["chat"];
    p.prompt = json["prompt"];
    p.sendAudio = json["sendAudio"];
    p.sendText = json["sendText"];
    p.deepgram = json["deepgram"];
    return p;
}

// Clears the key in two copies and compares the rest, so a changed key alone does not count as a
// changed configuration.
bool Provider::sameSavedConfig(const Provider& other) const {
    Provider a = *this, b = other;
    a.key.clear();
    b.key.clear();
    return a == b;
}

std::optional<std::string> Provider::safeURL() const {
    // libcurl would take "https:///v1" as host "v1": an authority must be spelled out.
    auto authority = base.find("://");
    if (authority == std::string::npos || base.size() == authority + 3 || base[authority + 3] == '/')
        return std::nullopt;
    auto parts = speech::parseUrl(base);
    if (!parts || parts->host.empty()) return std::nullopt;
    // A user name or password in the address is refused, and so is a fragment.
    if (parts->user || parts->password || parts->fragment) return std::nullopt;
    bool https = parts->scheme == "https";
    if (!https && !(parts->scheme == "http" && loopbackHost(parts->host))) return std::nullopt;
    // A query in the base address needs https and a name and value in each item.
    if (parts->query && !(https && namedValuedItems(*parts->query))) return std::nullopt;
    return base;
}

// Joins the base path and the endpoint with exactly one slash between them: "/v1/" and "listen"
// give "/v1/listen", and so do "/v1" and "/listen". Names and values are encoded here, so callers
// pass them raw.
std::optional<std::string> Provider::endpointURL(std::string_view endpoint, const Query& query) const {
    auto safe = safeURL();
    if (!safe) return std::nullopt;
    auto parts = speech::parseUrl(*safe);
    if (!parts) return std::nullopt;
    std::string path = parts->path;
    if (path.ends_with('/')) path.pop_back();
    if (!endpoint.starts_with('/')) path += '/';
    path += endpoint;
    std::vector<std::string> items;
    for (const auto& [name, value] : query) items.push_back(percentEncoded(name) + "=" + percentEncoded(value));
    return speech::rebuildUrl(*safe, path, items);
}

std::vector<std::string> Provider::keyTerms() const {
    std::vector<std::string> terms;
    for (auto& line : splitLines(prompt)) {
        if (line.empty()) continue;
        // Empty lines were skipped above and do not use up the limit of 40. A line of spaces is
        // not empty and does count.
        if (terms.size() == 40) break;
        terms.push_back(std::move(line));
    }
    return terms;
}

// Builds the form upload: each part opens with two dashes and the boundary, and the closing line
// has two more dashes at its end. The boundary must be the one named in the Content-Type header,
// which transcribe ensures by using one string for both.
std::string Provider::multipartBody(const std::string& boundary, std::span<const std::uint8_t> wav) const {
    std::string body;
    auto field = [&](const char* name, const std::string& value) {
        // An empty model or prompt is left out instead of being sent as an empty field.
        if (value.empty()) return;
        body += "--" + boundary + "\r\n";
        body += std::string("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n";
        body += value + "\r\n";
    };
    field("model", speech);
    field("prompt", prompt);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"voice.wav\"\r\n";
    body += "Content-Type: audio/wav\r\n\r\n";
    // Appended with an explicit length, because audio data contains zero bytes that would end a C
    // string.
    body.append(reinterpret_cast<const char*>(wav.data()), wav.size());
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// Two request shapes: with the deepgram flag the WAV is the whole body and the settings travel in
// the query; otherwise everything goes into a multipart form. With audio sending switched off it
// fails before anything is encoded or sent.
ProviderResult Provider::transcribe(std::span<const float> samples, const ProviderTransport& transport) const {
    if (!sendAudio) return failed(ProviderFailure::Kind::provider);
    auto wav = speech::WaveData::pcm(samples);
    ProviderFailure failure;
    if (deepgram) {
        Query query{{"model", speech}, {"smart_format", "true"}};
        // Each term becomes its own "keyterm" item, so the name repeats in the query. The form
        // upload sends the same prompt as one field.
        for (auto& term : keyTerms()) query.emplace_back("keyterm", std::move(term));
        auto reply = exchange(*this, "listen", "audio/wav", std::string(wav.begin(), wav.end()), query, transport,
                              failure);
        if (!reply) return ProviderResult{{}, failure};
        return deepgramTranscript(reply->dump());
    }
    // A random id serves as the boundary, since the separator must not occur inside the audio.
    std::string boundary = newEntryId();
    auto reply = exchange(*this, "audio/transcriptions", "multipart/form-data; boundary=" + boundary,
                          multipartBody(boundary, wav), {}, transport, failure);
    if (!reply) return ProviderResult{{}, failure};
    auto text = reply->find("text");
    if (text == reply->end() || !text->is_string()) return failed(ProviderFailure::Kind::invalidResponse);
    // An empty text is a success here, so silence is not reported as a failure.
    return ProviderResult{text->get<std::string>(), std::nullopt};
}

ProviderResult Provider::revise(const std::string& text, const std::string& instructions, bool plainTextHint,
                                const ProviderTransport& transport) const {
    // With nothing to do, the input comes back unchanged as a success. After a failed request the
    // text is empty instead, so a caller must look at the failure before using it.
    if (!sendText || instructions.empty() || text.empty()) return ProviderResult{text, std::nullopt};
    std::string system = instructions;
    if (plainTextHint) system += "\nReturn only the edited text.";
    Json body{{"model", chat},
              {"messages", Json::array({Json{{"role", "system"}, {"content", system}},
                                        Json{{"role", "user"}, {"content", text}}})}};
    ProviderFailure failure;
    // Broken UTF-8 in the text is replaced while writing the JSON, where the default handler would
    // throw.
    auto reply = exchange(*this, "chat/completions", "application/json",
                          body.dump(-1, ' ', false, Json::error_handler_t::replace), {}, transport, failure);
    if (!reply) return ProviderResult{{}, failure};
    auto choices = reply->find("choices");
    // Each level of choices[0].message.content is checked before the next is touched, including
    // that the list is not empty. A null content counts as an unexpected response, an empty string
    // as a success.
    if (choices == reply->end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
        return failed(ProviderFailure::Kind::invalidResponse);
    auto message = (*choices)[0].find("message");
    if (message == (*choices)[0].end() || !message->is_object())
        return failed(ProviderFailure::Kind::invalidResponse);
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return failed(ProviderFailure::Kind::invalidResponse);
    return ProviderResult{content->get<std::string>(), std::nullopt};
}

// Returns the whole reply object as JSON text and leaves its reading to the caller. The sendAudio
// and sendText switches are not consulted here.
ProviderResult Provider::call(std::string_view endpoint, const std::string& contentType, std::string body,
                              const Query& query, const ProviderTransport& transport) const {
    ProviderFailure failure;
    auto reply = exchange(*this, endpoint, contentType, std::move(body), query, transport, failure);
    if (!reply) return ProviderResult{{}, failure};
    return ProviderResult{reply->dump(), std::nullopt};
}

// Looks for a message in three places in a fixed order: inside "error", then "err_msg", then the
// top-level "message". An "error" that is a plain string is passed over. Without a match the
// detail is empty and the user sees the status alone.
std::string providerErrorDetail(std::string_view body) {
    auto parsed = base::parseJson(body);
    if (!parsed || !parsed->is_object()) return {};
    const Json& json = *parsed;
    const Json* chosen = nullptr;
    if (auto error = json.find("error"); error != json.end() && error->is_object()) {
        if (auto m = error->find("message"); m != error->end() && m->is_string()) chosen = &*m;
    }
    if (!chosen)
        if (auto m = json.find("err_msg"); m != json.end() && m->is_string()) chosen = &*m;
    if (!chosen)
        if (auto m = json.find("message"); m != json.end() && m->is_string()) chosen = &*m;
    if (!chosen) return {};
    std::string text = chosen->get<std::string>();
    // Line feeds become spaces so the detail fits in one sentence: "bad", a line feed and "model"
    // give "bad model".
    for (char& c : text)
        if (c == '\n') c = ' ';
    // Trimming first keeps outer blanks from using up the 90 characters. Counting graphemes avoids
    // cutting an accented letter or emoji in half.
    return clipboard::text::prefixGraphemes(clipboard::text::trimWhitespace(text), 90);
}

ProviderResult deepgramTranscript(std::string_view replyObject) {
    auto parsed = base::parseJson(replyObject);
    // Text that does not parse becomes a null value, which fails the object test below and ends in
    // the common failure.
    const Json json = parsed ? std::move(*parsed) : Json();
    // Gives a pointer into the parsed document, valid only while that document lives, or null
    // unless the named value is an array whose first element is an object.
    auto firstObject = [](const Json& holder, const char* name) -> const Json* {
        auto it = holder.find(name);
        if (it == holder.end() || !it->is_array() || it->empty() || !(*it)[0].is_object()) return nullptr;
        return &(*it)[0];
    };
    if (json.is_object()) {
        auto results = json.find("results");
        // Follows results, channels[0], alternatives[0], transcript; further channels and
        // alternatives are ignored. An empty transcript is a success, while a missing step falls
        // through to the failure.
        if (results != json.end() && results->is_object())
            if (const Json* channel = firstObject(*results, "channels"))
                if (const Json* alternative = firstObject(*channel, "alternatives"))
                    if (auto t = alternative->find("transcript"); t != alternative->end() && t->is_string())
                        return ProviderResult{t->get<std::string>(), std::nullopt};
    }
    return failed(ProviderFailure::Kind::provider);
}

}  // namespace voice
