/*
 * Turns a snapshot of dictation's state into the finished wording of the settings page, and builds
 * the one-line speech summary for a menu. Both functions depend on their arguments alone, so a
 * caller must gather new facts and ask again after a change. The press style is settled first
 * because the switch label, the shortcut hint and the microphone note all follow from it.
 */
#include "dictation/DictationPage.h"

namespace dictation {

namespace {
constexpr const char* kProviderWarning =
    "Provider enabled for dictation. Review what leaves this computer under Providers.";
}  // namespace

DictationPageRows dictationPageRows(const DictationPageFacts& f) {
    DictationPageRows r;
    // A double tap has no "hold": it starts and finishes like the toggle option.
    r.pressStyle = f.toggleOption || (f.shortcutBound && f.shortcutDoubleTap);
    r.switchLabel = r.pressStyle ? "Enable dictation" : "Enable push-to-talk";
    r.switchOn = f.enabled;

    // A missing shortcut comes before either style, since both other hints put the shortcut's name
    // into their sentence.
    if (!f.shortcutBound || f.shortcutDisplay.empty())
        r.hint = {"Set a unique shortcut under Modes, files and history.", true};
    else if (r.pressStyle)
        r.hint = {"Press " + f.shortcutDisplay + " to start and again to finish. Press Esc to cancel.", false};
    else
        r.hint = {"Hold " + f.shortcutDisplay +
                      " while you speak, then release to insert the text. Press Esc while holding to cancel.",
                  false};

    r.microphoneAllowed = f.microphoneAllowed;
    if (f.microphoneAllowed)
        r.microphoneNote = {r.pressStyle ? "The mic stays open until you stop, cancel or reach ten minutes."
                                         : "The mic opens only while you hold the shortcut.",
                            false};
    else
        r.microphoneNote = {"Connect a microphone (an input on the sound server) to start private on-device dictation.",
                            true};

    // The first true case wins, so remote transcription hides both the editing case and the local
    // model. Besides the note, the provider cases fill only modelValue and the local ones only the
    // button and its identifier.
    if (f.providerTranscribes) {
        r.modelValue = "Remote";
        r.modelNote = {kProviderWarning, true};
    } else if (f.providerEdits) {
        r.modelValue = f.modelTitle;
        r.modelNote = {kProviderWarning, true};
    } else if (f.modelReady) {
        r.modelButton = "Change model…";
        r.modelButtonId = "ChangeSpeechModel";
        r.modelNote = {"Active: " + f.modelTitle + ". Switch local models or pick by language under Modes, files and history.",
                       false};
    } else {
        r.modelButton = "Choose or download model…";
        r.modelButtonId = "DownloadSpeechModel";
        r.modelNote = {"Suggested for " + f.languageName + ": " + f.suggestedModel + " (" + f.suggestedSize + ").", true};
    }
    r.footer = "If an app can’t accept direct text insertion, Brisklet copies the text to your clipboard. "
               "Press Ctrl+V if you see “Copied”.";
    return r;
}

// The two flags are independent: false, true and "Base" give "Local speech (Base), provider
// editing on".
std::string speechMenuLine(bool providerTranscribes, bool providerEdits, const std::string& modelTitle) {
    std::string line = providerTranscribes ? "Remote speech" : "Local speech (" + modelTitle + ")";
    if (providerEdits) line += ", provider editing on";
    return line;
}

}  // namespace dictation
