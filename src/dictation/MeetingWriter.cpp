/*
 * Mixes timed blocks from several sources into one WAV file. append() queues a block, place()
 * turns its time into a sample position, MeetingMix sums what overlaps, and flush() writes each
 * chunk once it is old enough. The file, the mix and the positions are worked on in the queue's
 * tasks. finalize() must come last: it writes the remainder, fills in the header's sizes and
 * closes the file.
 */
#include "dictation/MeetingWriter.h"

#include <algorithm>
#include <cmath>

#include "speech/WaveData.h"

namespace dictation {

namespace {

constexpr std::size_t kHeaderBytes = 44;  // RIFF, "fmt " and "data" chunk headers

// Little-endian, as WAV requires; only the low 32 bits are kept.
void put32(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

float softLimit(float x) {
    float a = std::fabs(x);
    if (a <= 0.75f) return x;
    float m = 1.0f;
    if (a < 1.25f) {
        float t = (a - 0.75f) * 2;
        m = 0.75f + (2 * t - t * t) * 0.25f;
    }
    return std::copysign(m, x);
}

void MeetingMix::add(const std::vector<float>& samples, std::int64_t at) {
    const std::int64_t first = kChunk * next_;
    const auto count = static_cast<std::int64_t>(samples.size());
    // Skips samples that fall in chunks already popped, or before position 0. A block starting 10
    // samples before `first` loses its first 10.
    std::int64_t from = std::max<std::int64_t>(0, first - at);
    if (from >= count) return;
    for (std::int64_t i = from; i < count;) {
        std::int64_t c = at + i;
        auto& chunk = chunks_[c / kChunk];
        // Chunks are made on first use, so a long gap between blocks takes no memory.
        if (chunk.empty()) chunk.assign(kChunk, 0.0f);
        std::int64_t offset = c % kChunk;
        std::int64_t n = std::min(kChunk - offset, count - i);
        for (std::int64_t k = 0; k < n; ++k)
            chunk[static_cast<std::size_t>(offset + k)] += samples[static_cast<std::size_t>(i + k)];
        i += n;
    }
    length_ = std::max(length_, at + count);
}

std::optional<std::vector<float>> MeetingMix::pop(bool final) {
    std::int64_t available = length_ - kChunk * next_;
    // Until the end, more than two chunks must be waiting, which gives a slower source time to add
    // its part. With 2.5 chunks one is popped and 1.5 stay; a final pop then gives 1 and 0.5.
    if (final ? available <= 0 : available <= 2 * kChunk) return std::nullopt;
    std::vector<float> chunk;
    if (auto it = chunks_.find(next_); it != chunks_.end()) {
        chunk = std::move(it->second);
        chunks_.erase(it);
    } else {
        // Nothing was added here, so the gap is written as silence and the later audio keeps its
        // time.
        chunk.assign(kChunk, 0.0f);
    }
    ++next_;
    chunk.resize(static_cast<std::size_t>(std::min(available, kChunk)));
    // Limited only now, when the sum of the sources is complete.
    for (float& x : chunk) x = softLimit(x);
    return chunk;
}

std::unique_ptr<MeetingWriter> MeetingWriter::create(const std::filesystem::path& path, std::function<void()> onError,
                                                     bool* exists, base::SerialQueue::Mode mode) {
    if (exists) *exists = false;
    // "x": created only when nothing is there, so a file that appeared since the caller
    // looked is never truncated.
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) {
        std::error_code ec;
        if (exists) *exists = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
        return nullptr;
    }
    // A header for no samples; finalize() overwrites its two size fields.
    auto header = speech::WaveData::pcm({});
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size()) {
        std::fclose(file);
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return nullptr;
    }
    return std::unique_ptr<MeetingWriter>(new MeetingWriter(file, std::move(onError), mode));
}

MeetingWriter::MeetingWriter(std::FILE* file, std::function<void()> onError, base::SerialQueue::Mode mode)
    : queue_("larkspin.meeting.writer", mode), file_(file), onError_(std::move(onError)) {}

MeetingWriter::~MeetingWriter() {
    // Queued tasks hold a bare `this`, so they must be done before the members go.
    queue_.drain();
    if (file_) std::fclose(file_);
}

void MeetingWriter::append(std::vector<float> samples, int source, std::uint64_t hostTimeNs) {
    double seconds = static_cast<double>(hostTimeNs) / 1e9;
    queue_.async([this, samples = std::move(samples), source, seconds] { place(samples, source, seconds); });
}

void MeetingWriter::place(const std::vector<float>& samples, int source, double seconds) {
    if (!file_ || failed_) return;
    // The first block to be placed, from whichever source, sets time zero for all.
    if (!start_) start_ = seconds;
    auto expected = static_cast<std::int64_t>(std::llround((seconds - *start_) * static_cast<double>(MeetingMix::kChunk)));
    auto it = positions_.find(source);
    std::int64_t contiguous = it != positions_.end() ? it->second : expected;
    // Small timing jitter is ignored and the block joins the source's previous one without a gap
    // or overlap. Once the difference reaches kResync, the clock wins.
    std::int64_t p = std::llabs(contiguous - expected) < kResync ? contiguous : expected;
    // A block may start up to one chunk before time zero, since sources can arrive out of order;
    // add() cuts off the early part.
    if (p + MeetingMix::kChunk < 0 || p > kLastPosition) {
        fail();
        return;
    }
    positions_[source] = p + static_cast<std::int64_t>(samples.size());
    mix_.add(samples, p);
    flush(false);
}

void MeetingWriter::flush(bool final) {
    while (auto chunk = mix_.pop(final)) {
        if (!file_) return fail();
        auto bytes = speech::WaveData::pcm(*chunk);
        const std::size_t n = bytes.size() - kHeaderBytes;
        // Only samples are written, as the file already has its header.
        if (std::fwrite(bytes.data() + kHeaderBytes, 1, n, file_) != n) return fail();
        dataBytes_ += n;
    }
}

void MeetingWriter::fail() {
    // Reports the first failure only; place() ignores blocks after it.
    if (failed_) return;
    failed_ = true;
    if (onError_) onError_();
}

bool MeetingWriter::finalize() {
    bool ok = false;
    queue_.sync([&] {
        // A second call finds no file and returns false.
        if (!file_) return;
        if (!failed_) flush(true);
        // The sizes the header was written without.
        std::uint8_t size[4];
        // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
        put32(size, 36 + dataBytes_);
        bool closed = std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        put32(size, dataBytes_);
        closed = closed && std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
        // fclose comes first in the condition so that it runs even after a failed seek or write.
        // It also flushes, so its result counts as a write result.
        closed = std::fclose(file_) == 0 && closed;
        file_ = nullptr;
        if (!closed) fail();
        ok = mix_.length() > 0 && !failed_;
    });
    return ok;
}

}  // namespace dictation
