// The settings window's dictation page: which label, hint, microphone and model rows the
// facts of the moment give.
#include <gtest/gtest.h>

#include "dictation/DictationPage.h"

namespace dictation {
namespace {

// Baseline facts for a hold-to-talk shortcut with a microphone and a local model. The toggle,
// double-tap and provider flags keep their struct defaults, and the cases "held" and "ready" rely
// on those meaning off. Both tables quote these strings, so changing "Super+Shift+A", "Parakeet
// V2" or "640 MB" here also means changing the expected texts below.
DictationPageFacts held() {
    DictationPageFacts f;
    f.shortcutText = "cmd+shift+a";
    f.shortcutBound = true;
    f.shortcutDisplay = "Super+Shift+A";
    f.microphoneAllowed = true;
    f.modelReady = true;
    f.modelTitle = "Parakeet V2";
    f.languageName = "English";
    f.suggestedModel = "Parakeet V2";
    f.suggestedSize = "640 MB";
    return f;
}

// The label follows the session style alone, the hint adds whether the shortcut is bound, and the
// microphone note puts a missing microphone before the style.
TEST(DictationPage, StyleLabelHintAndMicrophoneNote) {
    struct Case {
        const char* name;
        // Edits one case's own copy of the baseline in place; an empty body tests the baseline
        // itself.
        std::function<void(DictationPageFacts&)> change;
        std::string label;
        PageNote hint;
        PageNote mic;
    };
    const PageNote holdMic{"The mic opens only while you hold the shortcut.", false};
    const PageNote pressMic{"The mic stays open until you stop, cancel or reach ten minutes.", false};
    // The second field marks a note as a warning. A missing microphone and an unbound shortcut
    // warn independently of each other.
    const PageNote noShortcut{"Set a unique shortcut under Modes, files and history.", true};
    const std::vector<Case> cases{
        {"held", [](auto&) {}, "Enable push-to-talk",
         {"Hold Super+Shift+A while you speak, then release to insert the text. Press Esc while holding to cancel.", false},
         holdMic},
        {"toggle option", [](auto& f) { f.toggleOption = true; }, "Enable dictation",
         {"Press Super+Shift+A to start and again to finish. Press Esc to cancel.", false}, pressMic},
        // A double tap is press-style even with the toggle option off.
        {"double tap",
         [](auto& f) {
             // The toggle option stays off here, so the press-style wording can only come from the
             // shortcut facts.
             f.shortcutText = "ctrl2";
             f.shortcutDoubleTap = true;
             f.shortcutDisplay = "Ctrl ×2";
         },
         "Enable dictation", {"Press Ctrl ×2 to start and again to finish. Press Esc to cancel.", false}, pressMic},
        // Bound to another action, unparsable or missing: the warning, and the switch still shows.
        {"bound elsewhere", [](auto& f) { f.shortcutBound = false; }, "Enable push-to-talk", noShortcut, holdMic},
        {"missing",
         [](auto& f) {
             // The case above keeps its display text and still gets the warning, so the hint
             // depends on the binding and not on an empty string.
             f.shortcutText.clear();
             f.shortcutBound = false;
             f.shortcutDisplay.clear();
         },
         "Enable push-to-talk", noShortcut, holdMic},
        {"no microphone", [](auto& f) { f.microphoneAllowed = false; }, "Enable push-to-talk",
         {"Hold Super+Shift+A while you speak, then release to insert the text. Press Esc while holding to cancel.", false},
         {"Connect a microphone (an input on the sound server) to start private on-device dictation.", true}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's changes can't leak into the next.
        auto f = held();
        c.change(f);
        auto r = dictationPageRows(f);
        EXPECT_EQ(r.switchLabel, c.label);
        EXPECT_EQ(r.hint.text, c.hint.text);
        EXPECT_EQ(r.hint.warning, c.hint.warning);
        EXPECT_EQ(r.microphoneAllowed, f.microphoneAllowed);
        EXPECT_EQ(r.microphoneNote.text, c.mic.text);
        EXPECT_EQ(r.microphoneNote.warning, c.mic.warning);
    }
}

// Checks the precedence of the row: a transcribing provider comes first, then an editing provider,
// then whether the local model is ready.
TEST(DictationPage, SpeechModelRow) {
    const std::string provider = "Provider enabled for dictation. Review what leaves this computer under Providers.";
    struct Case {
        const char* name;
        std::function<void(DictationPageFacts&)> change;
        // A row shows either a value or a button: with a provider on, the button and its id are
        // empty, otherwise the value is.
        std::string value, button, buttonId;
        PageNote note;
    };
    const std::vector<Case> cases{
        {"ready", [](auto&) {}, "", "Change model…", "ChangeSpeechModel",
         {"Active: Parakeet V2. Switch local models or pick by language under Modes, files and history.", false}},
        {"not ready", [](auto& f) { f.modelReady = false; }, "", "Choose or download model…", "DownloadSpeechModel",
         {"Suggested for English: Parakeet V2 (640 MB).", true}},
        // The provider transcribing reads "Remote" whatever the local model is.
        {"provider transcribes",
         [](auto& f) {
             // All three facts are set together to prove the order. If editing won, the value
             // would be "Parakeet V2"; if the missing model won, the download button would show.
             f.providerTranscribes = true;
             f.providerEdits = true;
             f.modelReady = false;
         },
         "Remote", "", "", {provider, true}},
        {"provider edits", [](auto& f) { f.providerEdits = true; }, "Parakeet V2", "", "", {provider, true}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = held();
        c.change(f);
        auto r = dictationPageRows(f);
        EXPECT_EQ(r.modelValue, c.value);
        EXPECT_EQ(r.modelButton, c.button);
        EXPECT_EQ(r.modelButtonId, c.buttonId);
        EXPECT_EQ(r.modelNote.text, c.note.text);
        EXPECT_EQ(r.modelNote.warning, c.note.warning);
    }
}

// The tray's speech line follows the provider as the page does: remote when it takes the audio.
TEST(DictationPage, TraySpeechLine) {
    // The first flag picks local or remote and the second adds the editing suffix. The model name
    // is passed each time but appears only in the local lines.
    EXPECT_EQ(speechMenuLine(false, false, "Parakeet V2"), "Local speech (Parakeet V2)");
    EXPECT_EQ(speechMenuLine(false, true, "Parakeet V2"), "Local speech (Parakeet V2), provider editing on");
    EXPECT_EQ(speechMenuLine(true, false, "Parakeet V2"), "Remote speech");
    EXPECT_EQ(speechMenuLine(true, true, "Parakeet V2"), "Remote speech, provider editing on");
}

}  // namespace
}  // namespace dictation
