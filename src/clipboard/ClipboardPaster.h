#pragma once
// Pastes what the pasteboard holds into an application as if the user chose Paste there.
// The caller has written the content and asked the application to come to the front; the
// paster waits briefly for it to be in front, presses its Paste menu item, and types the
// paste keystroke when there is no item to press. Nothing is reported back.
#include <functional>

#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "platform/ApplicationPaste.h"

namespace clipboard {

inline constexpr const char* kPasteQueueName = "com.mossgrid.clipboard.paste";

class ClipboardPaster {
public:
    // Delays of the paste job: before it starts, and each look for the target in front.
    static constexpr base::Duration kStartDelay = std::chrono::milliseconds(40);
    static constexpr base::Duration kFrontPoll = std::chrono::milliseconds(25);
    static constexpr int kFrontPolls = 8;

    using Sleep = std::function<void(base::Duration)>;

    // `sleep` blocks the paste queue (tests pass one that only records).
    ClipboardPaster(platform::ApplicationPaste& paste, base::SerialQueue& queue, Sleep sleep);

    // Returns at once; the paste runs on the queue about 40 ms later.
    void pasteInto(platform::Pid pid);

private:
    void run(platform::Pid pid);

    platform::ApplicationPaste& paste_;
    base::SerialQueue& queue_;
    Sleep sleep_;
};

}  // namespace clipboard
