#pragma once
// A link from another application ("brisklet://awake/start?minutes=30"): a strict grammar
// decides what a link text may hold, and the route a runtime added for its host and path
// decides what its query may ask for. Links that open a window or start, stop or toggle Keep
// Awake act at once; links that would change dictation or add a replacement rule only become
// a pending request the user answers in the link review.
#include <optional>
#include <string>
#include <string_view>

#include "settings/LinkRoutes.h"

namespace app {

struct ToolLink {
    std::string route;           // the route's path: "awake/start", "layouts", "replace"
    settings::ActionArgs args;   // what the route made of the query

    friend bool operator==(const ToolLink&, const ToolLink&) = default;

    // The request a link text stands for, or none when it breaks any rule or no route
    // answers it. A host with routes below it takes its path with any slashes around it; a
    // host without takes no path.
    static std::optional<ToolLink> parse(std::string_view url, const settings::LinkRoutes& routes);

    // True when any Unicode scalar of the UTF-8 text is a control character or one of the
    // invisible or direction-changing marks that could disguise a request.
    static bool containsDisallowedCharacters(std::string_view text);

    // The replacement list (one "from => to" rule a line) with the rule added once: existing
    // lines lose surrounding spaces and tabs and empty lines; the result has no trailing break.
    static std::string appendingReplacement(const std::string& from, const std::string& to, const std::string& list);
};

// The query rules of the dictation requests the link review answers: "start", "stop" and
// "toggle" take an optional "mode_id" (checked as received, kept trimmed), "switch" a
// required one (trimmed, then checked); "replace" both sides of a plain rule.
std::optional<settings::ActionArgs> recordingRequest(std::string_view action, const settings::ActionArgs& query);
std::optional<settings::ActionArgs> replacementRequest(const settings::ActionArgs& query);

// Whether a text starts with one of the three schemes and a colon (letter case aside).
bool hasLinkScheme(std::string_view text);

}  // namespace app
