#include "snapping/SharedLayouts.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/FileLock.h"
#include "base/JsonReading.h"

namespace snapping {

namespace {

// Runs `work` on the main thread, unless the object behind `life` is gone by then.
void postBack(base::Scheduler& scheduler, std::weak_ptr<int> life, std::function<void()> work) {
    scheduler.post([life = std::move(life), work = std::move(work)] {
        if (life.lock()) work();
    });
}

struct ReadResult {
    std::optional<ZoneFile> file;  // none: missing, unreadable, not decodable or not valid
    Sha256 hash{};
    std::optional<base::WallTime> modified;  // the file's, which its writer sets to its latest edit
};

std::optional<base::WallTime> modifiedTime(const std::filesystem::path& file) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::time_point_cast<base::WallTime::duration>(std::chrono::file_clock::to_sys(time));
}

std::string encodeEditTimes(const std::map<std::string, base::WallTime>& times) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, at] : times)
        out[id] = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return out.dump();
}

std::map<std::string, base::WallTime> decodeEditTimes(std::string_view text) {
    std::map<std::string, base::WallTime> out;
    auto parsed = base::parseJson(text);
    if (!parsed || !parsed->is_object()) return out;
    for (const auto& [id, at] : parsed->items())
        if (at.is_number_integer())
            out[id] = base::WallTime(std::chrono::duration_cast<base::WallTime::duration>(
                std::chrono::milliseconds(at.get<std::int64_t>())));
    return out;
}

ReadResult readValidFile(const std::filesystem::path& file) {
    ReadResult result;
    auto content = readSharedFile(file);
    if (!content) return result;
    auto decoded = ZoneFile::decode(content->data);
    if (decoded && decoded->valid()) result.file = std::move(decoded);
    result.hash = content->hash;
    result.modified = modifiedTime(file);
    return result;
}

}  // namespace

SharedLayouts::SharedLayouts(base::Scheduler& scheduler, base::SerialQueue& io, platform::FolderWatch& watch,
                             base::Defaults& defaults, ReadZones readZones, WriteZones writeZones, Delays delays)
    : scheduler_(scheduler),
      io_(io),
      folderWatch_(watch),
      defaults_(defaults),
      readZones_(std::move(readZones)),
      writeZones_(std::move(writeZones)),
      delays_(delays) {}

SharedLayouts::~SharedLayouts() { life_.reset(); }

SharedLayouts::ObserverId SharedLayouts::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void SharedLayouts::unobserve(ObserverId id) { observers_.remove(id); }

void SharedLayouts::notify() {
    observers_.notify();
}

void SharedLayouts::setIssue(std::string text) {
    if (text == issue_) return;
    issue_ = std::move(text);
    notify();
}

void SharedLayouts::setFolder(std::string path) {
    if (path == folder_) return;
    folder_ = std::move(path);
    notify();
}

void SharedLayouts::setDirty(bool dirty) {
    dirtyWrite_ = dirty;
    persistPending();
}

void SharedLayouts::persistPending() {
    bool wanted = !folder_.empty() && (dirtyWrite_ || pendingLocalMerge_);
    auto keep = [this](const base::Setting<std::string>& setting, const std::optional<std::string>& value) {
        if (value) {
            if (defaults_.get(setting) != *value) defaults_.set(setting, *value);
        } else if (defaults_.contains(setting)) {
            defaults_.remove(setting);
        }
    };
    std::optional<std::string> encodedBase;
    if (!folder_.empty() && syncedBase_) encodedBase = ZoneFile{*syncedBase_}.encode();
    keep(syncedBaseSetting, encodedBase);
    keep(editTimesSetting, wanted && !editedAt_.empty() ? std::optional(encodeEditTimes(editedAt_)) : std::nullopt);
    bool stored = defaults_.get(pendingSetting);
    if (wanted == stored) return;
    if (wanted)
        defaults_.set(pendingSetting, true);
    else
        defaults_.remove(pendingSetting);
}

