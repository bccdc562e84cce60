#pragma once
// What the link review reads and does in the running program's dictation: the writing modes
// of the stored voice options, and the start and finish actions the dictation runtime adds to
// the catalogue. Without those actions (no microphone interface on this desktop) the review
// says that its requests change nothing.
#include <functional>

#include "app/LinkReview.h"
#include "settings/SettingsRuntime.h"

namespace app {

struct ReviewDictationNeeds {
    settings::SettingsRuntime& settings;
    std::function<bool()> enabled;
    std::function<bool()> listening;
    std::function<bool()> microphoneAuthorized;
};

class ReviewDictation : public DictationPeer {
public:
    explicit ReviewDictation(ReviewDictationNeeds needs) : needs_(std::move(needs)) {}

    bool inBuild() const override;
    std::vector<WritingMode> modes() const override;
    std::string defaultModeId() const override;
    void setReplacements(const std::string& modeId, const std::string& list) override;
    void setDefaultMode(const std::string& modeId) override;
    bool enabled() const override { return needs_.enabled && needs_.enabled(); }
    bool listening() const override { return needs_.listening && needs_.listening(); }
    bool microphoneAuthorized() const override { return needs_.microphoneAuthorized && needs_.microphoneAuthorized(); }
    void finish() override;
    void startFromReview(const WritingMode& mode) override;

private:
    ReviewDictationNeeds needs_;
};

}  // namespace app
