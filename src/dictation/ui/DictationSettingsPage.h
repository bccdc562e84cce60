#pragma once
// The settings window's "Dictation" page: the dictation switch, how the shortcut works, the
// microphone and the speech model, and the way into the voice window. Registered while this
// object lives; the header holds no Qt.
#include <functional>
#include <string>

namespace settings {
struct SettingsRuntime;
}
namespace speech {
class ModelDownloader;
}

namespace dictation {
class DictationRuntime;
}

namespace dictation::ui {

struct DictationPageNeeds {
    DictationRuntime& dictation;
    settings::SettingsRuntime& settings;
    // The preferred spoken language, for the suggested model; none: the locale's.
    speech::ModelDownloader* downloader = nullptr;
    // Opens the voice window ("Modes, files and history…" and the model buttons).
    std::function<void()> openVoiceWindow;
    // Whether the cloud provider transcribes, or edits the text; unset: no provider.
    std::function<bool()> providerTranscribes;
    std::function<bool()> providerEdits;
};

class DictationSettingsPage {
public:
    static constexpr const char* kId = "dictation";
    explicit DictationSettingsPage(DictationPageNeeds needs);
    ~DictationSettingsPage();
    DictationSettingsPage(const DictationSettingsPage&) = delete;
    DictationSettingsPage& operator=(const DictationSettingsPage&) = delete;

private:
    DictationPageNeeds needs_;
};

}  // namespace dictation::ui
