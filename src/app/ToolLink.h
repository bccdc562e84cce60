#pragma once
// A link from another application ("brisklet://awake/start?minutes=30"): a strict grammar
// decides what a link may ask for. Links that open a window or start, stop or toggle Keep
// Awake act at once; links that would change dictation or add a replacement rule only become
// a pending request the user answers in the link review.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app {

struct ToolLink {
    // Keep Awake: start (no minutes: untimed), stop or toggle.
    struct AwakeAction {
        enum class Kind { start, stop, toggle };
        Kind kind = Kind::start;
        std::optional<long> minutes;
        friend bool operator==(const AwakeAction&, const AwakeAction&) = default;
    };
    // A page of the voice tools window: 0 dictation, 1 modes, 2 files, 3 history, 4 providers.
    struct Speech {
        int page = 0;
        friend bool operator==(const Speech&, const Speech&) = default;
    };
    // Start, stop, toggle or switch dictation, in a writing mode (none: the default mode).
    struct Recording {
        std::string action;
        std::optional<std::string> mode;
        friend bool operator==(const Recording&, const Recording&) = default;
    };
    // Add the rule `from => to` to the default mode's replacements.
    struct Replacement {
        std::string from, to;
        friend bool operator==(const Replacement&, const Replacement&) = default;
    };
    struct Layouts {
        friend bool operator==(const Layouts&, const Layouts&) = default;
    };
    struct Awake {
        friend bool operator==(const Awake&, const Awake&) = default;
    };
    struct Energy {
        friend bool operator==(const Energy&, const Energy&) = default;
    };

    using Request = std::variant<AwakeAction, Speech, Recording, Replacement, Layouts, Awake, Energy>;
    Request request;

    friend bool operator==(const ToolLink&, const ToolLink&) = default;

    // The request a link text stands for, or none when it breaks any rule. Pure.
    static std::optional<ToolLink> parse(std::string_view url);

    // True when any Unicode scalar of the UTF-8 text is a control character or one of the
    // invisible or direction-changing marks that could disguise a request.
    static bool containsDisallowedCharacters(std::string_view text);

    // The replacement list (one "from => to" rule a line) with the rule added once: existing
    // lines lose surrounding spaces and tabs and empty lines; the result has no trailing break.
    static std::string appendingReplacement(const std::string& from, const std::string& to, const std::string& list);

    // Whether the request waits for the user's review instead of acting.
    bool needsReview() const {
        return std::holds_alternative<Recording>(request) || std::holds_alternative<Replacement>(request);
    }
};

// Whether a text starts with one of the three schemes and a colon (letter case aside).
bool hasLinkScheme(std::string_view text);

}  // namespace app
