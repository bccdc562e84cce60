/*
 * Turns the downloader's state into what the setup window's speech model card shows.
 * readModelCard() takes a snapshot of the downloader, and modelCard() computes the view from that
 * snapshot alone, so the same input gives the same card. The action and the status line are
 * decided separately: the card can offer one model while the status reports on another.
 */
#include "onboarding/ModelCard.h"

#include <algorithm>

namespace onboarding {

std::string modelReason(speech::SpeechLanguage language) { return std::string(speech::recommendationPitch(language)); }

ModelCardView modelCard(const ModelCardInput& in) {
    using Kind = speech::DownloaderState::Kind;
    ModelCardView v;
    v.suggested = speech::recommendedModel(in.language);
    v.suggestedLine = "Suggested: " + v.suggested.displayName + " (" + v.suggested.sizeLabel + ")";
    v.reason = modelReason(in.language);
    // The first match wins: a ready model hides every other choice, an installed one is offered
    // for use, and cancel appears only when the running job is the suggested model's own.
    bool busy = in.state.kind == Kind::downloading || in.state.kind == Kind::extracting;
    if (in.suggestedActive || in.chosenModelReady) v.action = ModelCardView::Action::ready;
    else if (in.suggestedInstalled) v.action = ModelCardView::Action::useModel;
    else if (busy && in.activeSpec.id == v.suggested.id) v.action = ModelCardView::Action::cancel;
    else {
        v.action = ModelCardView::Action::download;
        // Busy here means another model is being fetched or unpacked, so the button still reads as
        // a download but cannot start a second one.
        v.downloadEnabled = !busy;
    }
    switch (in.state.kind) {
    case Kind::downloading:
        v.status = ModelCardView::Status::progress;
        // An unknown total of 0 leaves the fraction at 0 instead of dividing by it. 30 of 120
        // bytes gives 0.25, and 130 of 120 is held at 1.0.
        if (in.state.totalBytes >= 1)
            v.fraction = std::min(1.0, double(in.state.writtenBytes) / double(in.state.totalBytes));
        break;
    case Kind::extracting:
        v.status = ModelCardView::Status::extracting;
        v.statusText = "Extracting " + in.activeSpec.displayName + "…";
        break;
    case Kind::failed:
        v.status = ModelCardView::Status::failed;
        v.statusText = in.state.text;
        break;
    default: break;
    }
    return v;
}

ModelCardInput readModelCard(const speech::ModelDownloader& downloader, bool chosenModelReady) {
    ModelCardInput in;
    in.state = downloader.state();
    in.activeSpec = downloader.activeSpec();
    in.language = downloader.preferredLanguage();
    auto suggested = speech::recommendedModel(in.language);
    in.suggestedActive = downloader.isActive(suggested);
    in.suggestedInstalled = downloader.isInstalled(suggested);
    in.chosenModelReady = chosenModelReady;
    return in;
}

}  // namespace onboarding
