#pragma once
// The text tools as the program runs them: text from a screen area ("ocr") and a pixel's
// colour ("colorPicker"), paste as plain text ("plainPaste"), their actions, palette entries
// and the recognition queue, which is drained in the destructor so no recognition outlives the
// tools.
#include <functional>
#include <memory>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "clipboard/ClipboardRuntime.h"
#include "clipboard/PlainPasteAction.h"
#include "clipboard/ResultCard.h"
#include "clipboard/ScreenTools.h"
#include "settings/SettingsRuntime.h"

namespace clipboard {

struct TextToolsNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    // Both needed for either tool; absent: the actions are not added.
    platform::Pasteboard* pasteboard = nullptr;
    platform::ScreenPicker* picker = nullptr;
    platform::TextRecognizer* recognizer = nullptr;  // absent: no "ocr"
    const platform::ImageTranscoder* decoder = nullptr;  // absent: no text from copied images
    platform::Apps* apps = nullptr;  // absent: no result card (a notice says what was copied)
    const platform::Trust* trust = nullptr;
    const platform::KeyboardTap* keyboard = nullptr;  // secure input pauses the plain paste
    base::SerialQueue::Mode queueMode = base::SerialQueue::Mode::Thread;
};

class TextToolsRuntime {
public:
    TextToolsRuntime(TextToolsNeeds needs, settings::SettingsRuntime& settings, ClipboardRuntime& clipboard);
    ~TextToolsRuntime();
    TextToolsRuntime(const TextToolsRuntime&) = delete;
    TextToolsRuntime& operator=(const TextToolsRuntime&) = delete;

    // Nothing without a pasteboard and a screen picker.
    ScreenTools* screen() { return screen_.get(); }
    // The card that shows a result; nothing without the applications.
    ResultCard* card() { return card_.get(); }
    // Paste as plain text; nothing without a pasteboard.
    PlainPasteAction* plainPaste() { return plainPaste_.get(); }
    // The clipboard panel's "OCR Text" on an image entry, for the history's entry hooks;
    // nothing when images cannot be read.
    decltype(EntryHooks::recognizeImage) imageTextHook();
    base::SerialQueue& queue() { return queue_; }
    void drain() { queue_.drain(); }

private:
    void addScreenTools(ClipboardRuntime& clipboard);
    void addPlainPaste(ClipboardRuntime& clipboard);

    TextToolsNeeds needs_;
    settings::SettingsRuntime& settings_;
    base::SerialQueue queue_;
    std::unique_ptr<ResultCard> card_;
    std::unique_ptr<ScreenTools> screen_;
    std::unique_ptr<PlainPasteAction> plainPaste_;
};

}  // namespace clipboard
