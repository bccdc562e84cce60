#pragma once
// The client of a tool server speaking the Model Context Protocol over HTTP: JSON-RPC
// requests POSTed to one endpoint, replies as one JSON document or as an event stream. It
// sends only "initialize", "notifications/initialized", "tools/list" and "tools/call", and
// follows no redirect. A plain value: the owner copies it into a queue's job and stores the
// changed copy back. The calls block.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voice {

inline constexpr const char* kToolProtocolVersion = "2025-11-25";
inline constexpr long kToolServerIdleSeconds = 30;

enum class ToolFailure {
    unavailable,  // no usable HTTP reply: a status outside 200 to 299, or a body over 4 MiB
    invalid,      // a reply or text without the JSON shape asked for
    transport,    // no connection, time-out, TLS refused
    notJson,      // argument text that does not parse
    refusedAddress,  // the address rule refused the endpoint: nothing was sent
};

struct ActionTool {
    std::string id;      // the tool's name
    std::string schema;  // its input schema, printed
    bool operator==(const ActionTool&) const = default;
};

struct ToolServer {
    std::string url;
    std::string credential;  // bearer token; empty: no Authorization header
    std::optional<std::string> session;
    std::string negotiatedVersion = kToolProtocolVersion;
    std::int64_t nextID = 1;
    // Tests only: trust this certificate authority as well.
    std::string caFile;
    long idleSeconds = kToolServerIdleSeconds;

    struct Connected {
        std::optional<ToolFailure> failure;
        std::vector<ActionTool> tools;
    };
    struct Called {
        std::optional<ToolFailure> failure;
        std::string text;  // the whole result, printed
    };

    // Opens the session and lists the tools (first page only).
    Connected connect();
    // Calls a tool with argument text (a JSON object, possibly in a Markdown code fence).
    Called call(const std::string& name, const std::string& argumentText);

    static std::string stripMarkdownCodeFence(std::string_view text);
    // The argument object's compact JSON, or the failure.
    static Called arguments(std::string_view text);
    // Indented JSON with sorted keys.
    static std::string display(const nlohmann::json& value);
    static std::vector<std::string> extractSSEPayloads(std::string_view body);
    // The "result" object (as compact JSON) of the reply to `id`, whole body or stream event.
    static std::optional<std::string> decode(std::string_view body, std::int64_t id);
};

}  // namespace voice
