/*
 * Maps the state of the update checker and of the feedback form to plain view models, without
 * touching a widget or keeping state between calls. A call starts from the model's defaults, and
 * the checker's current kind decides which fields are filled in. What a release allows is settled
 * here too, so the view only follows installEnabled and downloadAddress.
 */
#include "updates/UpdatesPresenter.h"

#include "updates/FeedbackForm.h"
#include "updates/UpdateChecker.h"

namespace updates {

UpdatesViewModel presentUpdates(const UpdateChecker& checker,
                                const std::function<std::string(base::WallTime)>& shortTime) {
    using Kind = UpdateState::Kind;
    using Tone = UpdatesViewModel::Tone;
    const auto& settings = checker.settings();
    const auto& state = checker.state();
    UpdatesViewModel m;
    m.versionLine = settings.version + " (build " + std::to_string(settings.build) + ")";
    m.checking = state.kind == Kind::checking;
    // Neither a running check nor an install lets another check start. While checking, the status
    // text stays empty and m.checking stands in for it.
    m.checkEnabled = state.kind != Kind::checking && state.kind != Kind::installing;
    switch (state.kind) {
    case Kind::idle:
        m.statusText = "Checks only " + settings.host + " for signed releases. Zero telemetry, zero tracking.";
        break;
    case Kind::checking:
        break;
    case Kind::upToDate:
        m.tone = Tone::success;
        m.statusText = "You are on the latest version (checked " + shortTime(state.checkedAt) + ").";
        break;
    case Kind::installing:
        m.tone = Tone::progress;
        m.statusText = state.text;
        break;
    case Kind::failed:
        m.tone = Tone::warning;
        m.statusText = state.text;
        break;
    case Kind::available: {
        // Without a manifest the model keeps its defaults, so neither a status nor a release is
        // shown.
        if (!state.manifest) break;
        const auto& manifest = *state.manifest;
        ReleaseBlock r;
        r.headline = "Brisklet " + manifest.version + " is available";
        if (manifest.notes)
            for (const auto& note : *manifest.notes) r.notes.push_back("- " + note);
        if (manifest.sha256 && !manifest.sha256->empty()) r.checksumLine = "SHA-256: " + *manifest.sha256;
        r.downloadAddress = safeDownloadURL(manifest, settings.host);
        // Installing needs both an accepted address and a checksum that normalizes. The checksum
        // line shows the text as given, so one that does not normalize is still displayed while
        // the button stays off.
        r.installEnabled = r.downloadAddress && normalizedSHA256(manifest.sha256);
        m.release = std::move(r);
        break;
    }
    }
    return m;
}

std::string copyDiagnosticsCaption(bool copied) { return copied ? "Copied diagnostics" : "Copy diagnostics"; }

std::optional<std::string> supportMailLink(const std::string& address) {
    // Only what an address needs: no spaces, controls or characters that would start a query,
    // a fragment or a second recipient.
    if (address.empty() || address.find('@') == std::string::npos) return std::nullopt;
    // Read as unsigned, so the bytes of a non-ASCII letter count as 128 or more and fail the 0x7f
    // test.
    for (unsigned char c : address)
        if (c <= ' ' || c >= 0x7f || c == '?' || c == '#' || c == '&' || c == ',' || c == '%' || c == '/')
            return std::nullopt;
    return "mailto:" + address + "?subject=Brisklet%20Support";
}

FeedbackViewModel presentFeedback(const FeedbackForm& form) {
    FeedbackViewModel m;
    m.sendCaption = form.sending() ? "Sending…" : "Send to developer";
    m.sendEnabled = form.canSubmit();
    if (form.submittedRef())
        m.receivedText = "Received (reference " + *form.submittedRef() + "). Thank you for helping shape Brisklet.";
    m.errorText = form.errorText();
    return m;
}

}  // namespace updates
