#pragma once
// Small live pictures of windows for the switcher's grid: captured in the background (where
// the platform can, already reduced to a cell's size), reduced to at most 440 pixels wide, kept in a cache of 32 entries (more when the grid shows
// more cells at once) that the next session shows at once, and emptied when memory runs short.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/MemoryPressure.h"
#include "platform/Screens.h"
#include "platform/SelfLauncher.h"
#include "platform/WindowCapture.h"
#include "switcher/WindowItem.h"

namespace switcher {

using platform::Image;

// A least-recently-used map from window number to a value.
template <typename Value>
struct ThumbnailLRUCache {
    int capacity = 32;
    std::map<WindowId, Value> values;
    std::vector<WindowId> order;  // most recently used first

    std::optional<Value> get(WindowId key) {
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        std::erase(order, key);
        order.insert(order.begin(), key);
        return it->second;
    }
    void set(WindowId key, Value value) {
        values[key] = std::move(value);
        std::erase(order, key);
        order.insert(order.begin(), key);
        while (order.size() > static_cast<std::size_t>(capacity)) {
            values.erase(order.back());
            order.pop_back();
        }
    }
    template <typename Pred>
    void removeAll(Pred pred) {
        std::vector<WindowId> gone;
        for (auto& [k, v] : values)
            if (pred(v)) gone.push_back(k);
        for (auto k : gone) {
            values.erase(k);
            std::erase(order, k);
        }
    }
    void clear() {
        values.clear();
        order.clear();
    }
};

struct CachedThumbnailEntry {
    std::shared_ptr<const Image> image;
    Pid pid = 0;
};

struct CaptureTarget {
    int index = 0;
    WindowRef element;
    Pid pid = 0;
    WindowId windowID = 0;
    bool minimized = false;
    bool hidden = false;
    bool isWindowless = false;
};

// How many windows are captured at once, and the quick path's option word.
struct CaptureSettings {
    std::uint32_t options;
    int limit;
    friend bool operator==(const CaptureSettings&, const CaptureSettings&) = default;
};

// A running capture; cancelling it starts no further window and delivers nothing more
// that has not already left for the main thread.
class CaptureTask {
public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

class Thumbnails {
public:
    static constexpr int kMaxWidth = 440;
    // The picture area of a grid cell, in points: the most of a picture the grid ever shows.
    static constexpr int kCellPictureWidth = 190, kCellPictureHeight = 104;
    static constexpr int kCachedPictures = 32;

    // The platform interfaces the thumbnails use.
    struct Needs {
        platform::Screens& screens;
        // Absent: no pictures, and nothing to ask access of.
        platform::WindowCapture* capture = nullptr;
        // Absent: no relaunch.
        platform::SelfLauncher* selfLauncher = nullptr;
        // Absent: the cache keeps its pictures when memory runs short.
        platform::MemoryPressure* memoryPressure = nullptr;
    };

    // Captures run one after another on `captureQueue`; each uses its own worker threads.
    Thumbnails(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs, base::SerialQueue& captureQueue);
    // The queue is the process's "com.larkspin.thumbnails".
    Thumbnails(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs);
    ~Thumbnails();

    using Deliver = std::function<void(int index, std::shared_ptr<const Image> image)>;
    // Main thread. Deliveries arrive on the main thread, at most one per entry.
    std::shared_ptr<CaptureTask> capture(const std::vector<WindowItem>& items, Deliver deliver);
    std::shared_ptr<const Image> cachedThumbnail(WindowId id);
    void purge(Pid pid);
    void clear();
    std::size_t cachedCount() const;
    // Keeps the pictures of at least `cells` windows (and never fewer than 32): a grid showing
    // more cells than the cache holds would otherwise open with some of them empty each time.
    void keepAtLeast(std::size_t cells);
    void installMemoryPressureHandlerIfNeeded();

    // Flips the thumbnails setting; asks for screen access when they come on without it.
    void toggle();
    void requestScreenRecording();
    // Starts a new instance and quits this one, so newly granted access takes effect.
    // `quit` asks the application to terminate.
    void relaunchApp(const std::function<void()>& quit);

    static CaptureSettings captureSettings(const std::vector<platform::Screen>& screens);
    // What the quick path is asked to fit a picture into: a cell's picture area in pixels of
    // the sharpest screen.
    static platform::PictureFit pictureFit(const std::vector<platform::Screen>& screens);
    static Image downscale(const Image& image);
    // The same, handing back a picture that already fits without copying its pixels.
    static Image downscale(Image&& image);
    // The pixel size asked of the slow path for a window of this many points.
    static std::pair<int, int> snapshotSize(double width, double height);

private:
    struct Shared;
    void runCapture(const std::shared_ptr<CaptureTask>& task, std::vector<CaptureTarget> targets, Deliver deliver,
                    CaptureSettings settings, platform::PictureFit fit);
    void store(WindowId id, Pid pid, std::shared_ptr<const Image> image);

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    Needs needs_;
    base::SerialQueue& captureQueue_;
    mutable std::mutex lock_;
    ThumbnailLRUCache<CachedThumbnailEntry> lru_;
    bool pressureInstalled_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace switcher
