/*
 * Holds what the user typed and carries one send at a time from check to answer. `submit` marks
 * the form as sending, checks the address, hands the document to the HTTP exchange and returns;
 * the reply comes back through the scheduler, and `finish` records the outcome. Observers are told
 * at the start and at the end, each time after the state has changed.
 */
#include "updates/FeedbackForm.h"

#include <nlohmann/json.hpp>

#include "base/JsonReading.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "updates/HttpExchange.h"
#include "updates/ReleaseManifest.h"

namespace updates {

namespace {
std::string trimmedText(const std::string& s) { return std::string(base::trimmedSpace(s)); }
}  // namespace

const char* rawValue(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::feature: return "feature";
        case FeedbackKind::bug: return "bug";
        case FeedbackKind::support: return "support";
    }
    return "feature";
}

std::optional<FeedbackKind> feedbackKindOf(const std::string& raw) {
    // Compares against `rawValue`, so the two directions cannot drift apart; a new kind must be
    // added to this list as well. Matching is exact, and "Bug" gives nothing.
    for (auto k : {FeedbackKind::feature, FeedbackKind::bug, FeedbackKind::support})
        if (raw == rawValue(k)) return k;
    return std::nullopt;
}

const char* caption(FeedbackKind kind) {
    switch (kind) {
        case FeedbackKind::feature: return "Feature request";
        case FeedbackKind::bug: return "Bug report";
        case FeedbackKind::support: return "Support question";
    }
    return "";
}

FeedbackForm::FeedbackForm(Needs needs) : needs_(std::move(needs)) {}
// Replies still under way hold a weak pointer to this flag and find the form gone through it.
FeedbackForm::~FeedbackForm() { *alive_ = false; }

bool FeedbackForm::canSubmit() const { return !sending_ && !trimmedText(message).empty(); }

std::optional<std::string> FeedbackForm::supportPage() const {
    if (needs_.settings.host.empty()) return std::nullopt;
    // The manifest is only a carrier: it puts the address through the same check as a download
    // link, against the configured host.
    ReleaseManifest probe;
    probe.downloadURL = "https://" + needs_.settings.host + "/support";
    return safeDownloadURL(probe, needs_.settings.host);
}

std::string FeedbackForm::document() const {
    // The diagnostics callback runs on each call, and only if the user left the box ticked;
    // otherwise the member is sent as empty text, not left out.
    nlohmann::json doc{{"kind", rawValue(kind)},
                       {"email", trimmedText(email)},
                       {"subject", trimmedText(subject)},
                       {"message", trimmedText(message)},
                       {"diagnostics", includeDiagnostics && needs_.diagnostics ? needs_.diagnostics() : std::string()},
                       {"appVersion", needs_.settings.version + " (" + std::to_string(needs_.settings.build) + ")"},
                       {"macosVersion", needs_.systemVersion},
                       {"source", "app"}};
    // Text typed by the user may hold invalid UTF-8: replaced, never a failed send.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void FeedbackForm::submit() {
    if (trimmedText(message).empty() || sending_) return;
    // Set before observers are told, so one that calls `submit` again from its callback is turned
    // away.
    sending_ = true;
    errorText_.clear();
    submittedRef_.reset();
    observers_.notify();
    const std::string support = needs_.settings.supportAddress;
    // Each way out of a send ends here. Only an accepted one clears subject and message; after a
    // failure they stay for another try. The email and kind stay in both cases.
    auto finish = [this](std::string error, std::optional<std::string> ref) {
        sending_ = false;
        errorText_ = std::move(error);
        if (ref) {
            submittedRef_ = std::move(ref);
            subject.clear();
            message.clear();
        }
        observers_.notify();
    };
    ReleaseManifest probe;
    probe.downloadURL = needs_.endpoint.value_or("https://" + needs_.settings.host + "/api/feedback");
    // Without a host there is nothing to check against, so even an explicit endpoint is refused.
    auto endpoint = needs_.settings.host.empty() ? std::nullopt : safeDownloadURL(probe, needs_.settings.host);
    if (!endpoint) return finish("Could not prepare request. Email " + support + " instead.", std::nullopt);
    HttpRequest request;
    request.url = *endpoint;
    request.method = "POST";
    request.body = document();
    request.timeoutSeconds = 12;
    request.headers = {"Content-Type: application/json", "User-Agent: Brisklet/" + needs_.settings.version};
    std::weak_ptr<bool> alive = alive_;
    // Taken out of `needs_` now, because the reply may come on another thread after the form is
    // destroyed, when `this` must not be touched. The scheduler itself has to outlive the request.
    base::Scheduler& scheduler = needs_.scheduler;
    needs_.http.send(std::move(request), [this, alive, &scheduler, support, finish](HttpReply reply) {
        scheduler.post([this, alive, support, finish, reply = std::move(reply)] {
            // Checked inside the posted task, on the scheduler's side, since the form may go away
            // between the reply and this moment.
            auto token = alive.lock();
            if (!token || !*token) return;
            if (!reply.reached)
                return finish("Network unavailable. Email " + support + " or try again later.", std::nullopt);
            // Redirects count as failures too: a 302 lands here.
            if (reply.status < 200 || reply.status > 299)
                return finish("Could not send right now. Please try again or email " + support + ".", std::nullopt);
            // The status alone decides acceptance. A body that is not a JSON object, or has no
            // text "ref", still counts as sent and shows this word.
            std::string ref = "received";
            if (auto doc = base::parseJson(reply.body); doc && doc->is_object()) {
                auto it = doc->find("ref");
                if (it != doc->end() && it->is_string()) ref = it->get<std::string>();
            }
            finish({}, ref);
        });
    });
}

}  // namespace updates
