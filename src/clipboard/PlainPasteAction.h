#pragma once
// "Paste as plain text" as the program runs it: the application in front, secure input, the
// exclusion list and trust decide; the stripped text is recorded by the running history as the
// program's own write and pasted by the clipboard paster, or a notice says why not.
#include <functional>
#include <string>

#include "base/Defaults.h"
#include "clipboard/ClipboardHistory.h"
#include "clipboard/ClipboardPaster.h"
#include "clipboard/PlainTextPaste.h"
#include "platform/Apps.h"
#include "platform/KeyboardTap.h"
#include "platform/Pasteboard.h"
#include "platform/Trust.h"

namespace clipboard {

struct PlainPasteNeeds {
    platform::Pasteboard& pasteboard;
    base::Defaults& defaults;
    platform::Apps* apps = nullptr;                 // absent: no application in front
    const platform::Trust* trust = nullptr;         // absent or untrusted: the user presses Ctrl+V
    const platform::KeyboardTap* keyboard = nullptr;  // asked whether a password field holds input
    std::function<ClipboardHistory*()> history;     // the running history, if any
    std::function<ClipboardPaster*()> paster;
    std::function<void(const std::string&)> notice;
    PlainTextPaste::HtmlToText htmlToText;  // absent: HTML-only copies give no text
};

class PlainPasteAction {
public:
    explicit PlainPasteAction(PlainPasteNeeds needs) : needs_(std::move(needs)) {}
    // The HTML reader of the views, set when the program joins them.
    void setHtmlReader(PlainTextPaste::HtmlToText read) { needs_.htmlToText = std::move(read); }
    // Main thread; the paste itself runs later on the paster's queue.
    void pasteCurrent();

private:
    PlainPasteNeeds needs_;
};

}  // namespace clipboard
