/*
 * Gathers the facts that PlainTextPaste::run decides on and carries out the Outcome it returns:
 * first the history, then the paste, then the notice.
 */
#include "clipboard/PlainPasteAction.h"

namespace clipboard {

void PlainPasteAction::pasteCurrent() {
    bool secure = needs_.keyboard && needs_.keyboard->secureInputActive();
    std::optional<PlainTextPaste::Front> front;
    // Without an application list or a front application, `front` stays empty, so a successful
    // strip ends in the Ctrl+V notice and not in a paste.
    if (needs_.apps)
        if (auto app = needs_.apps->frontmost())
            front = PlainTextPaste::Front{
                .appId = app->bundleId.empty() ? std::nullopt : std::optional<std::string>(app->bundleId),
                .pid = app->pid,
                .isSelf = app->pid == needs_.apps->currentProcess()};
    auto ignored = needs_.defaults.string("clipboard.ignored").value_or("");
    auto* paster = needs_.paster ? needs_.paster() : nullptr;
    bool canPaste = paster && needs_.trust && needs_.trust->isTrusted();

    PlainTextPaste paste(needs_.pasteboard, needs_.htmlToText);
    auto outcome = paste.run(secure, front, ignored, canPaste);
    // Set only when the pasteboard was really rewritten; refused or skipped pastes leave the
    // history alone.
    if (outcome.adopt)
        if (auto* history = needs_.history ? needs_.history() : nullptr)
            history->syncChangeCountAfterExternalWrite(*outcome.adopt);
    if (outcome.pasteInto && paster) paster->pasteInto(*outcome.pasteInto);
    if (outcome.notice && needs_.notice) needs_.notice(*outcome.notice);
}

}  // namespace clipboard
