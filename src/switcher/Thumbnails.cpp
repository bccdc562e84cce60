/*
 * Captures pictures of windows in the background, caches them by window number and hands them to a
 * callback through the scheduler. A capture copies what it needs from the window list, queues one
 * run and returns a task the caller can cancel. The run tries the quick path for its windows, then
 * gives the failures that may still be pictured to the slow path. Worker threads write the cache
 * while other threads read it, so the cache is touched under one lock. A shared liveness token
 * lets queued runs, posted deliveries and the memory pressure handler notice that the object is
 * gone.
 */
#include "switcher/Thumbnails.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "settings/WindowSettings.h"
#include "switcher/WindowPreferences.h"

namespace switcher {

namespace {
// Option words of the quick capture path: the second adds bit 9 for large or 1x screens.
constexpr std::uint32_t kHiDpiOptions = 0x801, kDefaultOptions = 0xA01;

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Runs `work` for each of `count` items with at most `limit` at once, starting them in
// order and none after `stop` says so.
template <typename Work, typename Stop>
void runLimited(std::size_t count, int limit, Work work, Stop stop) {
    // Shared by the workers: each fetch_add claims one index, so no item runs twice.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (;;) {
            if (stop()) return;
            auto i = next.fetch_add(1);
            if (i >= count) return;
            work(i);
        }
    };
    // A limit below 1 counts as 1. The calling thread is a worker too: 10 items with a limit of 4
    // start three extra threads.
    int threads = static_cast<int>(std::min<std::size_t>(count, static_cast<std::size_t>(std::max(limit, 1))));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    // Joining before the return keeps `next` and the caller's references valid for the threads,
    // and lets the caller read the results without a lock.
    for (auto& t : pool) t.join();
}
}  // namespace

// Keeps references to the scheduler, defaults and queue, so they must outlive this object; the
// destructor still uses the queue.
Thumbnails::Thumbnails(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs,
                       base::SerialQueue& captureQueue)
    : scheduler_(scheduler), defaults_(defaults), needs_(needs), captureQueue_(captureQueue) {}

Thumbnails::Thumbnails(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs)
    : Thumbnails(scheduler, defaults, needs, base::SerialQueue::named("com.larkspin.thumbnails")) {}

Thumbnails::~Thumbnails() {
    // A capture that already passed its liveness check reads through this object: wait for it.
    alive_.reset();
    // The token is dropped first, so runs still waiting in the queue return without capturing; the
    // other order would let them do their full work before the wait ended.
    captureQueue_.drain();
}

CaptureSettings Thumbnails::captureSettings(const std::vector<platform::Screen>& screens) {
    double maxScale = 1, maxPixels = 0;
    for (auto& s : screens) {
        maxScale = std::max(maxScale, s.scale);
        maxPixels = std::max(maxPixels, s.frame.width * s.scale);
    }
    // Widths are compared in pixels, not points: a screen 1280 points wide at scale 2 gives 2560
    // and still takes this branch, while 1440 points gives 2880 and falls through. An empty screen
    // list falls through as well.
    if (!screens.empty() && maxScale > 1 && maxPixels <= 2560) return {kHiDpiOptions, 2};
    return {kDefaultOptions, 4};
}

// Scale never drops below 1, even without screens. At scale 2 the 190 by 104 cell becomes 380 by
// 208 pixels; fractional results round up.
platform::PictureFit Thumbnails::pictureFit(const std::vector<platform::Screen>& screens) {
    double scale = 1;
    for (auto& s : screens) scale = std::max(scale, s.scale);
    return {static_cast<int>(std::ceil(kCellPictureWidth * scale)), static_cast<int>(std::ceil(kCellPictureHeight * scale))};
}

std::pair<int, int> Thumbnails::snapshotSize(double width, double height) {
    // Enlarges at most twofold and caps the width at 440: 1000 by 600 gives 440 by 264, and 100 by
    // 50 gives 200 by 100. Widths of 1 or less take the fixed factor, which avoids dividing by
    // zero.
    double s = width <= 1 ? 2 : std::min(kMaxWidth / width, 2.0);
    return {std::max(roundHalfAway(s * width), 1), std::max(roundHalfAway(s * height), 1)};
}

