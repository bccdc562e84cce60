#include "clipboard/ClipboardPaster.h"

namespace clipboard {

ClipboardPaster::ClipboardPaster(platform::ApplicationPaste& paste, base::SerialQueue& queue, Sleep sleep)
    : paste_(paste), queue_(queue), sleep_(std::move(sleep)) {}

void ClipboardPaster::pasteInto(platform::Pid pid) {
    queue_.async([this, pid] {
        sleep_(kStartDelay);
        run(pid);
    });
}

void ClipboardPaster::run(platform::Pid pid) {
    for (int look = 0;; ++look) {
        if (paste_.frontmostPid() == pid) break;
        // The target never came to the front: paste nothing rather than into someone else.
        if (look == kFrontPolls) return;
        sleep_(kFrontPoll);
    }
    if (!paste_.pressPasteMenuItem(pid)) paste_.postPasteKeystroke(pid);
}

}  // namespace clipboard
