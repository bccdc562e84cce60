/*
 * Keeps a list of file references behind a floating panel and decides when that panel appears and
 * goes. Pointer events pass through handleDragEvent, which recognises a file drag, tests the
 * screen edges and the shake, and summons the panel through openPanel; open takes the same path
 * but marks the panel as the user's own. Drops, pastes, chosen files and received promises meet in
 * didDropFiles, which also starts a new availability check. Callbacks that may come late test
 * alive_, and check results are also compared with availabilityEpoch_. Once stop has run, stopped_
 * turns further drags, drops and openings away.
 */
#include "tools/FileShelf.h"

#include <algorithm>
#include <cmath>

#include "base/AtomicFile.h"
#include "base/Log.h"
#include "settings/ToolSettings.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// Looks at the link itself and not its target, so a dangling link counts as present. An error,
// such as a folder that may not be searched, counts as absent.
bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

// The closing slash makes a prefix test respect folder names: "/run/shelf/" does not match
// "/run/shelf2/a". When links cannot be resolved, the purely textual form is used.
std::string folderPrefix(const fs::path& folder) {
    std::error_code ec;
    fs::path normal = folder.lexically_normal();
    fs::path resolved = fs::weakly_canonical(normal, ec);
    std::string text = (ec ? normal : resolved).lexically_normal().string();
    if (!text.ends_with('/')) text += '/';
    return text;
}

bool offersFiles(const std::vector<std::string>& types) {
    return std::ranges::any_of(types, [](const std::string& t) {
        return t == platform::kUriListType || t == platform::kDirectSaveType;
    });
}