// Only the width decides: a tall, narrow picture comes back unchanged. 880 by 600 becomes 440 by
// 300, each target pixel averaging a 2 by 2 block.
Image Thumbnails::downscale(const Image& image) {
    if (image.width <= kMaxWidth || image.height <= 0) return image;
    double factor = static_cast<double>(kMaxWidth) / image.width;
    Image out;
    out.width = std::max(roundHalfAway(factor * image.width), 1);
    out.height = std::max(roundHalfAway(factor * image.height), 1);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    // Area average over the source pixels each target pixel covers.
    double sx = static_cast<double>(image.width) / out.width, sy = static_cast<double>(image.height) / out.height;
    for (int y = 0; y < out.height; ++y) {
        // The range spans at least one source row, and likewise one column below, so the divisor
        // `n` is never zero.
        int y0 = static_cast<int>(y * sy), y1 = std::max(y0 + 1, std::min(image.height, static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < out.width; ++x) {
            int x0 = static_cast<int>(x * sx), x1 = std::max(x0 + 1, std::min(image.width, static_cast<int>((x + 1) * sx)));
            std::uint64_t sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    auto p = image.pixels[static_cast<std::size_t>(yy) * image.width + xx];
                    for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
                    ++n;
                }
            std::uint32_t v = 0;
            // Adding half of `n` rounds the average to nearest instead of down. Each byte is
            // averaged in its own position, so the channel order does not matter.
            for (int c = 0; c < 4; ++c) v |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = v;
        }
    }
    return out;
}

Image Thumbnails::downscale(Image&& image) {
    if (image.width <= kMaxWidth || image.height <= 0) return std::move(image);
    return downscale(static_cast<const Image&>(image));
}

void Thumbnails::store(WindowId id, Pid pid, std::shared_ptr<const Image> image) {
    std::lock_guard lock(lock_);
    lru_.set(id, {std::move(image), pid});
}

// A hit moves the entry to the front of the eviction order, so even this lookup changes the cache
// and needs the lock. The shared pointer keeps the picture alive for the caller after an eviction.
std::shared_ptr<const Image> Thumbnails::cachedThumbnail(WindowId id) {
    if (id == 0) return nullptr;
    std::lock_guard lock(lock_);
    auto entry = lru_.get(id);
    return entry ? entry->image : nullptr;
}

void Thumbnails::purge(Pid pid) {
    std::lock_guard lock(lock_);
    lru_.removeAll([pid](const CachedThumbnailEntry& e) { return e.pid == pid; });
}

void Thumbnails::clear() {
    std::lock_guard lock(lock_);
    lru_.clear();
}

void Thumbnails::keepAtLeast(std::size_t cells) {
    std::lock_guard lock(lock_);
    // 10 cells give 32 and 50 give 50. Lowering the capacity evicts nothing here; the next
    // insertion trims the surplus.
    lru_.capacity = static_cast<int>(std::clamp<std::size_t>(cells, kCachedPictures, 4096));
}

std::size_t Thumbnails::cachedCount() const {
    std::lock_guard lock(lock_);
    return lru_.values.size();
}

// Called at the start of each capture; the flag keeps the handler from being registered twice.
void Thumbnails::installMemoryPressureHandlerIfNeeded() {
    if (pressureInstalled_) return;
    pressureInstalled_ = true;
    if (!needs_.memoryPressure) return;
    std::weak_ptr<int> alive = alive_;
    needs_.memoryPressure->onPressure([this, alive] {
        if (!alive.expired()) clear();
    });
}

std::shared_ptr<CaptureTask> Thumbnails::capture(const std::vector<WindowItem>& items, Deliver deliver) {
    installMemoryPressureHandlerIfNeeded();
    // Screens and window details are read here, before queueing, so the background run works on
    // its own copies and the caller may change its list.
    auto screens = needs_.screens.screens();
    auto settings = captureSettings(screens);
    auto fit = pictureFit(screens);
    std::vector<CaptureTarget> targets;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& it = items[i];
        // The index is the entry's position in `items`, which the delivery callback gets back to
        // match picture and entry.
        targets.push_back({static_cast<int>(i), it.element, it.app.pid, it.windowID, it.minimized, it.hidden,
                           it.isWindowless});
    }
    auto task = std::make_shared<CaptureTask>();
    std::weak_ptr<int> alive = alive_;
    captureQueue_.async([this, alive, task, targets = std::move(targets), deliver = std::move(deliver), settings, fit] {
        if (alive.expired()) return;
        runCapture(task, targets, deliver, settings, fit);
    });
    return task;
}

