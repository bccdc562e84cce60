#pragma once
// What the settings window's dictation page says, worked out from what dictation, the voice
// options, the shortcut table, the microphone and the speech model read now. The view only
// lays these rows out; every rule of the page lives here.
#include <string>

namespace dictation {

struct DictationPageFacts {
    bool enabled = true;
    bool toggleOption = false;  // the voice options' "press to start and stop"
    std::string shortcutText;   // stored for "dictate"; empty when none is
    bool shortcutBound = false; // it parses and the bindings give it to "dictate"
    bool shortcutDoubleTap = false;
    std::string shortcutDisplay;  // the key names as the user reads them ("Super+Shift+A")
    bool microphoneAllowed = false;  // a capture source on the sound server
    bool providerTranscribes = false;
    bool providerEdits = false;
    bool modelReady = false;
    std::string modelTitle;
    std::string languageName;     // the preferred spoken language
    std::string suggestedModel;   // its recommended model's name
    std::string suggestedSize;    // and size label
};

struct PageNote {
    std::string text;
    bool warning = false;
};

struct DictationPageRows {
    bool pressStyle = false;
    std::string switchLabel;
    bool switchOn = false;
    PageNote hint;
    // "Microphone": the value "Allowed", or the button that looks for a source again.
    bool microphoneAllowed = false;
    PageNote microphoneNote;
    // "Speech model": a value, or a button (its title and identifier) opening the voice window.
    std::string modelValue;
    std::string modelButton;
    std::string modelButtonId;
    PageNote modelNote;
    std::string footer;
};

DictationPageRows dictationPageRows(const DictationPageFacts& facts);

// The tray menu's line saying what recognises the words: the provider when it takes the audio,
// else the local model; either notes a provider that edits the text.
std::string speechMenuLine(bool providerTranscribes, bool providerEdits, const std::string& modelTitle);

}  // namespace dictation
