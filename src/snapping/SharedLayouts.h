#pragma once
// Keeps the custom layouts in step with "Larkspin Layouts.json" in a folder the user links:
// remembers the folder across launches, watches it, merges the file after every change there
// and writes the local layouts shortly after every local change. Publishes the linked folder
// and a one-line problem text for the settings section.
//
// All state belongs to the main thread; the I/O queue only opens the folder, reads the file
// and writes it under the folder's lock (merging in, from values copied when the work was
// queued, what another program wrote meanwhile). `generation` drops results
// that a connect or disconnect overtook, `localRevision` drops reads that a local change
// overtook, and `saving` keeps the settings store's echo of an applied merge from counting
// as a local change.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Defaults.h"
#include "base/Observers.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/FolderWatch.h"
#include "snapping/Layouts.h"
#include "snapping/ZoneFile.h"

namespace snapping {

struct SyncDelays {
    base::Duration reload = std::chrono::milliseconds(150);  // folder event to reload
    base::Duration write = std::chrono::milliseconds(450);   // local change to write
    base::Duration retry = std::chrono::seconds(5);          // between attempts to open a restored folder
};

class SharedLayouts {
public:
    static constexpr const char* queueName = "larkspin.sharedlayouts.io";
    // The linked folder's path, as plain text; empty or missing: none is linked.
    static constexpr base::Setting<std::string> folderSetting{"sharedLayoutFolder", ""};
    // Set while local layouts wait to reach the file, so that a restart merges them in
    // instead of letting the file replace them.
    static constexpr base::Setting<bool> pendingSetting{"sharedLayoutPendingWrite", false};
    // What the file held when it last agreed with the local layouts (in the file's own
    // format), kept while a folder is linked, so that a merge after a restart, even one after
    // a run that never reached the folder, still tells which side changed a layout rather
    // than letting every local layout win.
    static constexpr base::Setting<std::string> syncedBaseSetting{"sharedLayoutSyncedBase", ""};
    // While local changes wait, when each waiting layout was last edited here ({"id": ms
    // since 1970}), so that a layout edited on two computers goes to the later edit.
    static constexpr base::Setting<std::string> editTimesSetting{"sharedLayoutEditTimes", ""};

    static constexpr const char* kChosenUnreadable = "Can’t read that folder. Select a downloaded folder and try again.";
    static constexpr const char* kRetrying = "Shared folder is temporarily unreachable. Retrying shortly.";
    static constexpr const char* kUnreachable =
        "Shared folder is currently unreachable. It remains linked until you disconnect.";
    static constexpr const char* kPaused =
        "Sync paused. Waiting for the layouts file to finish downloading and validate.";
    static constexpr const char* kWriteFailed =
        "Unable to write to the selected folder right now. Will retry on next change.";
    static constexpr const char* kLocalInvalid =
        "A custom layout reaches past the screen edge, so your layouts are not being shared. "
        "Keep Left plus Width and Top plus Height within 100%.";

    using Delays = SyncDelays;
    // The local layouts, and the one way a merge reaches the settings: (merged, the local
    // layouts they replace).
    using ReadZones = std::function<std::vector<Zone>()>;
    using WriteZones = std::function<void(const std::vector<Zone>& merged, const std::vector<Zone>& previous)>;
    using ObserverId = std::uint64_t;

    SharedLayouts(base::Scheduler& scheduler, base::SerialQueue& io, platform::FolderWatch& watch,
                  base::Defaults& defaults, ReadZones readZones, WriteZones writeZones, Delays delays = {});
    ~SharedLayouts();
    SharedLayouts(const SharedLayouts&) = delete;
    SharedLayouts& operator=(const SharedLayouts&) = delete;

    // Empty when no folder is linked.
    const std::string& folder() const { return folder_; }
    // Empty when there is no problem.
    const std::string& issue() const { return issue_; }
    // Told after `folder` or `issue` changed.
    ObserverId observe(std::function<void()> observer);
    void unobserve(ObserverId id);

