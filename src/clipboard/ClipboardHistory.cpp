/*
 * Turns pasteboard notices, looks after a copy key and the program's own writes into entries of
 * one store, and mirrors that store to disk and to observers. A capture has two halves: the main
 * thread notes the change count, source and `captureEpoch_`, the reader queue reads the content,
 * and a task posted back checks the epoch before inserting. `lastObservedChangeCount_` keeps one
 * copy from being captured twice, so whoever writes to the pasteboard must bring it up to date
 * afterwards. Clearing, pausing and stopping raise the epoch, which makes reads still in flight
 * drop their results.
 */
#include "clipboard/ClipboardHistory.h"

#include <algorithm>

#include "base/Paths.h"
#include "clipboard/PasteboardTypes.h"
#include "clipboard/RichText.h"
#include "settings/ToolSettings.h"

namespace clipboard {

// What the reader queue found on the pasteboard.
struct ClipboardHistory::ReadResult {
    std::optional<Clip> clip;
    std::optional<std::string> declaredSource;
    bool rich = false;
    // A large TIFF that could not be turned into PNG.
    bool oversized = false;
    // Nobody copied while it was read: the types and the bytes are of one copy.
    bool whole = false;
};

ClipboardHistory::ClipboardHistory(HistoryNeeds needs, Options options) : needs_(std::move(needs)) {
    // Needed before anything below: both the seeding and syncWatcher look at this flag.
    paused_ = needs_.defaults.get(kClipboardPaused);
    // What is on the pasteboard at launch counts as seen, so later notices and open() skip it;
    // only the seeding records it.
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();

    auto pins = needs_.files.loadPins();
    if (!pins.empty()) store_.restorePinned(std::move(pins));
    if (shouldPersistUnpinned()) {
        auto history = needs_.files.loadHistory();
        if (!history.empty()) store_.restoreUnpinned(history);
    }
    if (auto front = needs_.apps.frontmost(); front && front->pid != needs_.apps.currentProcess())
        lastExternalApp_ = front;

    // The switch is written elsewhere (the tool options form); the running history follows it.
    // Writes may come from any thread: only the main thread touches the history.
    auto& scheduler = needs_.scheduler;
    // The notice may arrive on another thread, so it only posts; the alive flag is read in the
    // posted task, on the thread that destroys the history. The setting is read again there, so
    // two quick flips both act on the final value.
    settingsObserver_ = needs_.defaults.observe(settings::kClipboardPersistUnpinned, [this, &scheduler, alive = alive_] {
        scheduler.post([this, alive] {
            if (*alive && !stopped_) persistUnpinnedChanged(shouldPersistUnpinned());
        });
    });

    if (options.seedCurrent) seedCurrentPasteboard();
    if (options.startWatcher) {
        installWorkspaceObserver();
        syncWatcher();
    }
}

// The flag goes down first, so tasks already posted find it false and leave the members alone.
// They share ownership of the flag, which keeps it readable after the history is gone.
ClipboardHistory::~ClipboardHistory() {
    *alive_ = false;
    if (watcher_) needs_.pasteboard.unobserveChanges(*watcher_);
    // The panel's views observe this history: they go while it is still whole.
    panel_.reset();
    needs_.defaults.unobserve(settingsObserver_);
    if (workspaceToken_ && needs_.workspace) needs_.workspace->unsubscribe(*workspaceToken_);
}

bool ClipboardHistory::shouldPersistUnpinned() const {
    return needs_.defaults.get(settings::kClipboardPersistUnpinned);
}

// Without a trust object the answer is no, and select() then only copies.
bool ClipboardHistory::trusted() const { return needs_.trust && needs_.trust->isTrusted(); }

std::string ClipboardHistory::ignoreList() const { return needs_.defaults.get(settings::kClipboardIgnored); }

bool ClipboardHistory::allowed(const std::optional<std::string>& bundleId) const {
    if (stopped_ || paused_) return false;
    return !Clip::excludes(bundleId ? std::optional<std::string_view>(*bundleId) : std::nullopt, ignoreList());
}

// Finds nothing once the application has quit; finishCapture then falls back to the name it noted
// when the capture began.
std::optional<std::string> ClipboardHistory::nameOfRunning(const std::optional<std::string>& bundleId) const {
    if (!bundleId) return std::nullopt;
    for (const auto& app : needs_.apps.running())
        if (app.bundleId == *bundleId) return app.name;
    return std::nullopt;
}

// The reader's work must not touch `this`, which may be destroyed meanwhile, so the ignore list is
// copied and the services are captured up front. `done` runs on the main thread, and not at all
// once the history is gone.
void ClipboardHistory::readThen(std::function<void(ReadResult)> done) {
    std::string ignored = ignoreList();
    auto& pasteboard = needs_.pasteboard;
    auto* transcoder = needs_.transcoder;
    auto& scheduler = needs_.scheduler;
    needs_.reader.async([&pasteboard, transcoder, &scheduler, ignored, alive = alive_, done = std::move(done)] {
        ReadResult result;
        // Sampled before the first read and compared after the last one, so equal counts mean the
        // clip, its declared source and its types belong together.
        auto count = pasteboard.changeCount();
        result.clip = Clip::read(pasteboard, ignored, transcoder);
        // The limit is exclusive: an image of exactly `kInlineTranscodeBytes` passes unchanged,
        // one byte more is converted. With no transcoder, a TIFF above the limit is dropped just
        // as after a failed conversion.
        if (result.clip && result.clip->kind == Clip::Kind::image && !result.clip->png &&
            result.clip->data.size() > kInlineTranscodeBytes) {
            // A large TIFF becomes PNG here, off the main thread, or is not kept at all.
            auto png = transcoder ? transcoder->tiffToPng(result.clip->data) : std::nullopt;
            if (png)
                result.clip = Clip::makeImage(std::move(*png), true);
            else {
                result.clip.reset();
                result.oversized = true;
            }
        }
        // The first item that carries the source type decides. If its bytes cannot be read the
        // search still ends, and the declared source stays empty.
        if (auto types = pasteboard.itemTypes()) {
            for (std::size_t i = 0; i < types->size(); ++i) {
                const auto& t = (*types)[i];
                if (std::find(t.begin(), t.end(), types::kSource) == t.end()) continue;
                if (auto bytes = pasteboard.data(i, std::string(types::kSource)))
                    result.declaredSource = std::string(bytes->begin(), bytes->end());
                break;
            }
            result.rich = hasRichFormatting(*types);
        }
        result.whole = pasteboard.changeCount() == count;
        scheduler.post([alive, done, result = std::move(result)]() mutable {
            if (*alive) done(std::move(result));
        });
    });
}

void ClipboardHistory::seedCurrentPasteboard() {
    if (stopped_ || paused_) return;
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    auto front = needs_.apps.frontmost();
    // Only an ignored front application stops the seeding. One without a bundle id does not, nor
    // does this program itself, even if the ignore list names it.
    if (front && !front->bundleId.empty() && front->bundleId != base::kBundleIdentifier &&
        Clip::excludes(front->bundleId, ignoreList()))
        return;
    auto start = lastObservedChangeCount_;
    auto epoch = captureEpoch_;
    readThen([this, start, epoch](ReadResult r) {
        if (stopped_ || paused_ || epoch != captureEpoch_ || !r.clip) return;
        // Any change since `start` drops the seed, even one made after the read ended, which
        // finishCapture would tolerate. This also covers a change during the read, so `whole` is
        // not consulted.
        if (needs_.pasteboard.changeCount() != start) return;
        auto name = nameOfRunning(r.declaredSource);
        if (store_.insert(*r.clip, name, r.declaredSource, needs_.scheduler.clock().wallNow())) writeHistory();
        changed();
    });
}

void ClipboardHistory::installWorkspaceObserver() {
    if (!needs_.workspace) return;
    // The handler holds a bare `this` with no alive check, so the subscription must end before the
    // object does; stop() and the destructor both see to that.
    workspaceToken_ = needs_.workspace->subscribe([this](const platform::WorkspaceEvent& e) {
        switch (e.kind) {
        case platform::WorkspaceEventKind::WillSleep:
            sleeping_ = true;
            syncWatcher();
            break;
        case platform::WorkspaceEventKind::DidWake:
            sleeping_ = false;
            // Nothing copied across the sleep is recorded.
            lastObservedChangeCount_ = needs_.pasteboard.changeCount();
            syncWatcher();
            break;
        case platform::WorkspaceEventKind::AppActivated:
            if (e.pid != needs_.apps.currentProcess())
                if (auto app = needs_.apps.app(e.pid)) lastExternalApp_ = app;
            break;
        default: break;
        }
    });
}

// Compares the wanted state with the actual one, so callers change a flag and then call this, as
// often as they like. For example, waking while paused still gives `watch` false with no watcher
// installed, and nothing happens until the pause ends.
void ClipboardHistory::syncWatcher() {
    bool watch = !stopped_ && !paused_ && !sleeping_;
    if (watch == watcher_.has_value()) return;
    if (!watch) {
        needs_.pasteboard.unobserveChanges(*watcher_);
        watcher_.reset();
        return;
    }
    // No timer: the pasteboard says when something was copied, and nothing runs meanwhile.
    auto& scheduler = needs_.scheduler;
    // Removing the observer does not recall a task it has already posted, which is why
    // pasteboardChanged tests the same three flags again.
    watcher_ = needs_.pasteboard.observeChanges([this, &scheduler, alive = alive_] {
        scheduler.post([this, alive] {
            if (*alive) pasteboardChanged();
        });
    });
}

void ClipboardHistory::pasteboardChanged() {
    if (stopped_ || paused_ || sleeping_) return;
    auto count = needs_.pasteboard.changeCount();
    // Several notices of one burst come here one by one; the first read takes the newest.
    if (count == lastObservedChangeCount_) return;
    lastObservedChangeCount_ = count;
    // A copy after Ctrl+C needs no further looks.
    auto keyApp = copyKeyApp_;
    // This also forgets `copyKeyApp_`, hence the copy taken just before. The capture is then
    // credited to the application that had the key press, not to the one in front now.
    cancelPending();
    capture(false, keyApp);
}

void ClipboardHistory::capture(bool manual, std::optional<platform::RunningApp> explicitSource) {
    if (stopped_ || paused_) return;
    auto start = needs_.pasteboard.changeCount();
    // A capture asked for by hand marks the count as seen too, so a notice still on its way for
    // the same copy does nothing.
    lastObservedChangeCount_ = start;

    auto source = explicitSource ? explicitSource : needs_.apps.frontmost();
    std::optional<std::string> frontId;
    if (source && !source->bundleId.empty()) frontId = source->bundleId;
    // Without a bundle id the ignore list cannot be applied to the source: an automatic capture
    // gives up, while a manual one goes on because the user asked for it.
    if (!frontId) {
        if (!manual) return;
    } else if (*frontId != base::kBundleIdentifier && Clip::excludes(*frontId, ignoreList())) {
        if (manual) setNotice(texts::kSkippedExcluded);
        changed();
        return;
    }
    auto epoch = captureEpoch_;
    readThen([this, manual, start, epoch, source, frontId](ReadResult r) {
        finishCapture(manual, start, epoch, source, frontId, std::move(r));
    });
}

void ClipboardHistory::finishCapture(bool manual, std::int64_t start, std::uint64_t epoch,
                                     std::optional<platform::RunningApp> source, std::optional<std::string> frontId,
                                     ReadResult r) {
    // A clear, pause or stop since the read began drops its result.
    if (epoch != captureEpoch_ || stopped_ || paused_) {
        // A manual capture always gets an answer unless the history has stopped, when notices no
        // longer matter.
        if (manual && !stopped_) setNotice(texts::kSkippedPrivate);
        changed();
        return;
    }
    // A copy made after the read does not spoil it (it is announced and read in turn); one
    // made during the read may have mixed two owners' types and bytes.
    if (!r.clip || !r.whole) {
        // `oversized` is set only for a large TIFF that was dropped. A read that another copy
        // overlapped gets the general text, like a private or empty pasteboard.
        if (manual) setNotice(r.oversized ? texts::kSkippedOversized : texts::kSkippedPrivate);
        changed();
        return;
    }
    bool ownFront = frontId && *frontId == base::kBundleIdentifier;
    // The source the pasteboard declares wins over the front application. With an editor in front
    // and a declared id of a helper tool, the entry belongs to the helper; with nothing declared
    // it belongs to the editor, or to nobody when this program is in front.
    std::optional<std::string> sourceId = r.declaredSource ? r.declaredSource : (ownFront ? std::nullopt : frontId);
    auto name = nameOfRunning(sourceId);
    if (!name && !ownFront && source && !source->name.empty()) name = source->name;

    if (!store_.insert(*r.clip, name, sourceId, needs_.scheduler.clock().wallNow())) {
        if (manual) setNotice(texts::kSkippedOversized);
        changed();
        return;
    }
    // The plain text replaces the rich one only while the count still equals `start`; otherwise
    // the write would destroy a newer copy. Our own write moves the count, so it is adopted at
    // once, or the watcher would capture the stripped text as a new copy.
    if (needs_.defaults.get(settings::kClipboardStripFormatting) && r.clip->kind == Clip::Kind::text &&
        r.rich && needs_.pasteboard.changeCount() == start) {
        if (Clip::makeText(r.clip->text).write(needs_.pasteboard))
            lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    }
    applyPersistence();
    setNotice("");
    changed();
}

// A second route to a copy besides the watcher. If the watcher's notice comes first,
// pasteboardChanged cancels both looks and takes over the remembered application.
void ClipboardHistory::willCopy() {
    cancelPending();
    auto front = needs_.apps.frontmost();
    if (!front) return;
    std::optional<std::string> id = front->bundleId.empty() ? std::nullopt : std::optional(front->bundleId);
    if (!allowed(id)) return;
    auto start = needs_.pasteboard.changeCount();
    copyKeyApp_ = *front;
    // The application, its id and the starting count are held by value, so a switch of windows
    // before the looks does not change whom the copy is credited to.
    auto look = [this, app = *front, id, start](bool last) {
        if (stopped_ || paused_ || !allowed(id)) {
            cancelPending();
            return;
        }
        auto count = needs_.pasteboard.changeCount();
        // With a starting count of 41, a first look that still finds 41 leaves the second one
        // pending; if that finds 42, it captures. If it finds 41 too, the application is
        // forgotten, so that a later copy is not credited to it.
        if (count == start) {
            if (last) copyKeyApp_.reset();
            return;
        }
        cancelPending();
        // The count may have moved because of a write already adopted or recorded; then the looks
        // end without a capture.
        if (count != lastObservedChangeCount_) {
            lastObservedChangeCount_ = count;
            capture(false, app);
        }
    };
    // The two looks fall about 75 ms and 275 ms after the key.
    pendingFirst_.after(needs_.scheduler, std::chrono::milliseconds(75), [look] { look(false); });
    pendingSecond_.after(needs_.scheduler, std::chrono::milliseconds(275), [look] { look(true); });
}

// The remembered application and both looks go together: an application left behind would be
// credited with the next, unrelated copy.
void ClipboardHistory::cancelPending() {
    copyKeyApp_.reset();
    pendingFirst_.cancel();
    pendingSecond_.cancel();
}

// Call it after the text is on the pasteboard, since the count taken here must include that write.
// While paused the count is left alone, because togglePause catches up when capture resumes.
void ClipboardHistory::recordGeneratedText(const std::string& value) {
    if (stopped_ || paused_) return;
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    store_.insert(Clip::makeText(value), std::string(kOwnName), std::string(base::kBundleIdentifier),
                  needs_.scheduler.clock().wallNow());
    applyPersistence();
    changed();
}

void ClipboardHistory::adoptOwnWrite() {
    if (!stopped_) lastObservedChangeCount_ = needs_.pasteboard.changeCount();
}

void ClipboardHistory::syncChangeCountAfterExternalWrite(const std::string& value) {
    if (stopped_) return;
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    // The count is adopted even while paused; only the recording is skipped.
    if (paused_) return;
    store_.insert(Clip::makeText(value), std::nullopt, std::nullopt, needs_.scheduler.clock().wallNow());
    writeHistory();
    changed();
}

void ClipboardHistory::togglePin(const std::string& id) {
    if (!store_.pin(id)) {
        setNotice(texts::kPinLimit);
        changed();
        return;
    }
    // The entry moves between the two files, so both are rewritten. Pins are written at once and
    // the history through its queue, so a newly pinned entry is in its new file before it leaves
    // the old one.
    writePins();
    writeHistory();
    setNotice("");
    changed();
}

void ClipboardHistory::remove(const std::string& id) {
    const auto* entry = store_.find(id);
    // Read before the removal, which ends the life of what `entry` points to. An unknown id counts
    // as unpinned and removes nothing from the pins file.
    bool wasPinned = entry && entry->pinned;
    store_.remove(id);
    if (thumbnails_) thumbnails_->removeThumbnail(id);
    if (wasPinned)
        writePins();
    else
        writeHistory();
    changed();
}

void ClipboardHistory::clearUnpinned() {
    // A read begun before the clear comes back to a different epoch and is dropped; otherwise a
    // cleared copy could reappear a moment later.
    ++captureEpoch_;
    cancelPending();
    store_.clearUnpinned();
    resetThumbnails();
    // After every history write already queued, so none of them can bring the entries back.
    needs_.files.clearHistory();
    setSearch("");
    setNotice("");
    changed();
}

void ClipboardHistory::clear() {
    ++captureEpoch_;
    cancelPending();
    // Asked before the store is emptied. Without pins the pins file is not touched; with pins, the
    // emptied list is written over it.
    bool hadPins = store_.pinnedCount() > 0;
    store_.items.clear();
    resetThumbnails();
    if (hadPins) writePins();
    needs_.files.clearHistory();
    setSearch("");
    setNotice("");
    changed();
}

void ClipboardHistory::togglePause() {
    ++captureEpoch_;
    cancelPending();
    paused_ = !paused_;
    needs_.defaults.set(kClipboardPaused, paused_);
    // Skips what was copied during the pause. Paused at count 10 and resumed at 13, the history
    // takes 13 as seen and records from 14 on.
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    setNotice("");
    syncWatcher();
    changed();
}

void ClipboardHistory::stop() {
    if (stopped_) return;
    // Nothing sets this back: a stopped history stays stopped. It is set before syncWatcher, which
    // reads it to remove the watcher.
    stopped_ = true;
    ++captureEpoch_;
    cancelPending();
    syncWatcher();
    if (workspaceToken_ && needs_.workspace) needs_.workspace->unsubscribe(*workspaceToken_);
    workspaceToken_.reset();
    // Only memory is emptied. Neither file is written here, so what was saved is still there for
    // the next start.
    store_.items.clear();
    resetThumbnails();
    search_.clear();
    selected_.reset();
    setNotice("");
    previousApp_.reset();
    lastExternalApp_.reset();
    closePanel();
    changed();
}

// Switching on saves the present list at once instead of waiting for the next copy. Switching off
// queues the deletion behind earlier writes, so none of them can recreate the file, and the caller
// does not wait.
void ClipboardHistory::persistUnpinnedChanged(bool persist) {
    if (persist)
        needs_.files.saveHistoryAsync(store_.items);
    else
        needs_.files.clearHistoryAsync();
}

// The front entry stands for what changed, so this belongs right after an insert. An empty store
// takes the history branch.
void ClipboardHistory::applyPersistence() {
    if (!store_.items.empty() && store_.items.front().pinned)
        writePins();
    else
        writeHistory();
}

void ClipboardHistory::writePins() { needs_.files.savePins(store_.items); }

void ClipboardHistory::writeHistory() {
    // With the switch off this leaves an existing file alone; deleting it is up to
    // persistUnpinnedChanged and the clear methods.
    if (!shouldPersistUnpinned() || !needs_.files.historyPath()) return;
    needs_.files.saveHistoryAsync(store_.items);
}

void ClipboardHistory::setNotice(std::string value) {
    notice_ = std::move(value);
    if (notice_.empty())
        noticeUpdatedAt_.reset();
    else
        noticeUpdatedAt_ = needs_.scheduler.now();
}

void ClipboardHistory::resetThumbnails() {
    if (thumbnails_) thumbnails_->flushThumbnails();
}

// The selection is dropped because the new results may not contain it, and the highlight returns
// to the first one. Typing dismisses a notice, while emptying the search keeps it.
void ClipboardHistory::setSearch(std::string value) {
    search_ = std::move(value);
    selected_.reset();
    if (!search_.empty() && !notice_.empty()) setNotice("");
    changed();
}

void ClipboardHistory::setSelected(std::optional<std::string> id) {
    selected_ = std::move(id);
    changed();
}

std::optional<ClipStore::Entry> ClipboardHistory::current() const {
    auto list = results();
    if (list.empty()) return std::nullopt;
    if (selected_)
        for (auto& e : list)
            if (e.id == *selected_) return e;
    return list.front();
}

// Moves one step whatever the size of `delta`, and zero counts as down. Adding `n` keeps the
// remainder from going negative: with 5 results, up from 0 gives (0 - 1 + 5) % 5 = 4, and down
// from 4 gives 0. Without a selection it starts at 0, the entry current() highlights, so the first
// step down selects the second result.
void ClipboardHistory::move(int delta) {
    auto list = results();
    if (list.empty()) return;
    int n = static_cast<int>(list.size());
    int position = 0;
    if (selected_)
        for (int i = 0; i < n; ++i)
            if (list[static_cast<std::size_t>(i)].id == *selected_) position = i;
    int step = delta < 0 ? -1 : 1;
    selected_ = list[static_cast<std::size_t>((position + step + n) % n)].id;
    changed();
}

void ClipboardHistory::submitCurrent(bool copyOnly) {
    if (auto entry = current()) select(*entry, copyOnly);
}

void ClipboardHistory::quickSelect(int index, bool copyOnly) {
    auto list = results();
    if (index >= 0 && index < static_cast<int>(list.size())) select(list[static_cast<std::size_t>(index)], copyOnly);
}

// The application noted when the panel opened comes before the last one seen in front. If the
// chosen one has quit there is no target, even when the other is still running.
std::optional<platform::RunningApp> ClipboardHistory::pasteTarget() const {
    auto target = previousApp_ ? previousApp_ : lastExternalApp_;
    if (!target || target->pid == needs_.apps.currentProcess() || !needs_.apps.app(target->pid)) return std::nullopt;
    return target;
}

void ClipboardHistory::select(ClipStore::Entry entry, bool copyOnly) {
    if (stopped_) return;
    cancelPending();
    // Decided before the panel closes, which forgets the application the user came from.
    auto target = pasteTarget();
    // After a failed write the store, the files and the panel stay as they were, so the user can
    // choose again.
    if (!entry.clip.write(needs_.pasteboard)) {
        setNotice(texts::kUnableToCopy);
        changed();
        return;
    }
    lastObservedChangeCount_ = needs_.pasteboard.changeCount();
    // The original source and copy time are passed again, so choosing an old entry does not make
    // it look freshly copied.
    store_.insert(entry.clip, entry.sourceName, entry.sourceBundleID, entry.copiedAt);
    if (entry.pinned)
        writePins();
    else
        writeHistory();

    // A paste needs a target and trust. With trust but no target the entry is only copied, without
    // a notice.
    if (copyOnly) {
        closePanel();
    } else if (target && trusted()) {
        closePanel();
        needs_.apps.activate(target->pid);
        if (needs_.paster) needs_.paster->pasteInto(target->pid);
    } else if (trusted()) {
        closePanel();
    } else {
        // The panel closes right away, so this is there for its next opening: panelDismissed
        // leaves notices alone, and open() drops one older than 15 seconds.
        setNotice(texts::kCopiedUntrusted);
        closePanel();
    }
    changed();
}

void ClipboardHistory::open() {
    if (stopped_) return;
    // Picks up a copy whose notice has not arrived yet; its read still finishes later, so the
    // panel may open before the entry appears.
    pasteboardChanged();
    if (noticeUpdatedAt_ && needs_.scheduler.now() - *noticeUpdatedAt_ > kNoticeLifetime) setNotice("");
    // When this program is itself in front, the last outside application serves as the paste
    // target, provided it still runs.
    auto front = needs_.apps.frontmost();
    if (front && front->pid != needs_.apps.currentProcess()) {
        previousApp_ = front;
        lastExternalApp_ = front;
    } else if (lastExternalApp_ && needs_.apps.app(lastExternalApp_->pid)) {
        previousApp_ = lastExternalApp_;
    }
    if (panel_) {
        if (panel_->isOpen())
            panel_->reposition();
        else
            panel_->show();
    }
    changed();
}

bool ClipboardHistory::cancel() {
    if (search_.empty()) return false;
    setSearch("");
    return true;
}

void ClipboardHistory::panelDismissed() {
    search_.clear();
    selected_.reset();
    // Forgotten here, so the next opening determines its target afresh; this is also why select()
    // must work out its target before closing the panel.
    previousApp_.reset();
    changed();
}

void ClipboardHistory::closePanel() {
    if (panel_ && panel_->isOpen()) panel_->close();
}

std::uint64_t ClipboardHistory::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void ClipboardHistory::unobserve(std::uint64_t id) { observers_.remove(id); }

void ClipboardHistory::changed() {
    observers_.notify();
}

}  // namespace clipboard
