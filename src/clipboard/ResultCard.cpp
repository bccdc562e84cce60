/*
 * Runs the life of the result card: what it shows, when it goes away and what its buttons write.
 * show, hover and the timer share dismissTask_, which holds at most one pending dismissal. The
 * buttons write through one helper that also tells the history, and the window is told to redraw
 * after the state has changed, because it reads the card back.
 */
#include "clipboard/ResultCard.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "clipboard/ClipboardHistory.h"
#include "clipboard/Clip.h"
#include "clipboard/ClipboardPaster.h"

namespace clipboard {

namespace {

// A word is a run of code points without white space, counted where it begins; characters are
// grapheme clusters, so a letter with a combining accent counts once. "ab  c" gives 2 words and 5
// characters.
std::pair<std::size_t, std::size_t> wordsAndCharacters(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    std::size_t words = 0;
    bool inWord = false;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        bool blank = u_hasBinaryProperty(u.char32At(i), UCHAR_WHITE_SPACE);
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    std::size_t characters = 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) {
        it->setText(u);
        for (it->first(); it->next() != icu::BreakIterator::DONE;) ++characters;
    } else {
        // Without a break iterator, code points are the nearest count, and a letter with a
        // combining accent then counts as two.
        characters = static_cast<std::size_t>(u.countChar32());
    }
    return {words, characters};
}

}  // namespace

ResultCard::ResultCard(ResultCardNeeds needs) : needs_(std::move(needs)) {}

ResultCard::~ResultCard() {
    *alive_ = false;
    if (dismissTask_) needs_.scheduler.cancel(*dismissTask_);
}

void ResultCard::show(const ScreenResult& result) {
    // Clears the old timer and hover state first, so neither carries over to the new card.
    dismiss();
    result_ = result;
    active_ = result.format;
    copiedAgain_ = false;
    shown_ = true;
    if (window_) window_->present();
    scheduleDismiss(kShownFor);
}

void ResultCard::dismiss() {
    if (dismissTask_) needs_.scheduler.cancel(*std::exchange(dismissTask_, std::nullopt));
    // Reset even when no card is shown, since a hover left set would keep the timer from closing
    // the next one.
    hovered_ = false;
    if (!shown_) return;
    shown_ = false;
    if (window_) window_->hide();
}

void ResultCard::scheduleDismiss(base::Duration after) {
    if (dismissTask_) needs_.scheduler.cancel(*dismissTask_);
    std::weak_ptr<bool> alive = alive_;
    dismissTask_ = needs_.scheduler.after(after, [this, alive] {
        if (alive.expired()) return;
        // The task is already running, so its id is forgotten before dismiss could try to cancel
        // it.
        dismissTask_.reset();
        if (!hovered_) dismiss();
    });
}

void ResultCard::hover(bool inside) {
    hovered_ = inside;
    if (inside) {
        if (dismissTask_) needs_.scheduler.cancel(*std::exchange(dismissTask_, std::nullopt));
    } else if (shown_) {
        // Leaving starts a fresh 2.8 s, whatever was left of the first 5.5 s.
        scheduleDismiss(kAfterHover);
    }
}

bool ResultCard::canPasteDirectly() const {
    return needs_.trust && needs_.trust->isTrusted() && result_.targetPid &&
           *result_.targetPid != needs_.apps.currentProcess();
}

void ResultCard::write(const std::string& text, bool record) {
    // A refused write leaves the history untouched, as there is no change to adopt.
    if (!Clip::makeText(text).write(needs_.pasteboard)) return;
    auto* history = needs_.history ? needs_.history() : nullptr;
    if (!history) return;
    // The history takes the write as its own: recorded under Brisklet, or only its change
    // count noted, so the watcher never records it under the application in front.
    if (record)
        history->recordGeneratedText(text);
    else
        history->adoptOwnWrite();
}

void ResultCard::pasteNow() {
    auto text = result_.text;
    auto target = result_.targetPid;
    dismiss();
    write(text, false);
    // With no target, or the program itself as target, the text is only put on the pasteboard.
    if (!target || *target == needs_.apps.currentProcess()) return;
    needs_.apps.activate(*target);
    // This task's id is not kept, so the destructor cannot cancel it; the weak pointer expires
    // with the card and stops the task before it uses `this`.
    std::weak_ptr<bool> alive = alive_;
    needs_.scheduler.after(kPasteDelay, [this, alive, pid = *target] {
        if (alive.expired()) return;
        if (auto* paster = needs_.paster ? needs_.paster() : nullptr) paster->pasteInto(pid);
    });
}

void ResultCard::copyAgain() {
    write(result_.text, false);
    copiedAgain_ = true;
    if (window_ && shown_) window_->refresh();
}

void ResultCard::chooseFormat(ColorFormat format) {
    if (!result_.color) return;
    active_ = format;
    // Recorded as an entry of its own, because the chosen format is a different text from the one
    // first copied.
    write(formatColor(*result_.color, format), true);
    if (window_ && shown_) window_->refresh();
}

std::string ResultCard::activeValue() const {
    return result_.color ? formatColor(*result_.color, active_) : result_.text;
}

std::string ResultCard::countLine() const {
    auto [words, characters] = wordsAndCharacters(result_.text);
    return std::to_string(words) + (words == 1 ? " word, " : " words, ") + std::to_string(characters) + " chars";
}

}  // namespace clipboard