void SharedLayouts::resume() {
    auto path = defaults_.get(folderSetting);
    if (path.empty()) return;
    // Local changes that never reached the file before the last quit are merged in, not lost.
    pendingLocalMerge_ = defaults_.get(pendingSetting);
    syncedBase_.reset();
    if (auto base = ZoneFile::decode(defaults_.get(syncedBaseSetting))) syncedBase_ = std::move(base->zones);
    editedAt_ = pendingLocalMerge_ ? decodeEditTimes(defaults_.get(editTimesSetting))
                                   : std::map<std::string, base::WallTime>{};
    connect(path, false, true, 0);
}

void SharedLayouts::connect(const std::filesystem::path& folder, bool first, bool preserveOnFailure, int attempt) {
    resetActiveWatchers();
    setFolder(folder.string());
    if (attempt == 0) {
        setIssue("");
        lastSyncedHash_.reset();
        syncedHash_.reset();
        pendingFirstMerge_ = first;
        // A folder the user links gets a first merge, which keeps local-only layouts anyway.
        if (first) {
            pendingLocalMerge_ = false;
            syncedBase_.reset();
            editedAt_.clear();
        }
        localSeen_ = readZones_();
        awayEdits_ = false;
        setDirty(false);
    }
    auto generation = generation_;
    defaults_.set(folderSetting, folder_);
    opening_ = true;

    std::weak_ptr<int> life = life_;
    auto& scheduler = scheduler_;
    auto& watcher = folderWatch_;
    auto path = folder_;
    auto file = this->file();
    io_.async([=, this, &scheduler, &watcher] {
        auto opened = std::make_shared<std::unique_ptr<platform::FolderWatch::Handle>>(watcher.open(path));
        if (!*opened) {
            postBack(scheduler, life, [=, this] { openFailed(path, first, preserveOnFailure, attempt, generation); });
            return;
        }
        std::error_code ec;
        bool present = std::filesystem::exists(file, ec);
        postBack(scheduler, life, [=, this] {
            if (generation != generation_) return;  // the descriptor closes with `opened`
            opening_ = false;
            returnWatch_.reset();
            pendingReturn_.cancel();
            watch_ = std::move(*opened);
            const auto* from = watch_.get();
            std::weak_ptr<int> alive = life_;
            watch_->start([this, alive, generation, from](platform::FolderEvent event) {
                if (alive.lock()) folderEvent(event, generation, from);
            });
            bool firstMerge = first || pendingFirstMerge_;
            if ((firstMerge || pendingLocalMerge_ || awayEdits_) && !present)
                write(true);
            else
                load(firstMerge);
        });
    });
}

void SharedLayouts::openFailed(const std::filesystem::path& folder, bool first, bool preserveOnFailure, int attempt,
                               std::uint64_t generation) {
    if (generation != generation_) return;
    opening_ = false;
    if (preserveOnFailure) {
        if (dirtyWrite_) awayEdits_ = true;
        if (attempt > 1) {
            setIssue(kUnreachable);
            watchForReturn();
            return;
        }
        setIssue(kRetrying);
        scheduleConnectRetry(folder, first, attempt + 1, generation);
        return;
    }
    setFolder("");
    pendingFirstMerge_ = false;
    setDirty(false);
    setIssue(kChosenUnreadable);
    defaults_.remove(folderSetting);
}

void SharedLayouts::watchForReturn() {
    auto generation = generation_;
    bool first = pendingFirstMerge_;
    std::weak_ptr<int> life = life_;
    auto& scheduler = scheduler_;
    auto& watcher = folderWatch_;
    std::filesystem::path folder = folder_;
    io_.async([=, this, &scheduler, &watcher] {
        auto opened = std::make_shared<std::unique_ptr<platform::FolderWatch::Handle>>();
        for (auto above = folder.parent_path(); !above.empty(); above = above.parent_path()) {
            *opened = watcher.open(above.string());
            if (*opened || above == above.root_path()) break;
        }
        if (!*opened) return;
        postBack(scheduler, life, [=, this] {
            if (generation != generation_) return;
            returnWatch_ = std::move(*opened);
            returnWatch_->start([this, generation, first](platform::FolderEvent) {
                if (generation != generation_) return;
                // Bursts of changes above the folder lead to one attempt.
                pendingReturn_.after(scheduler_, delays_.reload, [this, first] { connect(folder_, first, true, 2); });
            });
        });
    });
}

