/*
 * Talks JSON-RPC over HTTP POST to a tool server: connect shakes hands and lists the tools, call
 * runs one of them. Both check the address first and go through sendMessage, which builds the
 * request, sorts failures into kinds and lets decode pick the matching answer out of plain JSON or
 * an event stream. The session, the negotiated version and the id counter live on the ToolServer
 * between requests, so call relies on what an earlier connect stored.
 */
#include "voice/ToolServer.h"

#include <nlohmann/json.hpp>

#include <set>

#include "base/JsonReading.h"
#include "clipboard/Text.h"
#include "speech/HttpExchange.h"
#include "voice/Provider.h"

namespace voice {

namespace {
using Json = nlohmann::json;

// With no failure, result holds the reply's object; for a notification it stays an empty object.
struct Sent {
    std::optional<ToolFailure> failure;
    Json result = Json::object();
};

// The server may answer with another version than the one offered; one outside this list ends
// connect as invalid.
bool acceptedVersion(const std::string& v) { return v == "2025-11-25" || v == "2025-06-18" || v == "2025-03-26"; }

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isSpaceChar(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || isLineBreak(c); }
// Letters and numbers of any script (every byte of a non-ASCII character counts), "_", "-".
bool isTagChar(char c) {
    // Where char is signed, bytes from 0x80 up would be negative without the cast and fail the
    // first test.
    auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' ||
           c == '-';
}
// An empty text passes, so a caller that needs a real tag checks the length itself.
bool allTag(std::string_view s) {
    for (char c : s)
        if (!isTagChar(c)) return false;
    return true;
}
std::string_view trimSpaces(std::string_view s, bool lineBreaksToo) {
    auto blank = [&](char c) { return lineBreaksToo ? isSpaceChar(c) : (isSpaceChar(c) && !isLineBreak(c)); };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

Sent sendMessage(ToolServer& server, const std::string& method, std::optional<std::int64_t> id, Json params) {
    Json body{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    if (id) body["id"] = *id;
    speech::HttpRequest request;
    request.url = server.url;
    // By default dump throws on invalid UTF-8; here the bad bytes are replaced and the request
    // still goes out.
    request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    request.idleSeconds = server.idleSeconds;
    request.caFile = server.caFile;
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json, text/event-stream"},
                       {"MCP-Protocol-Version", server.negotiatedVersion}};
    if (server.session) request.headers.emplace_back("Mcp-Session-Id", *server.session);
    if (!server.credential.empty()) request.headers.emplace_back("Authorization", "Bearer " + server.credential);
    auto reply = speech::httpPost(request);
    // No usable exchange counts as transport; a reply over the size cap or outside 200 to 299
    // counts as unavailable.
    if (reply.failure == speech::HttpFailure::transport || reply.failure == speech::HttpFailure::timedOut)
        return {ToolFailure::transport};
    if (reply.failure == speech::HttpFailure::tooLarge || reply.status < 200 || reply.status > 299)
        return {ToolFailure::unavailable};
    if (method == "initialize") server.session = reply.header("Mcp-Session-Id");
    // Without an id this is a notification: a 2xx status is success and the body is not read.
    if (!id) return {};
    auto result = ToolServer::decode(reply.body, *id);
    if (!result) return {ToolFailure::invalid};
    auto object = base::parseJson(*result);
    if (!object) return {ToolFailure::invalid};
    return {std::nullopt, std::move(*object)};
}

// Borrows the provider's address rule by filling in only the base, so both kinds of service obey
// the same limits.
bool addressAllowed(const std::string& url) {
    Provider rule;
    rule.base = url;
    return rule.safeURL().has_value();
}
}  // namespace

ToolServer::Connected ToolServer::connect() {
    if (!addressAllowed(url)) return {ToolFailure::refusedAddress, {}};
    Json params{{"protocolVersion", kToolProtocolVersion},
                {"capabilities", Json::object()},
                {"clientInfo", {{"name", "Brisklet"}, {"version", "1"}}}};
    auto init = sendMessage(*this, "initialize", nextID++, std::move(params));
    if (init.failure) return {init.failure, {}};
    auto version = init.result.find("protocolVersion");
    if (version == init.result.end() || !version->is_string() || !acceptedVersion(version->get<std::string>()))
        return {ToolFailure::invalid, {}};
    // Stored before the notification goes out, because sendMessage puts it in the headers of the
    // messages that follow.
    negotiatedVersion = version->get<std::string>();
    if (auto sent = sendMessage(*this, "notifications/initialized", std::nullopt, Json::object()); sent.failure)
        return {sent.failure, {}};
    auto listed = sendMessage(*this, "tools/list", nextID++, Json::object());
    if (listed.failure) return {listed.failure, {}};
    auto tools = listed.result.find("tools");
    if (tools == listed.result.end() || !tools->is_array()) return {ToolFailure::invalid, {}};
    // An entry that is not an object voids the whole list, while the loop below merely skips one
    // without a string name or an object schema.
    for (const auto& t : *tools)
        if (!t.is_object()) return {ToolFailure::invalid, {}};
    Connected connected;
    std::set<std::string> seen;
    for (const auto& t : *tools) {
        auto name = t.find("name");
        if (name == t.end() || !name->is_string()) continue;
        // The first entry of a name decides; later ones with the same name are skipped.
        if (!seen.insert(name->get<std::string>()).second) continue;
        auto schema = t.find("inputSchema");
        if (schema == t.end() || !schema->is_object()) continue;
        connected.tools.push_back({name->get<std::string>(), display(*schema)});
    }
    return connected;
}

ToolServer::Called ToolServer::call(const std::string& name, const std::string& argumentText) {
    // Taken before the checks, so a refused call leaves a gap in the ids but no id is used twice.
    std::int64_t id = nextID++;
    if (!addressAllowed(url)) return {ToolFailure::refusedAddress, {}};
    auto args = arguments(argumentText);
    if (args.failure) return args;
    // The checked text is parsed again so that the arguments travel as a JSON object, not as a
    // quoted string.
    auto object = base::parseJson(args.text);
    if (!object) return {ToolFailure::notJson, {}};
    auto sent = sendMessage(*this, "tools/call", id, Json{{"name", name}, {"arguments", std::move(*object)}});
    if (sent.failure) return {sent.failure, {}};
    return {std::nullopt, display(sent.result)};
}

// Returns what stands between the first fence and the last one after it, dropping prose around
// them; text without a fence is only trimmed.
std::string ToolServer::stripMarkdownCodeFence(std::string_view text) {
    text = trimSpaces(text, true);
    auto open = text.find("```");
    if (open == std::string_view::npos) return std::string(text);
    std::string_view rest = text.substr(open + 3);
    bool tagLineTaken = false;
    // The rest of the opening line goes when it is blank or one tag such as json. A line like
    // {"a":1} fails allTag and is kept as content.
    if (auto br = rest.find_first_of("\n\r"); br != std::string_view::npos) {
        std::string_view first = trimSpaces(rest.substr(0, br), false);
        if (first.empty() || allTag(first)) {
            rest = rest.substr(br + 1);
            tagLineTaken = true;
        }
    }
    // Handles a tag followed by content on the same line: for json {"a":1} the first space is at
    // 4, the four letters before it pass allTag, and {"a":1} remains after the trim.
    if (!tagLineTaken) {
        std::size_t ws = std::string_view::npos;
        for (std::size_t i = 0; i < rest.size(); ++i)
            if (isSpaceChar(rest[i])) {
                ws = i;
                break;
            }
        if (ws != std::string_view::npos && ws > 0 && allTag(rest.substr(0, ws))) rest = rest.substr(ws);
    }
    // Searching from the end keeps fences inside the content; if none closes the block, everything
    // to the end is kept.
    if (auto close = rest.rfind("```"); close != std::string_view::npos) rest = rest.substr(0, close);
    return std::string(trimSpaces(rest, true));
}

ToolServer::Called ToolServer::arguments(std::string_view text) {
    auto json = base::parseJson(stripMarkdownCodeFence(text));
    // A bare value such as 5 is reported as notJson, like text that does not parse; an array is
    // valid JSON of the wrong shape and gives invalid.
    if (!json || !(json->is_object() || json->is_array())) return {ToolFailure::notJson, {}};
    if (!json->is_object()) return {ToolFailure::invalid, {}};
    return {std::nullopt, json->dump()};
}

std::string ToolServer::display(const nlohmann::json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> ToolServer::extractSSEPayloads(std::string_view body) {
    std::vector<std::string> payloads;
    // Text that validUtf8 would alter is refused as a whole rather than read in part.
    if (clipboard::text::validUtf8(body) != body || body.find("data:") == std::string_view::npos) return payloads;
    std::string text;
    text.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A CRLF pair must become one break: two would look like a blank line and end the event
        // early.
        if (body[i] == '\r') {
            text += '\n';
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            text += body[i];
        }
    }
    std::vector<std::string> pending;
    // Ends an event: its data lines are joined by newlines into one payload, and an empty result
    // is dropped.
    auto flush = [&] {
        if (pending.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < pending.size(); ++i) joined += (i ? "\n" : "") + pending[i];
        pending.clear();
        if (!joined.empty()) payloads.push_back(std::move(joined));
    };
    std::string_view rest = text;
    while (true) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.starts_with("data:")) {
            line.remove_prefix(5);
            // Only one space belongs to the field syntax; further ones are data. Lines of other
            // fields are ignored and do not end the event.
            if (line.starts_with(' ')) line.remove_prefix(1);
            pending.emplace_back(line);
        } else if (line.empty()) {
            flush();
        }
        // On the last line nl is npos, so substr has already taken all that was left.
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // The last event counts even when the stream ends without a blank line.
    flush();
    return payloads;
}

// Tries the body as one JSON message, then each event payload in order, passing over those for
// other ids. An error reply carries no result object, so it yields nothing and sendMessage reports
// invalid.
std::optional<std::string> ToolServer::decode(std::string_view body, std::int64_t id) {
    auto matches = [id](std::string_view candidate) -> std::optional<std::string> {
        // Printing the result recurses once per level: a reply nested past the reader's limit
        // is unreadable, as one that does not parse.
        auto parsed = base::parseJson(candidate);
        if (!parsed || !parsed->is_object()) return std::nullopt;
        const Json& json = *parsed;
        auto got = json.find("id");
        if (got == json.end() || !got->is_number()) return std::nullopt;
        // Compares by the number's stored type, so 7 and 7.0 both match id 7. The sign is checked
        // before the unsigned cast, which would turn -1 into the largest value.
        bool same = got->is_number_float() ? got->get<double>() == static_cast<double>(id)
                    : got->is_number_unsigned() ? (id >= 0 && got->get<std::uint64_t>() == static_cast<std::uint64_t>(id))
                                                : got->get<std::int64_t>() == id;
        if (!same) return std::nullopt;
        auto version = json.find("jsonrpc");
        if (version == json.end() || *version != "2.0") return std::nullopt;
        auto result = json.find("result");
        if (result == json.end() || !result->is_object()) return std::nullopt;
        return result->dump();
    };
    if (auto whole = matches(body)) return whole;
    for (const auto& payload : extractSSEPayloads(body))
        if (auto r = matches(payload)) return r;
    return std::nullopt;
}

}  // namespace voice
