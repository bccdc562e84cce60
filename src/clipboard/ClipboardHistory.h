#pragma once
// The running clipboard tool: hears of each change of the pasteboard, records each new copy in its store,
// keeps pins (and, when allowed, the rest) on disk, and holds what the panel shows. Choosing
// an entry writes it back and pastes it into the application the user came from.
// Main thread only; reading the pasteboard's content happens on the reader queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Defaults.h"
#include "base/Observers.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "clipboard/ClipStore.h"
#include "clipboard/ClipboardFiles.h"
#include "clipboard/ClipboardPaster.h"
#include "clipboard/ThumbnailCache.h"
#include "platform/Apps.h"
#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"
#include "platform/Trust.h"
#include "platform/WorkspaceEvents.h"
#include "settings/ActionCatalogue.h"
#include "settings/Toolbox.h"

namespace clipboard {

// Capture is paused by the user; kept across launches.
inline constexpr base::Setting<bool> kClipboardPaused{"clipboard.paused", false};

class ClipboardHistory;

// The panel window as the history drives it (the Qt view implements it).
class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual bool isOpen() const = 0;
    // Creates and shows the panel; it calls `panelDismissed` once when it goes away.
    virtual void show() = 0;
    // Moves an open panel onto the screen under the pointer and brings it forward.
    virtual void reposition() = 0;
    virtual void close() = 0;
};

// What a history works with: the platform interfaces it uses and its runtime's files and queues.
struct HistoryNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Pasteboard& pasteboard;
    platform::Apps& apps;
    const platform::Trust* trust = nullptr;
    platform::WorkspaceEvents* workspace = nullptr;
    const platform::ImageTranscoder* transcoder = nullptr;
    ClipboardFiles& files;
    // Reads pasteboard content (which may take a while) off the main thread.
    base::SerialQueue& reader;
    ClipboardPaster* paster = nullptr;
};

// The actions the panel offers on its current entry, by the entry's kind.
enum class EntryAction { pastePlain, recognizeText, removeBackground, optimize, sendToShelf };
struct EntryButton {
    EntryAction action;
    std::string title;
    std::string symbol;
};
// What the entry actions reach outside the history: other subsystems' catalogue actions (the
// media studio's "mediaStudio", the shelf's files action), the program-wide notice and the
// text tools' recognition of an encoded image.
struct EntryHooks {
    std::function<bool(std::string_view id)> hasAction;
    std::function<void(std::string_view id, const settings::ActionArgs& args)> runAction;
    std::function<void(const std::string&)> programNotice;
    // Reads an image's text off the main thread, copies it as the program's own and shows it,
    // `target` being the card's paste target. `done` runs on the main thread: nothing when
    // the text was copied (before it shows), else what to tell the user. Absent: no "OCR Text".
    std::function<void(const platform::Bytes& data, std::optional<platform::Pid> target,
                       std::function<void(std::optional<std::string> failure)> done)>
        recognizeImage;
};
// The catalogue action that puts files on the shelf; "files" holds their paths, each ended by a NUL.
inline constexpr std::string_view kShelfAddFilesAction = "shelf.addFiles";

class ClipboardHistory final : public settings::DesktopModule {
public:
    static constexpr base::Duration kNoticeLifetime = std::chrono::seconds(15);
    static constexpr const char* kOwnName = "Brisklet";

    struct Options {
        bool startWatcher = true;
        bool seedCurrent = true;
    };

    ClipboardHistory(HistoryNeeds needs, Options options);
    ClipboardHistory(HistoryNeeds needs) : ClipboardHistory(std::move(needs), Options{}) {}
    ~ClipboardHistory() override;

    // The module of the tool registry.
    void open() override;
    void stop() override;

    // Published state.
    const ClipStore& store() const { return store_; }
    bool paused() const { return paused_; }
    const std::string& notice() const { return notice_; }
    const std::string& search() const { return search_; }
    const std::optional<std::string>& selected() const { return selected_; }
    bool stopped() const { return stopped_; }
    bool shouldPersistUnpinned() const;
    // Whether choosing an entry can paste it (the desktop lets the program control windows).
    bool trusted() const;
    // The wall clock the copy times come from (ages are counted against it).
    base::WallTime now() const { return needs_.scheduler.clock().wallNow(); }

    void setSearch(std::string text);
    void setSelected(std::optional<std::string> id);
    // The visible results and the highlighted one (the selection, else the first result).
    std::vector<ClipStore::Entry> results() const { return store_.results(search_); }
    std::optional<ClipStore::Entry> current() const;

    // The keyboard hub saw Ctrl+C or Ctrl+X: look at the pasteboard twice soon after.
    void willCopy();
    // The program wrote this text to the pasteboard itself.
    void recordGeneratedText(const std::string& text);
    // The program wrote to the pasteboard again what the history holds already: the watcher
    // must not take it for someone else's copy.
    void adoptOwnWrite();
    // Another of the program's tools wrote this text.
    void syncChangeCountAfterExternalWrite(const std::string& text);
    // Reads and records the pasteboard; `manual` reports why nothing was recorded.
    void capture(bool manual, std::optional<platform::RunningApp> explicitSource = std::nullopt);
    void togglePin(const std::string& id);
    void remove(const std::string& id);
    void clearUnpinned();
    void clear();
    void togglePause();