void SharedLayouts::scheduleConnectRetry(std::filesystem::path folder, bool first, int nextAttempt,
                                         std::uint64_t generation) {
    pendingRetry_.after(scheduler_, delays_.retry, [this, folder = std::move(folder), first, nextAttempt, generation] {
        if (generation != generation_) return;
        connect(folder, first, true, nextAttempt);
    });
}

void SharedLayouts::resetActiveWatchers() {
    ++generation_;
    pending_.cancel();
    pendingReload_.cancel();
    pendingRetry_.cancel();
    pendingReturn_.cancel();
    pendingLock_.cancel();
    lockAttempts_ = 0;
    watch_.reset();
    returnWatch_.reset();
    opening_ = false;
}

void SharedLayouts::disconnect() {
    resetActiveWatchers();
    lastSyncedHash_.reset();
    syncedBase_.reset();
    syncedHash_.reset();
    editedAt_.clear();
    pendingFirstMerge_ = false;
    pendingLocalMerge_ = false;
    awayEdits_ = false;
    setFolder("");
    setDirty(false);
    setIssue("");
    defaults_.remove(folderSetting);
}

void SharedLayouts::folderEvent(platform::FolderEvent event, std::uint64_t generation,
                                const platform::FolderWatch::Handle* from) {
    if (generation != generation_ || watch_.get() != from) return;
    if (event == platform::FolderEvent::gone) {
        // The folder was removed, moved or unmounted: its watch reports nothing more, so the
        // link goes back to trying to open it rather than looking healthy and deaf.
        watch_.reset();
        pendingReload_.cancel();
        if (dirtyWrite_) awayEdits_ = true;
        setIssue(kRetrying);
        scheduleConnectRetry(folder_, pendingFirstMerge_, 1, generation_);
        return;
    }
    scheduleReload();
}

void SharedLayouts::scheduleReload() {
    pendingReload_.after(scheduler_, delays_.reload, [this] { load(pendingFirstMerge_); });
}

void SharedLayouts::changed() {
    if (saving_) return;  // the settings store reporting a merge being applied
    if (folder_.empty()) return;
    ++localRevision_;
    if (!watch_) awayEdits_ = true;
    noteLocalEdits();
    setDirty(true);
    pending_.after(scheduler_, delays_.write, [this] { write(false); });
}

void SharedLayouts::noteLocalEdits() {
    auto now = readZones_();
    auto at = scheduler_.clock().wallNow();
    for (const Zone& z : now) {
        auto seen = std::find_if(localSeen_.begin(), localSeen_.end(), [&](const Zone& s) { return s.id == z.id; });
        if (seen == localSeen_.end() || !(*seen == z)) editedAt_[z.id] = at;
    }
    localSeen_ = std::move(now);
}

