#pragma once
// The file shelf tool: a floating panel that holds references to files until the user drags
// them out again. While it runs it follows every drag on the desktop; a drag of files to the
// outer left or right edge of a screen, or shaken left and right, opens ("summons") the panel
// at that edge without taking the focus, and a summoned panel that received nothing closes
// again 0.45 s after the drag ends. Main thread only; the panel observes it.
//
// Files promised by a drag (written only when dropped) are received into the shelf's private
// folder; the shelf deletes those copies when they leave the shelf by removal, clearing or
// stopping. Every other file is the user's own and is never touched.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Observers.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/DragWatch.h"
#include "platform/Pasteboard.h"
#include "platform/PointerMonitor.h"
#include "platform/Screens.h"
#include "settings/Toolbox.h"
#include "tools/ShelfFiles.h"

namespace tools {

inline constexpr const char* kShelfQueueName = "com.brisklet.shelf.availability";
// The panel's size, and its distance from the edges of the work area when summoned.
inline constexpr base::Size kShelfPanelSize{420, 310};
inline constexpr double kShelfPanelMargin = 12;
// How close to a work area's outer edge a file drag summons the shelf.
inline constexpr double kShelfEdgeZone = 24;
// Screens whose edges are closer than this are neighbours: their shared edge summons nothing.
inline constexpr double kNeighbourGap = 4;
// A shake: three reversals of steps of at least 14 within 0.45 s.
inline constexpr double kShakeStep = 14;
inline constexpr base::Duration kShakeWindow = std::chrono::milliseconds(450);
// How long a summoned, still empty shelf stays after the drag that summoned it ends.
inline constexpr base::Duration kAutoHideDelay = std::chrono::milliseconds(450);

// The panel window (the Qt view). It calls its `dismissed` callback once when it closes.
class ShelfPanel {
public:
    virtual ~ShelfPanel() = default;
    // Brings the panel forward; without `activate` the keyboard focus stays where it is.
    virtual void raise(bool activate) = 0;
    virtual void close() = 0;
    // Shows the file chooser; `chosen` gets the chosen paths (none when cancelled).
    virtual void choose(std::function<void(std::vector<std::string>)> chosen) = 0;
    virtual void cancelChooser() = 0;
};

struct FileShelfNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Screens* screens = nullptr;
    // Absent either: the shelf is never summoned by a drag.
    platform::PointerMonitor* pointerMonitor = nullptr;
    platform::DragWatch* dragWatch = nullptr;
    platform::Pasteboard* pasteboard = nullptr;
    // Where the availability check runs (files may sit on a slow or hung mount).
    base::SerialQueue* queue = nullptr;
    // The private folder promised files are received into.
    std::filesystem::path promiseFolder;
    // Makes the panel: summoned panels get their frame, opened ones none (the view places it).
    std::function<std::unique_ptr<ShelfPanel>(class FileShelf&, std::optional<base::Rect> frame,
                                              std::function<void()> dismissed)>
        makePanel;
};

class FileShelf final : public settings::DesktopModule {
public:
    // `installMonitor` false: the shelf never follows drags (tests of the content alone).
    FileShelf(FileShelfNeeds needs, bool installMonitor);
    ~FileShelf() override;

    // Opens the panel as the user's own window: it never closes by itself.
    void open() override;
    // Ends the tool for good: closes the panel, forgets the files, deletes promised copies.
    void stop() override;

    // Published state; observers hear of every change.
    const ShelfFiles& files() const { return files_; }
    const std::set<std::string>& missingKeys() const { return missingKeys_; }
    bool isMissing(const std::string& path) const { return missingKeys_.contains(ShelfFiles::canonicalKey(path)); }
    bool targeted() const { return targeted_; }
    const std::string& notice() const { return notice_; }
    bool autoClear() const { return autoClear_; }
    bool panelOpen() const { return panel_ != nullptr; }
    bool autoSummoned() const { return autoSummoned_; }
    bool stopped() const { return stopped_; }
    base::ObserverId observe(std::function<void()> changed) { return observers_.add(std::move(changed)); }
    void unobserve(base::ObserverId id) { observers_.remove(id); }

    // From the panel.
    void choose();
    void clear();
    void removeMissing();
    void remove(const std::string& path);
    void setAutoClear(bool on);
    void setTargeted(bool on);
    void setNotice(std::string text);
    void setDraggingOut(bool on);
    // Adds the local files of a list of URIs (a drop, a paste, the chooser).
    void didDropFiles(const std::vector<std::string>& uris);
    // The panel's paste key: the file URIs on the general pasteboard. False when there are none.
    bool pasteFromClipboard();
    // A drag out of the shelf ended; `dropped` false when it was refused or cancelled.
    void handleDragCompleted(const std::vector<std::string>& paths, bool dropped);
    void resetDragTracking(bool syncPasteboard);

    // File promises: the private folder to receive into (none, with the notice set, when it
    // cannot be made safely), each file as it arrives, and each that failed.
    std::optional<std::filesystem::path> preparePromiseFolder();
    void didReceivePromisedFile(const std::string& path, const std::filesystem::path& folder);
    void promisedFileFailed(const std::string& description);
    // Whether `path` lies inside `folder` once both are normalised and their links resolved.
    static bool isManagedTempPath(const std::string& path, const std::filesystem::path& folder);

    // A drag event from the desktop (the monitor's handler; tests call it directly).
    void handleDragEvent(const platform::PointerEvent& event);
    // Where a summoned panel goes: at the edge of `visible`, its middle following the pointer.
    static base::Rect summonedFrame(const base::Rect& visible, bool rightEdge, double pointerY);

private:
    void changed() { observers_.notify(); }
    void installDragMonitor();
    void removeDragMonitor();
    bool detectDragShake(double x);
    void summonAtEdge(const base::Rect& visible, bool rightEdge, double pointerY);
    void openPanel(std::optional<base::Rect> frame);
    void scheduleAutoHideIfEmpty();
    void refreshAvailability();
    void cleanupManagedTempFile(const std::string& key);
    void cleanupAllManagedTempFiles();
    void panelDismissed();

    FileShelfNeeds needs_;
    ShelfFiles files_;
    std::set<std::string> missingKeys_;
    bool targeted_ = false;
    std::string notice_;
    bool autoClear_ = true;
    bool isDraggingOut_ = false;
    std::unique_ptr<ShelfPanel> panel_;
    bool picking_ = false;
    bool stopped_ = false;
    bool autoSummoned_ = false;
    base::ScheduledTask autoHide_;
    // Bumped by every new or cancelled availability check: older results are dropped.
    std::uint64_t availabilityEpoch_ = 0;
    struct Promised {
        std::string path;
        std::filesystem::path folder;
    };
    std::map<std::string, Promised> promisedTempFiles_;
    platform::PointerMonitor::Token dragMonitor_ = 0;
    std::int64_t lastDragCount_ = 0;
    bool activeFileDrag_ = false;
    // The screens as the current file drag began.
    std::optional<std::vector<platform::Screen>> dragScreens_;
    std::optional<double> lastDragX_;
    int lastDragDirection_ = 0;
    std::vector<base::Instant> shakeFlipTimes_;
    base::Observers<> observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tools
