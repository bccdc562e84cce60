#pragma once
// The dictation model card of the setup window: which speech model it suggests for the chosen
// language and what its action area and status line show for the shared downloader's state.
#include <string>

#include "speech/ModelDownloader.h"

namespace onboarding {

struct ModelCardView {
    enum class Action { ready, useModel, cancel, download };
    enum class Status { none, progress, extracting, failed };
    speech::ModelSpec suggested;
    std::string suggestedLine;  // "Suggested: Name (size)"
    std::string reason;
    Action action = Action::download;
    bool downloadEnabled = true;
    Status status = Status::none;
    double fraction = 0;     // progress: written over total, within 0...1
    std::string statusText;  // extracting: "Extracting Name…"; failed: the message
};

// What the downloader reports, read without asking it anything.
struct ModelCardInput {
    speech::DownloaderState state;
    speech::ModelSpec activeSpec;
    speech::SpeechLanguage language = speech::SpeechLanguage::english;
    bool suggestedActive = false;
    bool suggestedInstalled = false;
    bool chosenModelReady = false;
};

ModelCardView modelCard(const ModelCardInput& in);
ModelCardInput readModelCard(const speech::ModelDownloader& downloader, bool chosenModelReady);
std::string modelReason(speech::SpeechLanguage language);

}  // namespace onboarding
