#pragma once
// The pending request from another application and the review block that answers it. A link
// that would change dictation or add a replacement rule never acts by itself: it waits here
// until the user carries it out or dismisses it. One request at a time; a newer one replaces
// it, and every answer clears it, so a request acts at most once. Nothing is saved.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ToolLink.h"
#include "base/Observers.h"

namespace app {

class PendingLinkRequest {
public:
    using ObserverId = std::uint64_t;

    const std::optional<ToolLink>& current() const { return current_; }
    void propose(ToolLink link);
    void clear();

    // Views redraw through these after every change.
    ObserverId observe(std::function<void()> observer);
    void unobserve(ObserverId id);

private:
    void notify();
    std::optional<ToolLink> current_;
    base::Observers<> observers_;
};

// A writing mode as the review names and changes it.
struct WritingMode {
    std::string id, name, replacements;
};

// What the review reads and does in dictation and the voice library. This base answers for a
// program that cannot dictate: there are no modes and dictation never listens; the running
// program's is ReviewDictation.
class DictationPeer {
public:
    virtual ~DictationPeer() = default;
    // Whether dictation is part of this build; without it the review says that its requests
    // change nothing.
    virtual bool inBuild() const { return false; }
    virtual std::vector<WritingMode> modes() const { return {}; }
    virtual std::string defaultModeId() const { return {}; }
    virtual void setReplacements(const std::string& modeId, const std::string& list) {}
    virtual void setDefaultMode(const std::string& modeId) {}
    virtual bool enabled() const { return false; }
    virtual bool listening() const { return false; }
    virtual bool microphoneAuthorized() const { return false; }
    virtual void finish() {}
    // A toggle-mode dictation into the clipboard, with no provider and no scripts.
    virtual void startFromReview(const WritingMode& mode) {}
};

class LinkReview {
public:
    struct Row {
        std::string text;              // a line of text, or a button's title
        bool button = false;
        bool enabled = true;
        std::function<void()> press;  // buttons only; clears the request after acting
    };

    // `dictateBound`: whether some live shortcut is bound to "dictate".
    LinkReview(PendingLinkRequest& pending, DictationPeer& dictation, std::function<bool()> dictateBound);

    static constexpr const char* kHeading = "Request from another app";
    static constexpr const char* kNotInBuild = "Dictation is not part of this build: this request changes nothing.";

    // The block's rows for the pending request, decided afresh at each call; empty when
    // nothing is pending.
    std::vector<Row> rows() const;

private:
    Row button(std::string title, bool enabled, std::function<void()> act) const;

    PendingLinkRequest& pending_;
    DictationPeer& dictation_;
    std::function<bool()> dictateBound_;
};

}  // namespace app