void SharedLayouts::write(bool create) {
    if (folder_.empty()) return;
    if (awayEdits_ && !create) {
        // The file may have changed elsewhere while the folder was away: read it and merge
        // first (the merge writes), linking the folder again if nothing watches it yet.
        if (watch_)
            load(false);
        else if (!opening_ && !pendingRetry_.pending())
            connect(folder_, pendingFirstMerge_, true, 2);
        return;
    }
    auto zones = readZones_();
    if (!ZoneFile::valid(zones)) {
        // Nothing is written, but the section says why, and reloads keep merging.
        setIssue(kLocalInvalid);
        return;
    }
    auto bytes = ZoneFile{zones}.encode();
    if (!bytes) return;
    auto generation = generation_;
    auto revision = localRevision_;
    auto file = this->file();
    auto hash = sha256(*bytes);
    // Set before the write, so the folder event this very write causes finds its own content.
    lastSyncedHash_ = hash;
    // What the file must still hold for this write to go ahead (unknown: it goes ahead).
    auto expected = create ? std::nullopt : syncedHash_;
    // The file carries the time of the latest edit made here that it takes in, so that the
    // other computers can tell whose edit of a layout came later.
    std::optional<base::WallTime> stamp;
    for (const Zone& z : zones)
        if (auto it = editedAt_.find(z.id); it != editedAt_.end() && (!stamp || it->second > *stamp)) stamp = it->second;

    auto beforeWrite = beforeWrite_;
    auto base = syncedBase_;
    auto editedAt = editedAt_;
    auto lockFile = std::filesystem::path(folder_) / ZoneFile::lockName;

    std::weak_ptr<int> life = life_;
    auto& scheduler = scheduler_;
    io_.async([=, this, &scheduler, bytes = std::move(*bytes), zones = std::move(zones)]() mutable {
        // Two programs on one folder each check the file and then write it: without the lock
        // both checks can pass before either writes, and the later write drops the other's
        // edits. A folder where no lock can be made at all is written as before.
        base::FileLock::Failure failure{};
        auto lock = base::FileLock::tryLock(lockFile, &failure);
        if (!lock && failure == base::FileLock::Failure::busy) {
            postBack(scheduler, life, [=, this] {
                if (generation != generation_) return;
                if (lastSyncedHash_ == hash) lastSyncedHash_.reset();
                if (++lockAttempts_ <= kLockAttempts) {
                    pendingLock_.after(scheduler_, kLockRetry, [this, create] { write(create); });
                    return;
                }
                lockAttempts_ = 0;
                awayEdits_ = true;
                setDirty(true);
                setIssue(kWriteFailed);
            });
            return;
        }
        // With the lock held, a file another computer wrote since it was last read here is
        // merged in now, keeping the local edits (a layout edited on both goes to the later
        // edit), and the merge is what gets written. A file that does not read as valid
        // layouts has nothing to merge and is written over.
        std::optional<std::vector<Zone>> remote;
        auto written = zones;
        auto writtenHash = hash;
        bool unchanged = false;
        if (expected) {
            auto now = readSharedFile(file);
            auto decoded = now && now->hash != *expected ? ZoneFile::decode(now->data) : std::nullopt;
            if (decoded && decoded->valid()) {
                auto modified = modifiedTime(file);
                auto remoteIsLater = [&](const Zone& mine) {
                    auto it = editedAt.find(mine.id);
                    return modified && it != editedAt.end() && *modified > it->second;
                };
                written = mergeKeepingLocalEdits(zones, decoded->zones, base, remoteIsLater);
                if (modified && (!stamp || *modified > *stamp)) stamp = modified;
                if (written == decoded->zones) {
                    unchanged = true;
                    writtenHash = now->hash;
                } else if (auto merged = ZoneFile{written}.encode()) {
                    bytes = std::move(*merged);
                    writtenHash = sha256(bytes);
                }
                remote = std::move(decoded->zones);
            }
        }
        if (beforeWrite) beforeWrite();
        std::optional<base::FileError> error;
        if (!unchanged) {
            error = writeSharedFile(bytes, file, create);
            if (!error && stamp) {
                std::error_code ec;
                std::filesystem::last_write_time(
                    file,
                    std::chrono::file_clock::from_sys(
                        std::chrono::time_point_cast<std::chrono::system_clock::duration>(*stamp)),
                    ec);
            }
        }
        lock.reset();
        postBack(scheduler, life, [=, this] {
            if (generation != generation_) return;
            lockAttempts_ = 0;
            if (!error) {
                if (remote) {
                    // The merge reaches the local layouts too; edits made here since the
                    // write was queued stay and are written next.
                    auto local = readZones_();
                    auto applied = revision == localRevision_ ? written : mergeKeepingLocalEdits(local, written, zones);
                    if (applied != local) {
                        saving_ = true;
                        writeZones_(applied, local);
                        saving_ = false;
                    }
                    localSeen_ = applied;
                }
                lastSyncedHash_ = writtenHash;
                if (revision == localRevision_) {
                    dirtyWrite_ = false;
                    editedAt_.clear();
                }
                if (create) pendingFirstMerge_ = false;
                pendingLocalMerge_ = false;
                syncedBase_ = written;
                syncedHash_ = writtenHash;
                persistPending();
                if (!watch_ && !opening_) {
                    // The folder is back but nothing watches it: link it again, and leave the
                    // problem text until the link has read the file.
                    connect(folder_, pendingFirstMerge_, true, 2);
                    return;
                }
                setIssue("");
                return;
            }
            if (lastSyncedHash_ == hash) lastSyncedHash_.reset();
            if (create && error->exists) {
                // Another computer created the file meanwhile: merge it in instead.
                if (pendingLocalMerge_ && !pendingFirstMerge_) {
                    load(false);
                } else {
                    pendingFirstMerge_ = true;
                    load(true);
                }
                return;
            }
            awayEdits_ = true;
            setDirty(true);
            setIssue(kWriteFailed);
        });
    });
}

