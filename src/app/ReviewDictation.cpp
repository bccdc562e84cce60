/*
 * Answers the link review from the stored voice options and the settings catalogue. Modes and the
 * default are read from the store at each call, so nothing cached here can go stale. Changes
 * rewrite the stored options, while starting and finishing run catalogue actions.
 */
#include "app/ReviewDictation.h"

#include <algorithm>

#include "dictation/DictationRuntime.h"
#include "dictation/VoiceOptions.h"

namespace app {

using dictation::DictationRuntime;

// Both actions must be in the catalogue; one alone counts as not in the build.
bool ReviewDictation::inBuild() const {
    const auto& catalogue = needs_.settings.catalogue;
    return catalogue.find(DictationRuntime::kReviewStartAction) && catalogue.find(DictationRuntime::kFinishAction);
}

std::vector<WritingMode> ReviewDictation::modes() const {
    std::vector<WritingMode> out;
    for (auto& mode : dictation::readVoiceOptions(needs_.settings.defaults).modes)
        out.push_back({mode.id, mode.name, mode.replacements});
    return out;
}

std::string ReviewDictation::defaultModeId() const {
    return dictation::readVoiceOptions(needs_.settings.defaults).selected;
}

void ReviewDictation::setReplacements(const std::string& modeId, const std::string& list) {
    auto options = dictation::readVoiceOptions(needs_.settings.defaults);
    auto mode = std::ranges::find(options.modes, modeId, &dictation::WritingMode::id);
    // An unknown mode leaves the stored options unwritten.
    if (mode == options.modes.end()) return;
    mode->replacements = list;
    dictation::saveVoiceOptions(needs_.settings.defaults, options);
}

void ReviewDictation::setDefaultMode(const std::string& modeId) {
    // The whole set is read, changed in one field and saved, which keeps the other options.
    auto options = dictation::readVoiceOptions(needs_.settings.defaults);
    options.selected = modeId;
    dictation::saveVoiceOptions(needs_.settings.defaults, options);
}

void ReviewDictation::finish() { needs_.settings.run(DictationRuntime::kFinishAction); }

// Only the id is passed on; the name and replacements in `mode` are not.
void ReviewDictation::startFromReview(const WritingMode& mode) {
    needs_.settings.run(DictationRuntime::kReviewStartAction, {{DictationRuntime::kModeArg, mode.id}});
}

}  // namespace app