    // Reconnects the saved folder at launch.
    void resume();
    // The local custom layouts changed.
    void changed();
    // Links a folder. `first` asks for a first merge with the local layouts; `preserveOnFailure`
    // keeps the link (and retries) when the folder cannot be opened; `attempt` is 0 for a new
    // link and counts retries.
    void connect(const std::filesystem::path& folder, bool first, bool preserveOnFailure, int attempt);
    // The user chose a folder.
    void link(const std::filesystem::path& folder) { connect(folder, true, false, 0); }
    // Unlinks the folder; the local layouts and the file stay as they are.
    void disconnect();

    // What the tests look at.
    bool watching() const { return watch_ != nullptr; }
    bool dirty() const { return dirtyWrite_; }
    bool firstMergePending() const { return pendingFirstMerge_; }
    bool awayEdits() const { return awayEdits_; }
    std::filesystem::path file() const { return std::filesystem::path(folder_) / ZoneFile::fileName; }
    // Runs on the I/O queue once a write has checked the file and just before it writes, so a
    // test can make another program's write overlap this one.
    void setBeforeWriteForTests(std::function<void()> hook) { beforeWrite_ = std::move(hook); }

private:
    void resetActiveWatchers();
    void scheduleReload();
    void scheduleConnectRetry(std::filesystem::path folder, bool first, int nextAttempt, std::uint64_t generation);
    void write(bool create);
    void load(bool first);
    void folderEvent(platform::FolderEvent event, std::uint64_t generation, const platform::FolderWatch::Handle* from);
    void openFailed(const std::filesystem::path& folder, bool first, bool preserveOnFailure, int attempt,
                    std::uint64_t generation);
    // Watches the nearest folder above the linked one that exists, to try again when the
    // linked folder comes back.
    void watchForReturn();
    void setIssue(std::string text);
    void setFolder(std::string path);
    void setDirty(bool dirty);
    void persistPending();
    // Notes the time of every local layout that differs from what was last seen here.
    void noteLocalEdits();
    void notify();
    bool localListValid() const { return ZoneFile::valid(readZones_()); }
    // Runs `work` on the main thread unless this object is gone by then.
    void onMain(std::function<void()> work);

    base::Scheduler& scheduler_;
    base::SerialQueue& io_;
    platform::FolderWatch& folderWatch_;
    base::Defaults& defaults_;
    ReadZones readZones_;
    WriteZones writeZones_;
    Delays delays_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    std::string folder_;
    std::string issue_;
    std::unique_ptr<platform::FolderWatch::Handle> watch_;
    std::unique_ptr<platform::FolderWatch::Handle> returnWatch_;
    bool opening_ = false;
    bool saving_ = false;
    base::ScheduledTask pending_;
    base::ScheduledTask pendingReload_;
    base::ScheduledTask pendingRetry_;
    base::ScheduledTask pendingReturn_;
    // A write waiting for another program on this folder to finish its own.
    base::ScheduledTask pendingLock_;
    int lockAttempts_ = 0;
    static constexpr int kLockAttempts = 200;
    static constexpr base::Duration kLockRetry = std::chrono::milliseconds(25);
    std::uint64_t generation_ = 0;
    std::uint64_t localRevision_ = 0;
    bool pendingFirstMerge_ = false;
    bool dirtyWrite_ = false;
    // Local layouts from before a restart that the file has not seen.
    bool pendingLocalMerge_ = false;
    // Local edits made while the folder was away: merged with the file when it is back, as
    // another computer may have edited it meanwhile, rather than written over it.
    bool awayEdits_ = false;
    std::optional<Sha256> lastSyncedHash_;
    // What the file held when it last agreed with the local layouts, kept across restarts.
    std::optional<std::vector<Zone>> syncedBase_;
    // The hash of that content in the file, as last read or written in this run: a write
    // finding anything else there merges it first instead of writing over it.
    std::optional<Sha256> syncedHash_;
    // When each local layout not yet in the file was edited here.
    std::map<std::string, base::WallTime> editedAt_;
    // The local layouts as last seen, to tell which ones a local change touched.
    std::vector<Zone> localSeen_;
    std::function<void()> beforeWrite_;
    base::Observers<> observers_;
};

}  // namespace snapping