void Thumbnails::runCapture(const std::shared_ptr<CaptureTask>& task, std::vector<CaptureTarget> targets,
                            Deliver deliver, CaptureSettings settings, platform::PictureFit fit) {
    auto* capture = needs_.capture;
    if (!capture) return;
    // The windows to picture keep their own pixels, even where others cover them, until
    // this run ends; asked all at once, their redraws overlap.
    std::vector<WindowId> shown;
    for (auto& t : targets)
        if (!t.isWindowless && !t.minimized && !t.hidden) shown.push_back(t.windowID != 0 ? t.windowID : t.element.window);
    capture->retain(shown);
    // A destructor does the release so that each early return below also gives the windows up.
    struct ReleaseAtEnd {
        platform::WindowCapture* capture;
        ~ReleaseAtEnd() { capture->release(); }
    } releaseAtEnd{capture};
    std::weak_ptr<int> alive = alive_;
    auto hand = [&](int index, std::shared_ptr<const Image> image) {
        // The token is checked again when the posted call runs, since the object may have been
        // destroyed in between.
        scheduler_.post([alive, deliver, index, image = std::move(image)] {
            if (!alive.expired() && deliver) deliver(index, image);
        });
    };

    // Quick path first; what it cannot take goes to the slow path unless the window is
    // minimized or hidden (the slow path cannot picture those either).
    std::mutex retryLock;
    std::vector<std::pair<CaptureTarget, WindowId>> retry;
    bool fast = capture->hasFastPath();
    runLimited(
        targets.size(), settings.limit,
        [&](std::size_t i) {
            auto& t = targets[i];
            if (task->isCancelled() || t.isWindowless) return;
            WindowId id = t.windowID != 0 ? t.windowID : t.element.window;
            if (id == 0) return;
            std::optional<Image> image;
            if (fast) image = capture->captureFast(id, settings.options, fit);
            if (image && !image->empty()) {
                auto shared = std::make_shared<const Image>(downscale(std::move(*image)));
                // Stored even when the task was cancelled during the capture, so the work still
                // serves a later lookup; only the delivery is skipped. Returning afterwards keeps
                // the entry off the retry list, so it is delivered at most once.
                store(id, t.pid, shared);
                if (!task->isCancelled()) hand(t.index, shared);
                return;
            }
            if (t.minimized || t.hidden) return;
            // Several workers can fail at the same time, and they append to one shared list.
            std::lock_guard lock(retryLock);
            retry.emplace_back(t, id);
        },
        [&] { return task->isCancelled(); });
    if (retry.empty() || task->isCancelled()) return;

    auto listed = capture->shareableWindows();
    if (!listed || task->isCancelled()) return;
    std::map<WindowId, platform::ShareableWindow> byId;
    for (auto& w : *listed) byId[w.id] = w;
    std::vector<std::pair<CaptureTarget, platform::ShareableWindow>> slow;
    // The window list is fetched once for the whole batch; a window no longer in it is dropped
    // without a delivery.
    for (auto& [t, id] : retry)
        if (auto it = byId.find(id); it != byId.end()) slow.emplace_back(t, it->second);
    runLimited(
        slow.size(), settings.limit,
        [&](std::size_t i) {
            auto& [t, w] = slow[i];
            auto [width, height] = snapshotSize(w.frame.width, w.frame.height);
            auto image = capture->snapshot(w.id, width, height);
            // Unlike on the quick path, a picture finished after cancellation is discarded, not
            // cached.
            if (!image || image->empty() || task->isCancelled()) return;
            auto shared = std::make_shared<const Image>(std::move(*image));
            store(w.id, t.pid, shared);
            hand(t.index, shared);
        },
        [&] { return task->isCancelled(); });
}

// Access is asked for only when pictures come on without it; switching them off empties the cache.
void Thumbnails::toggle() {
    bool on = !WindowPreferences(defaults_).showThumbnails();
    defaults_.set(settings::kShowThumbnails, on);
    if (on && needs_.capture && !needs_.capture->accessGranted()) requestScreenRecording();
    if (!on) clear();
}

void Thumbnails::requestScreenRecording() {
    // Linux has no settings pane to open; asking is all there is.
    if (needs_.capture) needs_.capture->requestAccess();
}

// The launcher is checked before quitting, because otherwise the program would close with nothing
// to start it again.
void Thumbnails::relaunchApp(const std::function<void()>& quit) {
    // Quit first; the new instance waits (bounded) until this one has let its name go.
    if (!needs_.selfLauncher) return;
    if (quit) quit();
    needs_.selfLauncher->startRelaunchedInstance();
}

}  // namespace switcher
