#pragma once
// Puts text into the focused text field of another application, over its selection or at
// its caret, as if the user had typed it: through the accessibility bus, writing the
// field's selected text and checking that the field changed; else with the text on the
// pasteboard and the application's own Paste menu item pressed, the user's pasteboard put
// back afterwards. Never by typing keys: when neither way works the caller learns false
// (dictation then copies the text instead).
//
// All accessibility work runs on the accessibility interface's own thread, one insertion
// after another; the main thread never waits for it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"

namespace clipboard {

struct InserterNeeds {
    platform::Accessibility& accessibility;
    // The process of the application in front; called on the inserter's thread.
    std::function<std::optional<platform::Pid>()> frontmost;
    // Runs a step on the main thread and waits for it (the pasteboard's write, every
    // restore); false when it could not run.
    std::function<bool(std::function<void()>)> onMain;
    // Blocks the inserter's thread for the pauses between the checks of a write.
    std::function<void(base::Duration)> sleep;
    // The paste way; without these only the accessibility write is tried.
    platform::Pasteboard* pasteboard = nullptr;
    base::Scheduler* scheduler = nullptr;
};

// A copy of what the pasteboard held, to put back after the paste way.
struct PasteboardSnapshot {
    std::vector<std::vector<std::pair<std::string, platform::Bytes>>> items;
};

class Inserter {
public:
    // The most characters of a field whose whole text is read.
    static constexpr long kLargestReadField = 65'536;
    // Pauses before the three checks of a write.
    static constexpr base::Duration kChecks[3] = {base::Duration::zero(), std::chrono::microseconds(50'000),
                                                 std::chrono::microseconds(200'000)};
    static constexpr std::size_t kSnapshotItems = 32;
    static constexpr std::size_t kSnapshotBytes = 4'194'304;
    static constexpr base::Duration kRestoreDelay = std::chrono::milliseconds(450);

    explicit Inserter(InserterNeeds needs);
    ~Inserter();
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    // Main thread: returns at once; `done` runs later on the main thread (through the
    // scheduler) with whether the text arrived in process `pid`'s field.
    void insertIntoFocusedAsync(std::string text, platform::Pid pid, std::function<void(bool)> done);

    // The steps, each on the inserter's thread (public for the tests).
    // The whole strategy; without `target` the application in front is the target.
    bool insertIntoFocused(const std::string& text, std::optional<platform::Pid> target);
    // Writes the text as the element's selected text and checks that the field changed.
    bool insert(const std::string& text, const platform::AxRef& element);
    // The text with one space in front when the character before the element's caret wants it.
    std::string spaced(const std::string& text, const platform::AxRef& element,
                       std::optional<platform::TextSpan> range, std::optional<std::string> value);
    bool pasteViaMenuBar(const std::string& text, platform::Pid pid);
    // The application's Paste menu item: Edit and the fourth menu first, then the others;
    // in each the Ctrl+V item, else the first item titled "Paste".
    platform::AxRef findPasteMenuItem(platform::Pid pid);
    struct MenuMatch {
        platform::AxRef shortcutItem, titledItem;
    };
    MenuMatch searchMenus(const std::vector<platform::AxRef>& barItems);

    // The pasteboard, at most 32 items and 4 MiB, without markers and pseudo types.
    PasteboardSnapshot snapshotPasteboard();
    // Main thread: puts the snapshot back unless the pasteboard changed since `changeCount`.
    void restorePasteboard(const PasteboardSnapshot& snapshot, std::int64_t changeCount);

private:
    bool isFrontmost(platform::Pid pid);

    InserterNeeds needs_;
    // Cleared when the inserter goes, so a late result or restore is dropped.
    std::shared_ptr<bool> alive_;
    struct Jobs;
    std::unique_ptr<Jobs> jobs_;
};

}  // namespace clipboard
