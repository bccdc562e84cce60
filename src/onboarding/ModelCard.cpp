#include "onboarding/ModelCard.h"

#include <algorithm>

namespace onboarding {

std::string modelReason(speech::SpeechLanguage language) {
    using L = speech::SpeechLanguage;
    switch (language) {
    case L::english: return "Fastest and sharpest local accuracy for English with built-in punctuation.";
    case L::mandarin:
    case L::cantonese:
    case L::japanese:
    case L::korean:
        return "15x faster than Whisper for Chinese, Cantonese, Japanese, Korean, and mixed English (only 158 MB).";
    case L::spanish:
    case L::french:
    case L::german:
    case L::italian:
    case L::portuguese:
    case L::dutch:
    case L::polish:
    case L::russian:
    case L::ukrainian:
    case L::swedish: return "NVIDIA Parakeet v3 covers 25 European languages natively at transducer speed.";
    case L::multilingual: return "Whisper Turbo automatically detects 99 languages on-device with high accuracy.";
    default: return "Whisper Turbo delivers strong 99-language accuracy plus optional Translate to English.";
    }
}

ModelCardView modelCard(const ModelCardInput& in) {
    using Kind = speech::DownloaderState::Kind;
    ModelCardView v;
    v.suggested = speech::recommendedModel(in.language);
    v.suggestedLine = "Suggested: " + v.suggested.displayName + " (" + v.suggested.sizeLabel + ")";
    v.reason = modelReason(in.language);
    bool busy = in.state.kind == Kind::downloading || in.state.kind == Kind::extracting;
    if (in.suggestedActive || in.chosenModelReady) v.action = ModelCardView::Action::ready;
    else if (in.suggestedInstalled) v.action = ModelCardView::Action::useModel;
    else if (busy && in.activeSpec.id == v.suggested.id) v.action = ModelCardView::Action::cancel;
    else {
        v.action = ModelCardView::Action::download;
        v.downloadEnabled = !busy;
    }
    switch (in.state.kind) {
    case Kind::downloading:
        v.status = ModelCardView::Status::progress;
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
