#pragma once
// The feedback form's state and its one action: a JSON document of eight members posted to
// the maker's feedback endpoint, its reply's reference shown once accepted. Main thread; the
// request runs off it and reports back through the scheduler, and a reply that arrives after
// the form is gone touches nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Observers.h"
#include "updates/UpdateSettings.h"

namespace base {
class Scheduler;
}

namespace updates {

class HttpExchange;

enum class FeedbackKind { feature, bug, support };
const char* rawValue(FeedbackKind kind);
std::optional<FeedbackKind> feedbackKindOf(const std::string& raw);
const char* caption(FeedbackKind kind);

class FeedbackForm {
public:
    struct Needs {
        base::Scheduler& scheduler;
        HttpExchange& http;
        UpdateSettings settings;
        std::function<std::string()> diagnostics;  // the diagnostics text, built when sending
        std::string systemVersion;                 // sent as "macosVersion", the endpoint's member name
        // In place of https://<host>/api/feedback (tests); it too must be https on the host.
        std::optional<std::string> endpoint = std::nullopt;
    };
    explicit FeedbackForm(Needs needs);
    ~FeedbackForm();

    FeedbackKind kind = FeedbackKind::feature;
    std::string email, subject, message;
    bool includeDiagnostics = true;

    bool sending() const { return sending_; }
    const std::optional<std::string>& submittedRef() const { return submittedRef_; }
    const std::string& errorText() const { return errorText_; }
    bool canSubmit() const;
    void submit();
    // The support page, https://<host>/support; nothing without a host.
    std::optional<std::string> supportPage() const;
    // The document as it would be sent now (compact JSON, eight text members).
    std::string document() const;

    base::ObserverId observe(std::function<void()> changed) { return observers_.add(std::move(changed)); }

private:
    Needs needs_;
    bool sending_ = false;
    std::optional<std::string> submittedRef_;
    std::string errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Observers<> observers_;
};

}  // namespace updates
