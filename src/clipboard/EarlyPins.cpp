#include "clipboard/EarlyPins.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "base/SerialQueue.h"

namespace clipboard {

namespace {

struct EarlyRead {
    std::mutex mutex;
    std::condition_variable done;
    // The read that is wanted: its file, and a number that tells its result from one of a read
    // let go before (which may still be running).
    std::optional<std::filesystem::path> path;  // mutex
    std::uint64_t generation = 0;               // mutex
    std::optional<ClipFileRead> found;          // mutex; the wanted read's, once it ended
};

// Kept for the life of the process, like the queue that reads: a program that leaves while
// the read runs (a second start handing over) must not tear it down under the queue.
EarlyRead& earlyRead() {
    static auto* read = new EarlyRead;
    return *read;
}

}  // namespace

void startReadingPinsEarly(std::filesystem::path path) {
    auto& read = earlyRead();
    std::uint64_t generation;
    {
        std::lock_guard lock(read.mutex);
        if (read.path) return;
        read.path = path;
        read.found.reset();
        generation = ++read.generation;
    }
    base::SerialQueue::named("com.brisklet.clipboard.early-pins").async([&read, generation, path = std::move(path)] {
        auto found = readClipFile(path, true);
        std::lock_guard lock(read.mutex);
        if (read.generation != generation || !read.path) return;  // let go meanwhile
        read.found = std::move(found);
        read.done.notify_all();
    });
}

std::optional<ClipFileRead> takeEarlyPins(const std::filesystem::path& path) {
    auto& read = earlyRead();
    std::unique_lock lock(read.mutex);
    if (!read.path || *read.path != path) return std::nullopt;
    read.done.wait(lock, [&] { return read.found.has_value(); });
    read.path.reset();
    return std::exchange(read.found, std::nullopt);
}

void dropEarlyPins() {
    auto& read = earlyRead();
    std::optional<ClipFileRead> found;
    {
        std::lock_guard lock(read.mutex);
        read.path.reset();
        found = std::exchange(read.found, std::nullopt);
    }
    // What was read is freed here, outside the lock.
}

}  // namespace clipboard
