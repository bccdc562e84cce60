/*
 * Holds one link request and builds the rows with which the user answers it. Proposing or clearing
 * the request notifies the observers, which can then call rows() again to get the block for the
 * new state. Button rows carry closures that act on the dictation peer and then clear the request,
 * which in turn notifies the observers.
 */
#include "app/LinkReview.h"

#include <algorithm>

namespace app {

// Overwrites a request still waiting; observers run after the new one is in place, so they read it
// through current().
void PendingLinkRequest::propose(ToolLink link) {
    current_ = std::move(link);
    notify();
}

void PendingLinkRequest::clear() {
    current_.reset();
    notify();
}

PendingLinkRequest::ObserverId PendingLinkRequest::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void PendingLinkRequest::unobserve(ObserverId id) { observers_.remove(id); }

void PendingLinkRequest::notify() {
    observers_.notify();
}

namespace {
LinkReview::Row line(std::string text) {
    LinkReview::Row row;
    row.text = std::move(text);
    return row;
}
}  // namespace

LinkReview::LinkReview(PendingLinkRequest& pending, DictationPeer& dictation, std::function<bool()> dictateBound)
    : pending_(pending), dictation_(dictation), dictateBound_(std::move(dictateBound)) {}

// The closure holds a pointer to the pending request and not to this LinkReview, so a pressed row
// needs the request holder alive but not the review.
LinkReview::Row LinkReview::button(std::string title, bool enabled, std::function<void()> act) const {
    auto* pending = &pending_;
    return Row{std::move(title), true, enabled, [pending, act = std::move(act)] {
                   // Acts before clearing, so the observers that clear() notifies see the state
                   // after the action. A null `act` only clears.
                   if (act) act();
                   pending->clear();
               }};
}

// Button closures capture copies of the strings they need, because pressing one clears the request
// that `request` refers to here.
std::vector<LinkReview::Row> LinkReview::rows() const {
    const auto& request = pending_.current();
    if (!request) return {};
    std::vector<Row> out;
    auto* dictation = &dictation_;

    auto arg = [&request](const char* name) -> std::optional<std::string> {
        auto it = request->args.find(name);
        return it == request->args.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    if (request->route == "replace") {
        auto from = arg("from").value_or(""), to = arg("to").value_or("");
        out.push_back(line("Replace “" + from + "” with “" + to + "” in the default mode?"));
        out.push_back(button("Add replacement", true, [dictation, from, to] {
            // Modes and default are read again at the press, since they may have changed while the
            // row was on screen. If the default mode is gone, nothing is written.
            auto modes = dictation->modes();
            auto id = dictation->defaultModeId();
            auto mode = std::ranges::find(modes, id, &WritingMode::id);
            if (mode != modes.end())
                dictation->setReplacements(mode->id, ToolLink::appendingReplacement(from, to, mode->replacements));
        }));
    } else {
        const std::string& action = request->route;
        auto modes = dictation_.modes();
        // Without a mode_id argument the request is about the default mode.
        auto wanted = arg("mode_id").value_or(dictation_.defaultModeId());
        auto mode = std::ranges::find(modes, wanted, &WritingMode::id);
        bool listening = dictation_.listening();
        if (mode == modes.end()) {
            out.push_back(line("Unknown mode. No change made."));
        } else if (action == "switch") {
            out.push_back(button("Use " + mode->name + " as default", true,
                                 [dictation, id = mode->id] { dictation->setDefaultMode(id); }));
        } else if (action == "stop" || (action == "toggle" && listening)) {
            out.push_back(button("Finish current dictation", listening, [dictation] {
                // Checked again at the press, as dictation may have ended since the rows were
                // built.
                if (dictation->listening()) dictation->finish();
            }));
        } else {
            out.push_back(line("Use " + mode->name +
                           " to dictate locally to the clipboard. Press the dictation shortcut again to finish or "
                           "Esc to discard. Providers and scripts are off for this request."));
            // An unset `dictateBound_` counts as no shortcut. One is required because the text
            // above tells the user to finish with it.
            bool ready = dictation_.enabled() && dictation_.microphoneAuthorized() && !listening &&
                         dictateBound_ && dictateBound_();
            out.push_back(button("Start local dictation", ready,
                                 [dictation, chosen = *mode] { dictation->startFromReview(chosen); }));
        }
    }
    if (!dictation_.inBuild()) out.push_back(line(kNotInBuild));
    out.push_back(button("Dismiss", true, nullptr));
    return out;
}

}  // namespace app