    // Panel and paste-back.
    void move(int delta);
    // `copyOnly`: the user held Alt (or asked to copy without pasting).
    void submitCurrent(bool copyOnly = false);
    void quickSelect(int index, bool copyOnly = false);
    // Takes its own copy: the entry usually lives in the store, which choosing it reorders.
    void select(ClipStore::Entry entry, bool copyOnly);
    // Esc in the panel: empties a search (true) or lets the panel close (false).
    bool cancel();
    // The panel went away (any reason).
    void panelDismissed();

    // Entry actions: the buttons for an entry (none for an action whose subsystem is not in
    // the build), and running one; an entry of another kind does nothing.
    void setEntryHooks(EntryHooks hooks) { hooks_ = std::move(hooks); }
    std::vector<EntryButton> entryButtons(const ClipStore::Entry& entry) const;
    void runEntryAction(EntryAction action, const ClipStore::Entry& entry);

    void setPanelHost(std::unique_ptr<PanelHost> host) { panel_ = std::move(host); }
    PanelHost* panelHost() const { return panel_.get(); }
    void setThumbnails(ThumbnailSink* sink) { thumbnails_ = sink; }
    // Called after every change of the published state.
    std::uint64_t observe(std::function<void()> observer);
    void unobserve(std::uint64_t id);

    std::int64_t lastObservedChangeCount() const { return lastObservedChangeCount_; }
    const std::optional<platform::RunningApp>& lastExternalApp() const { return lastExternalApp_; }
    const std::optional<platform::RunningApp>& previousApp() const { return previousApp_; }

private:
    struct ReadResult;

    void seedCurrentPasteboard();
    void installWorkspaceObserver();
    void syncWatcher();
    // The pasteboard announced a change (or the panel opens): record it unless seen already.
    void pasteboardChanged();
    bool allowed(const std::optional<std::string>& bundleId) const;
    std::string ignoreList() const;
    void readThen(std::function<void(ReadResult)> done);
    void finishCapture(bool manual, std::int64_t start, std::uint64_t epoch, std::optional<platform::RunningApp> source,
                       std::optional<std::string> frontId, ReadResult result);
    void applyPersistence();
    // The "keep unpinned items" switch changed: rewrite or drop the history file.
    void persistUnpinnedChanged(bool persist);
    void writePins();
    void writeHistory();
    void setNotice(std::string text);
    void cancelPending();
    void resetThumbnails();
    void closePanel();
    std::optional<platform::RunningApp> pasteTarget() const;
    std::optional<std::string> nameOfRunning(const std::optional<std::string>& bundleId) const;
    void changed();
    void pastePlain(const ClipStore::Entry& entry);
    void recognizeText(const ClipStore::Entry& entry);
    void openInStudio(const ClipStore::Entry& entry, std::string_view tab);
    void sendToShelf(const ClipStore::Entry& entry);

    HistoryNeeds needs_;
    EntryHooks hooks_;
    // The private folder of images handed to the studio; made on first use.
    std::optional<std::filesystem::path> handOverFolder_;
    ClipStore store_;
    bool paused_ = false;
    std::string notice_;
    std::string search_;
    std::optional<std::string> selected_;

    std::unique_ptr<PanelHost> panel_;
    ThumbnailSink* thumbnails_ = nullptr;
    std::optional<platform::Pasteboard::ObserverId> watcher_;
    // The application of the last Ctrl+C or Ctrl+X while its looks are pending: the copy it
    // makes is its own, even when another application comes forward first.
    std::optional<platform::RunningApp> copyKeyApp_;
    base::ScheduledTask pendingFirst_;
    base::ScheduledTask pendingSecond_;
    std::optional<platform::WorkspaceEvents::Token> workspaceToken_;
    bool sleeping_ = false;
    bool stopped_ = false;
    std::uint64_t captureEpoch_ = 0;
    std::optional<base::Instant> noticeUpdatedAt_;
    std::int64_t lastObservedChangeCount_ = 0;
    std::optional<platform::RunningApp> previousApp_;
    std::optional<platform::RunningApp> lastExternalApp_;
    // Work that comes back from a queue checks this before touching the instance.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Defaults::ObserverId settingsObserver_ = 0;
    base::Observers<> observers_;
};

// "Return to paste, Alt+Return to copy." and the other texts the panel shows.
namespace texts {
inline constexpr const char* kSkippedExcluded = "Skipped an item from an excluded app.";
inline constexpr const char* kSkippedPrivate = "Skipped a private, unavailable or oversized item.";
inline constexpr const char* kSkippedOversized = "Skipped an oversized item.";
inline constexpr const char* kPinLimit = "Pinned storage limit reached. Unpin an item first.";
inline constexpr const char* kUnableToCopy = "Unable to copy this item.";
inline constexpr const char* kCopiedPlain = "Copied plain text. Press Ctrl+V to paste.";
inline constexpr const char* kCouldNotPrepareImage = "Could not prepare image: ";
inline constexpr const char* kExtractingText = "Extracting text from image\u2026";
inline constexpr const char* kCopiedUntrusted = "Copied. Pasting directly needs an EWMH window manager.";
}  // namespace texts

}  // namespace clipboard