void SharedLayouts::load(bool first) {
    if (pending_.pending() || pendingLock_.pending()) return;  // the scheduled write goes first
    if (folder_.empty()) return;
    bool firstMerge = first || pendingFirstMerge_;
    // An unwritten local change overrides the file, unless it cannot be written at all: then
    // the file is still merged, keeping the local edits.
    if (!first && dirtyWrite_ && !awayEdits_ && !pendingFirstMerge_ && localListValid()) {
        write(false);
        return;
    }
    auto generation = generation_;
    auto revision = localRevision_;
    auto file = this->file();

    std::weak_ptr<int> life = life_;
    auto& scheduler = scheduler_;
    io_.async([=, this, &scheduler] {
        auto result = std::make_shared<ReadResult>(readValidFile(file));
        postBack(scheduler, life, [=, this] {
            if (generation != generation_) return;
            if (!result->file) {
                if (firstMerge) pendingFirstMerge_ = true;
                setIssue(kPaused);
                return;
            }
            bool merging = first || pendingFirstMerge_;
            bool localInvalid = !localListValid();
            bool away = awayEdits_;
            if (revision != localRevision_ || pending_.pending() || !(!dirtyWrite_ || merging || localInvalid || away))
                return;
            setIssue("");
            if (!merging && !away && lastSyncedHash_ == result->hash) {
                if (localInvalid) setIssue(kLocalInvalid);
                return;
            }
            const auto& remote = result->file->zones;
            lastSyncedHash_ = result->hash;
            pendingFirstMerge_ = false;
            auto local = readZones_();
            bool keepLocalEdits = !merging && (pendingLocalMerge_ || localInvalid || away);
            // A layout edited on both sides goes to the later edit: the file's time is its
            // writer's latest edit.
            auto remoteIsLater = [this, modified = result->modified](const Zone& mine) {
                auto it = editedAt_.find(mine.id);
                return modified && it != editedAt_.end() && *modified > it->second;
            };
            auto merged = keepLocalEdits ? mergeKeepingLocalEdits(local, remote, syncedBase_, remoteIsLater)
                                         : mergeZones(local, remote, merging);
            syncedBase_ = remote;
            syncedHash_ = result->hash;
            pendingLocalMerge_ = false;
            awayEdits_ = false;
            // Only the local edits the merge kept still wait for the file.
            std::erase_if(editedAt_, [&](const auto& entry) {
                auto kept = std::find_if(merged.begin(), merged.end(), [&](const Zone& z) { return z.id == entry.first; });
                auto there = std::find_if(remote.begin(), remote.end(), [&](const Zone& z) { return z.id == entry.first; });
                return !keepLocalEdits || kept == merged.end() || (there != remote.end() && *there == *kept);
            });
            if (merged != local) {
                saving_ = true;
                writeZones_(merged, local);
                saving_ = false;
            }
            localSeen_ = merged;
            if (merged != remote)
                changed();  // reaches the file after the write delay
            else if (revision == localRevision_)
                dirtyWrite_ = false;
            persistPending();
            if (!ZoneFile::valid(merged)) setIssue(kLocalInvalid);
        });
    });
}

}  // namespace snapping