std::string plural(std::size_t n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

FileShelf::FileShelf(FileShelfNeeds needs, bool installMonitor) : needs_(std::move(needs)) {
    autoClear_ = needs_.defaults.get(settings::kShelfAutoClear);
    // Starting from the present count keeps a selection left by an earlier drag from being taken
    // for a new one.
    if (needs_.dragWatch) lastDragCount_ = needs_.dragWatch->changeCount();
    if (installMonitor) installDragMonitor();
}

FileShelf::~FileShelf() {
    *alive_ = false;
    // With alive_ already false, the panel's dismissed callback does nothing during this call;
    // stop drops the panel itself.
    if (!stopped_) stop();
}

void FileShelf::installDragMonitor() {
    if (!needs_.pointerMonitor || !needs_.dragWatch || !needs_.screens) return;
    lastDragCount_ = needs_.dragWatch->changeCount();
    activeFileDrag_ = false;
    std::weak_ptr<bool> alive = alive_;
    dragMonitor_ = needs_.pointerMonitor->watch(
        platform::pointerEventBit(platform::PointerEventKind::LeftUp) |
            platform::pointerEventBit(platform::PointerEventKind::LeftDragged),
        [this, alive](const platform::PointerEvent& event) {
            if (auto a = alive.lock(); a && *a) handleDragEvent(event);
        });
}

void FileShelf::removeDragMonitor() {
    if (dragMonitor_ && needs_.pointerMonitor) needs_.pointerMonitor->unwatch(dragMonitor_);
    dragMonitor_ = 0;
}

// With `syncPasteboard` the present selection counts as already seen, so a later drag that does
// not change it, such as moving a window, is not mistaken for a file drag.
void FileShelf::resetDragTracking(bool syncPasteboard) {
    activeFileDrag_ = false;
    dragScreens_.reset();
    lastDragX_.reset();
    lastDragDirection_ = 0;
    shakeFlipTimes_.clear();
    if (syncPasteboard && needs_.dragWatch) lastDragCount_ = needs_.dragWatch->changeCount();
}

void FileShelf::handleDragEvent(const platform::PointerEvent& event) {
    if (stopped_) return;
    if (event.kind == platform::PointerEventKind::LeftUp) {
        // Saved first, because the reset on the next line clears it.
        bool wasFileDrag = activeFileDrag_;
        resetDragTracking(true);
        if (wasFileDrag && autoSummoned_) scheduleAutoHideIfEmpty();
        return;
    }
    // Drags that began in the shelf are ignored, so carrying a file out past an edge summons
    // nothing.
    if (event.kind != platform::PointerEventKind::LeftDragged || isDraggingOut_ || !needs_.dragWatch) return;
    // The types are read once per drag: only when another drag took the selection.
    if (auto count = needs_.dragWatch->changeCount(); count != lastDragCount_) {
        lastDragCount_ = count;
        activeFileDrag_ = offersFiles(needs_.dragWatch->types());
        dragScreens_.reset();
    }
    if (!activeFileDrag_ || panel_ || !needs_.screens) return;

    // Asking for the screens costs a round trip to the display: once per drag, not per event.
    if (!dragScreens_) dragScreens_ = needs_.screens->screens();
    const auto& screens = *dragScreens_;
    if (screens.empty()) return;
    auto p = event.location;
    // A pointer outside every frame is treated as being on the first screen.
    auto it = std::ranges::find_if(screens, [&](const platform::Screen& s) { return s.frame.contains(p); });
    const auto& screen = it != screens.end() ? *it : screens.front();
    const auto& f = screen.frame;
    auto overlapsVertically = [&](const base::Rect& o) { return o.minY() < f.maxY() && o.maxY() > f.minY(); };
    bool leftNeighbour = false, rightNeighbour = false;
    for (auto& other : screens) {
        // Equal frames are skipped, which covers the screen itself and any mirror of it. With
        // screens at x 0 to 1920 and 1920 to 3840 the gap is 0, so the left one has a right
        // neighbour and a drag can cross there without summoning; screens that share no vertical
        // range do not count.
        if (other.frame == f || !overlapsVertically(other.frame)) continue;
        if (std::abs(other.frame.maxX() - f.minX()) < kNeighbourGap) leftNeighbour = true;
        if (std::abs(other.frame.minX() - f.maxX()) < kNeighbourGap) rightNeighbour = true;
    }
    const auto& visible = screen.visibleFrame;
    if (!leftNeighbour && p.x <= visible.minX() + kShelfEdgeZone)
        summonAtEdge(visible, false, p.y);
    else if (!rightNeighbour && p.x >= visible.maxX() - kShelfEdgeZone)
        summonAtEdge(visible, true, p.y);
    else if (detectDragShake(p.x))
        summonAtEdge(visible, p.x >= visible.midX(), p.y);
}

// Steps are measured between successive events, and small ones also move the reference point, so
// slow movement never adds up to a step. For x of 100, 120, 100, 120, 100 the first step sets the
// direction and the next three each reverse it; if those reversals fall within the window, the
// last returns true.
bool FileShelf::detectDragShake(double x) {
    if (!lastDragX_ || std::abs(x - *lastDragX_) < kShakeStep) {
        lastDragX_ = x;
        return false;
    }
    int direction = x > *lastDragX_ ? 1 : -1;
    if (lastDragDirection_ == 0 || lastDragDirection_ == direction) {
        lastDragDirection_ = direction;
        lastDragX_ = x;
        return false;
    }
    auto now = needs_.scheduler.now();
    shakeFlipTimes_.push_back(now);
    // Reversals older than the window are dropped before counting, so three slow ones are not a
    // shake.
    std::erase_if(shakeFlipTimes_, [&](base::Instant t) { return now - t > kShakeWindow; });
    lastDragX_ = x;
    if (shakeFlipTimes_.size() > 2) {
        shakeFlipTimes_.clear();
        return true;
    }
    lastDragDirection_ = direction;
    return false;
}

// In a work area from y 0 to 1080, a pointer at 100 gives -55, raised to 12; a pointer at 1000
// gives 845, lowered to 758, which leaves 12 below the panel.
base::Rect FileShelf::summonedFrame(const base::Rect& visible, bool rightEdge, double pointerY) {
    double x = rightEdge ? visible.maxX() - kShelfPanelSize.width - kShelfPanelMargin : visible.minX() + kShelfPanelMargin;
    // The middle follows the pointer, 12 inside the work area; when both margins cannot be
    // kept the bottom one wins.
    double y = std::max(visible.minY() + kShelfPanelMargin, pointerY - kShelfPanelSize.height / 2);
    y = std::min(y, visible.maxY() - kShelfPanelSize.height - kShelfPanelMargin);
    return {x, y, kShelfPanelSize.width, kShelfPanelSize.height};
}

void FileShelf::summonAtEdge(const base::Rect& visible, bool rightEdge, double pointerY) {
    autoSummoned_ = true;
    autoHide_.cancel();
    openPanel(summonedFrame(visible, rightEdge, pointerY));
}

void FileShelf::open() {
    if (stopped_) return;
    // Opening a panel that a drag had summoned makes it the user's own, so the pending automatic
    // close no longer applies.
    autoSummoned_ = false;
    autoHide_.cancel();
    openPanel(std::nullopt);
}

void FileShelf::openPanel(std::optional<base::Rect> frame) {
    refreshAvailability();
    if (panel_) {
        // A given frame means the panel was summoned: it is raised without taking the focus from
        // the application being dragged from.
        panel_->raise(!frame);
        changed();
        return;
    }
    if (!needs_.makePanel) {
        changed();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    panel_ = needs_.makePanel(*this, frame, [this, alive] {
        if (auto a = alive.lock(); a && *a) panelDismissed();
    });
    if (panel_) panel_->raise(!frame);
    changed();
}

void FileShelf::panelDismissed() {
    // The window itself is deleted later by the view; its host may go now.
    panel_.reset();
    targeted_ = false;
    autoSummoned_ = false;
    picking_ = false;
    autoHide_.cancel();
    changed();
}

void FileShelf::scheduleAutoHideIfEmpty() {
    autoHide_.after(needs_.scheduler, kAutoHideDelay, [this] {
        // Tested when the delay ends and not when it starts, so a drop, a hover or an explicit
        // opening in the meantime keeps the panel.
        if (!autoSummoned_ || !files_.empty() || targeted_) return;
        autoSummoned_ = false;
        if (panel_) panel_->close();
    });
}

// The check works on copied keys and paths and touches no member, since it may run on the queue.
// Its result returns through the scheduler, where publish drops it if the shelf is gone or
// stopped, or if a newer check or a clear has raised the epoch: a result from epoch 4 is ignored
// once the counter reads 5.
void FileShelf::refreshAvailability() {
    ++availabilityEpoch_;
    if (files_.empty()) {
        missingKeys_.clear();
        return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(files_.size());
    for (auto& p : files_.paths()) entries.emplace_back(ShelfFiles::canonicalKey(p), p);
    auto publish = [this, epoch = availabilityEpoch_, alive = std::weak_ptr<bool>(alive_)](std::set<std::string> missing) {
        auto a = alive.lock();
        if (!a || !*a || stopped_ || epoch != availabilityEpoch_) return;
        missingKeys_ = std::move(missing);
        changed();
    };
    auto check = [entries = std::move(entries), publish, &scheduler = needs_.scheduler] {
        std::set<std::string> missing;
        for (auto& [key, path] : entries)
            if (!exists(path)) missing.insert(key);
        scheduler.post([publish, missing = std::move(missing)]() mutable { publish(std::move(missing)); });
    };
    // Without a queue the files are examined at once, yet the result is still posted, so
    // missingKeys_ changes only after this call.
    if (needs_.queue)
        needs_.queue->async(std::move(check));
    else
        check();
}

void FileShelf::didDropFiles(const std::vector<std::string>& uris) {
    resetDragTracking(true);
    if (stopped_ || uris.empty()) return;
    // Having received something, a summoned panel stays open from now on, even if it is emptied
    // again.
    autoSummoned_ = false;
    autoHide_.cancel();
    files_.add(uris);
    notice_.clear();
    refreshAvailability();
    changed();
}

bool FileShelf::pasteFromClipboard() {
    if (stopped_) return false;
    std::vector<std::string> uris;
    if (auto* board = needs_.pasteboard) {
        if (auto items = board->itemTypes()) {
            for (std::size_t i = 0; i < items->size(); ++i) {
                // Items without a URI list are passed over, and of the listed URIs only those that
                // name a local path are kept.
                if (std::ranges::find((*items)[i], platform::kUriListType) == (*items)[i].end()) continue;
                if (auto bytes = board->data(i, platform::kUriListType))
                    for (auto& uri : parseUriList(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())))
                        if (localPathOfUri(uri)) uris.push_back(uri);
            }
        }
    }
    if (uris.empty()) {
        setNotice("Clipboard does not contain any files to add.");
        return false;
    }
    didDropFiles(uris);
    return true;
}

void FileShelf::choose() {
    // picking_ allows one chooser at a time; it is cleared by the answer, by dismissal of the
    // panel or by stop.
    if (!panel_ || stopped_ || picking_) return;
    picking_ = true;
    std::weak_ptr<bool> alive = alive_;
    panel_->choose([this, alive](std::vector<std::string> paths) {
        auto a = alive.lock();
        if (!a || !*a || stopped_) return;
        picking_ = false;
        std::vector<std::string> uris;
        for (auto& p : paths) uris.push_back(uriOfPath(p));
        if (!uris.empty()) didDropFiles(uris);
    });
}

void FileShelf::remove(const std::string& path) {
    // The same key finds the file among the missing ones and among the promised copies.
    auto key = ShelfFiles::canonicalKey(path);
    files_.remove(path);
    missingKeys_.erase(key);
    cleanupManagedTempFile(key);
    notice_.clear();
    changed();
}

void FileShelf::handleDragCompleted(const std::vector<std::string>& paths, bool dropped) {
    isDraggingOut_ = false;
    resetDragTracking(true);
    // A refused or cancelled drag leaves the list as it was. After a successful one, promised
    // copies stay on disk and in promisedTempFiles_, so a later clear or stop still deletes them.
    if (!dropped || !autoClear_) return;
    files_.removeAll(paths);
    for (auto& p : paths) missingKeys_.erase(ShelfFiles::canonicalKey(p));
    if (files_.empty()) notice_.clear();
    changed();
}

// Promised copies of files flagged or found missing are cleaned up first, then existence is tested
// again to decide what leaves the list. A user's own file that was flagged but has come back
// therefore stays and loses its flag.
void FileShelf::removeMissing() {
    std::vector<std::string> collected;
    for (auto& p : files_.paths())
        if (missingKeys_.contains(ShelfFiles::canonicalKey(p)) || !exists(p)) collected.push_back(p);
    for (auto& p : collected) cleanupManagedTempFile(ShelfFiles::canonicalKey(p));
    auto before = files_.size();
    std::vector<std::string> gone;
    for (auto& p : files_.paths())
        if (!exists(p)) gone.push_back(p);
    for (auto& p : gone) files_.remove(p);
    auto removed = before - files_.size();
    missingKeys_.clear();
    if (removed > 0) notice_ = "Removed " + plural(removed, "missing file") + ".";
    refreshAvailability();
    changed();
}

void FileShelf::clear() {
    // Makes a check still under way stale, so it cannot put keys back for files no longer listed.
    ++availabilityEpoch_;
    files_.clear();
    missingKeys_.clear();
    cleanupAllManagedTempFiles();
    notice_.clear();
    changed();
}

void FileShelf::stop() {
    if (stopped_) return;
    // Set before the teardown, so that callbacks set off by closing the panel or its chooser find
    // the shelf already stopped. It also makes a second call do nothing.
    stopped_ = true;
    removeDragMonitor();
    resetDragTracking(false);
    autoHide_.cancel();
    ++availabilityEpoch_;
    if (panel_) {
        if (picking_) panel_->cancelChooser();
        picking_ = false;
        panel_->close();
    }
    // Needed when closing did not come back through panelDismissed, and harmless when it did.
    panel_.reset();
    clear();
}

void FileShelf::setAutoClear(bool on) {
    autoClear_ = on;
    needs_.defaults.set(settings::kShelfAutoClear, on);
    changed();
}

void FileShelf::setTargeted(bool on) {
    // Repeated reports of the same hover state do not notify the observers.
    if (targeted_ == on) return;
    targeted_ = on;
    changed();
}

void FileShelf::setNotice(std::string text) {
    notice_ = std::move(text);
    changed();
}

// While this is on, handleDragEvent skips drag movements; handleDragCompleted switches it off
// again.
void FileShelf::setDraggingOut(bool on) { isDraggingOut_ = on; }

bool FileShelf::isManagedTempPath(const std::string& path, const fs::path& folder) {
    auto prefix = folderPrefix(folder);
    std::error_code ec;
    fs::path normal = fs::path(path).lexically_normal();
    fs::path resolved = fs::weakly_canonical(normal, ec);
    std::string file = (ec ? normal : resolved).lexically_normal().string();
    // Must be strictly longer than the prefix, so the folder itself is not one of its own files.
    // Links are resolved on both sides, so a link in the folder that leads elsewhere does not
    // count as inside.
    return file.size() > prefix.size() && file.starts_with(prefix);
}

std::optional<fs::path> FileShelf::preparePromiseFolder() {
    if (needs_.promiseFolder.empty()) {
        setNotice("Could not prepare folder for promised files: no private folder");
        return std::nullopt;
    }
    auto folder = needs_.promiseFolder.lexically_normal();
    auto err = base::ensureDirectory(folder.parent_path(), 0700);
    // Tried only when the parent folder is ready; the first error ends up in the notice.
    if (!err) err = base::ensurePrivateFolder(folder);
    if (err) {
        setNotice("Could not prepare folder for promised files: " + err->message);
        return std::nullopt;
    }
    return folder;
}

void FileShelf::didReceivePromisedFile(const std::string& path, const fs::path& folder) {
    bool managed = isManagedTempPath(path, folder);
    // A file that arrives after stop has missed the final cleanup, so a copy in the private folder
    // is deleted here.
    if (stopped_) {
        std::error_code ec;
        if (managed) fs::remove(path, ec);
        return;
    }
    // Recorded before it joins the list, so removal can find the copy. A path outside the folder
    // is listed but not recorded, and so is never deleted by the shelf.
    if (managed) promisedTempFiles_[ShelfFiles::canonicalKey(path)] = {path, folder};
    didDropFiles({uriOfPath(path)});
}

void FileShelf::promisedFileFailed(const std::string& description) {
    if (stopped_) return;
    setNotice("Could not receive promised file: " + description);
}

void FileShelf::cleanupManagedTempFile(const std::string& key) {
    auto it = promisedTempFiles_.find(key);
    if (it == promisedTempFiles_.end()) return;
    // Moved out before the erase, which destroys the map's own entry.
    auto entry = std::move(it->second);
    promisedTempFiles_.erase(it);
    std::error_code ec;
    // The location is tested again at deletion, because links may have changed since the file
    // arrived. A failed removal is ignored.
    if (isManagedTempPath(entry.path, entry.folder)) fs::remove(entry.path, ec);
}

void FileShelf::cleanupAllManagedTempFiles() {
    auto entries = std::move(promisedTempFiles_);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    promisedTempFiles_.clear();
    for (auto& [key, entry] : entries) {
        std::error_code ec;
        if (isManagedTempPath(entry.path, entry.folder)) fs::remove(entry.path, ec);
    }
}

}  // namespace tools
