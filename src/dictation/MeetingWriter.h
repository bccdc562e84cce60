#pragma once
// Meeting audio on one timeline: timed blocks of 16 kHz mono samples from several sources
// (0: what the computer plays, 1: the microphone) are placed by their host times, summed in
// one-second chunks, softly limited and appended to a 16 kHz mono 16-bit WAV file. The feeding
// threads only hand blocks over; placing, mixing and writing run on the writer's queue.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/SerialQueue.h"

namespace dictation {

// Passes quiet samples unchanged and bends louder ones smoothly towards ±1: from 0.75 the
// curve leaves the straight line with slope 1 and reaches 1.0 with slope 0 at 1.25.
float softLimit(float x);

class MeetingMix {
public:
    static constexpr std::int64_t kChunk = 16000;  // one second

    // Sums `samples` into the chunks from sample position `at` on; what falls before the next
    // chunk to be released is skipped.
    void add(const std::vector<float>& samples, std::int64_t at);
    // The next finished chunk, limited: without `final` only once audio reaches more than two
    // seconds past its start (so the other source's late blocks still land); with it, while
    // anything is left. The last chunk of a recording may be shorter.
    std::optional<std::vector<float>> pop(bool final);
    std::int64_t length() const { return length_; }

private:
    std::map<std::int64_t, std::vector<float>> chunks_;
    std::int64_t next_ = 0;
    std::int64_t length_ = 0;
};

class MeetingWriter {
public:
    // Blocks placed past this position (65 minutes) or more than a second before time zero
    // end the recording.
    static constexpr std::int64_t kLastPosition = 62'399'999;
    // Consecutive blocks of a source closer than this (75 ms) to their time position are
    // joined without a gap; further off, the source is placed by its time again.
    static constexpr std::int64_t kResync = 1200;

    // Creates the file, never over an existing one: nothing when `path` exists (`exists` set)
    // or cannot be created. `onError` runs at most once, on the writer's queue.
    static std::unique_ptr<MeetingWriter> create(const std::filesystem::path& path, std::function<void()> onError,
                                                 bool* exists = nullptr,
                                                 base::SerialQueue::Mode mode = base::SerialQueue::Mode::Thread);
    ~MeetingWriter();
    MeetingWriter(const MeetingWriter&) = delete;
    MeetingWriter& operator=(const MeetingWriter&) = delete;

    // From any thread; never waits for the file.
    void append(std::vector<float> samples, int source, std::uint64_t hostTimeNs);
    // Writes what is left, completes the header and closes the file: true when audio was
    // written without a failure. Later blocks are dropped.
    bool finalize();

private:
    MeetingWriter(std::FILE* file, std::function<void()> onError, base::SerialQueue::Mode mode);
    void place(const std::vector<float>& samples, int source, double seconds);
    void flush(bool final);
    void fail();

    base::SerialQueue queue_;
    // The rest is the queue's.
    std::FILE* file_;
    std::function<void()> onError_;
    MeetingMix mix_;
    bool failed_ = false;
    std::optional<double> start_;
    std::map<int, std::int64_t> positions_;
    std::uint64_t dataBytes_ = 0;
};

}  // namespace dictation
