/*
 * Plays a WAV file through the sound server, reading it piece by piece as the server asks for
 * data. open() checks the header and keeps the descriptor and layout; play() connects and starts a
 * stream, whose write callback feeds it through writeLocked(). Once all data is handed over a
 * drain is requested, and its reply, a dropped stream or a write error leads to endLocked(), which
 * posts the finished handler to the scheduler. The loop's thread shares the stream's state, so it
 * changes under the loop's lock.
 */
#include "platform/linux/PulseAudioPlayback.h"

#include <fcntl.h>
#include "platform/linux/PulseFunctions.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/PulseLoop.h"
#include "platform/linux/PulseRecorder.h"

namespace platform::linux_desktop {

namespace {

std::uint16_t wavLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, so a high top byte cannot run into an int's sign bit.
// Bytes 44 AC 00 00 give 44100.
std::uint32_t wavLe32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads exactly `n` bytes at `at`; false on an error or the end of the file.
bool wavReadAt(int fd, std::uint64_t at, void* into, std::size_t n) {
    auto* out = static_cast<unsigned char*>(into);
    while (n > 0) {
        // pread may return less than asked, so the loop goes on from where it stopped; 0 means the
        // end of the file.
        auto got = ::pread(fd, out, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The tail shared by the PCM and float sub-formats of the extensible header.
constexpr unsigned char kWavSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// WAV samples are little-endian whatever the machine, hence the LE formats.
pa_sample_format_t pulseSample(WavLayout::Sample sample) {
    switch (sample) {
    case WavLayout::Sample::u8: return PA_SAMPLE_U8;
    case WavLayout::Sample::s16: return PA_SAMPLE_S16LE;
    case WavLayout::Sample::s24: return PA_SAMPLE_S24LE;
    case WavLayout::Sample::s32: return PA_SAMPLE_S32LE;
    case WavLayout::Sample::f32: return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_INVALID;
}

}  // namespace

// Bytes in one sample of every channel: s24 in stereo is 3 * 2 = 6. s32 and f32 share the width 4.
std::uint32_t WavLayout::frameBytes() const {
    std::uint32_t width = sample == Sample::u8 ? 1 : sample == Sample::s16 ? 2 : sample == Sample::s24 ? 3 : 4;
    return width * channels;
}

// Walks the chunks from byte 12, skipping unknown ones, until it meets the data. The format chunk
// must come before that, and only once.
std::optional<WavLayout> readWavLayout(int fd, std::uint64_t fileSize) {
    unsigned char riff[12];
    if (fileSize < 12 || !wavReadAt(fd, 0, riff, sizeof riff)) return std::nullopt;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return std::nullopt;
    std::optional<WavLayout> layout;
    std::uint64_t at = 12;
    // Bounded: a file of many tiny chunks is not walked for ever.
    for (int chunks = 0; chunks < 4096 && at + 8 <= fileSize; ++chunks) {
        unsigned char head[8];
        if (!wavReadAt(fd, at, head, sizeof head)) return std::nullopt;
        const std::uint32_t size = wavLe32(head + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || layout) return std::nullopt;
            unsigned char f[40] = {};
            // Plain headers of 16 or 18 bytes fit, and longer ones are cut at the extensible
            // header's 40.
            const std::size_t n = std::min<std::size_t>(size, sizeof f);
            if (body + n > fileSize || !wavReadAt(fd, body, f, n)) return std::nullopt;
            std::uint16_t tag = wavLe16(f);
            const std::uint16_t channels = wavLe16(f + 2), align = wavLe16(f + 12), bits = wavLe16(f + 14);
            const std::uint32_t rate = wavLe32(f + 4);
            // An extensible header keeps the real tag in the first two bytes of its sub-format, at
            // 24; the 14 bytes after it must match the shared tail.
            if (tag == 0xFFFE) {
                if (n < 40 || std::memcmp(f + 26, kWavSubformatTail, sizeof kWavSubformatTail) != 0) return std::nullopt;
                tag = wavLe16(f + 24);
            }
            WavLayout found;
            if (tag == 1 && bits == 8) found.sample = WavLayout::Sample::u8;
            else if (tag == 1 && bits == 16) found.sample = WavLayout::Sample::s16;
            else if (tag == 1 && bits == 24) found.sample = WavLayout::Sample::s24;
            else if (tag == 1 && bits == 32) found.sample = WavLayout::Sample::s32;
            else if (tag == 3 && bits == 32) found.sample = WavLayout::Sample::f32;
            else return std::nullopt;
            // Checked before the count is narrowed to eight bits, where 258 would turn into 2.
            if (channels == 0 || channels > PA_CHANNELS_MAX) return std::nullopt;
            found.channels = static_cast<std::uint8_t>(channels);
            found.rate = rate;
            pa_sample_spec sampleFormat{pulseSample(found.sample), rate, found.channels};
            // Frames must be packed: 16-bit stereo needs an align of 4. Reading and writing by
            // frameBytes() rely on it.
            if (!pulse().loaded || !pulse().pa_sample_spec_valid(&sampleFormat) || align != found.frameBytes()) return std::nullopt;
            layout = found;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!layout) return std::nullopt;
            layout->dataStart = body;
            // A writer that never came back to set the size leaves a wrong one: the file's end
            // bounds it either way.
            std::uint64_t bytes = std::min<std::uint64_t>(size, fileSize > body ? fileSize - body : 0);
            // Drops a partial frame at the end: with 4-byte frames, 1003 bytes count as 1000.
            layout->dataBytes = bytes - bytes % layout->frameBytes();
            return layout;
        }
        // Chunks are padded to an even length: a body at 20 with size 5 puts the next chunk at 26.
        // The sum is 64 bits wide, so a huge size cannot wrap back to an earlier chunk.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

PulseAudioPlayback::PulseAudioPlayback(std::string server) : server_(std::move(server)) {}

PulseAudioPlayback::~PulseAudioPlayback() {
    // The stream is closed while the loop still runs; the file goes last, since the write callback
    // reads from it.
    stop();
    if (loop_) pulse().pa_threaded_mainloop_stop(loop_);
    closePulse(loop_, context_);
    closeFile();
}

bool PulseAudioPlayback::connect() {
    if (loop_ && context_) {
        // The lock ends with this block: stopping the loop while holding it would deadlock, as the
        // loop's thread needs it to finish.
        PulseLock lock(loop_);
        if (pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    }
    // Never connected, or the server went away since: start over.
    if (loop_) pulse().pa_threaded_mainloop_stop(loop_);
    closePulse(loop_, context_);
    loop_ = nullptr;
    context_ = nullptr;
    return connectPulse(loop_, context_, "Brisklet", server_, kPulseTimeout);
}

void PulseAudioPlayback::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    layout_ = {};
}

bool PulseAudioPlayback::open(const std::string& path) {
    // The old stream must be closed before its descriptor is, or the write callback could read
    // from a closed file.
    stop();
    closeFile();
    // Without blocking: a FIFO put in the file's place never stalls the main thread.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    std::optional<WavLayout> layout;
    // Checks the open descriptor, not the path, so the file examined is the one that will be read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) layout = readWavLayout(fd, static_cast<std::uint64_t>(st.st_size));
    if (!layout) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    layout_ = *layout;
    return true;
}

bool PulseAudioPlayback::play(base::Scheduler& scheduler, std::function<void()> finished) {
    stop();
    if (fd_ < 0 || !connect()) return false;
    // current_ will own this, while ending_ and the posted task refer to it weakly: dropping
    // current_ is enough to call off the handler.
    auto ending = std::make_shared<Ending>(std::move(finished));
    PulseLock lock(loop_);
    pa_sample_spec sampleFormat{pulseSample(layout_.sample), layout_.rate, layout_.channels};
    pa_channel_map map;
    if (!pulse().pa_channel_map_init_extend(&map, layout_.channels, PA_CHANNEL_MAP_WAVEEX)) return false;
    stream_ = pulse().pa_stream_new(context_, "Replay", &sampleFormat, &map);
    if (!stream_) return false;
    // All of this is set before the stream connects, because the callbacks read it as soon as the
    // wait below lets the loop's thread in.
    written_ = 0;
    endAt_ = layout_.dataBytes;
    ended_ = false;
    drain_ = nullptr;
    scheduler_ = &scheduler;
    ending_ = ending;
    pulse().pa_stream_set_state_callback(
        stream_,
        [](pa_stream* s, void* data) {
            auto* self = static_cast<PulseAudioPlayback*>(data);
            pulse().pa_threaded_mainloop_signal(self->loop_, 0);
            // The server dropped the stream (its output unloaded, the server gone): that ends it.
            if (s == self->stream_ && !PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(s))) self->endLocked();
        },
        this);
    pulse().pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t bytes, void* data) { static_cast<PulseAudioPlayback*>(data)->writeLocked(bytes); },
        this);
    if (pulse().pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        closeStreamLocked();
        return false;
    }
    // The first data may be written during this wait, before play() returns.
    waitLocked(loop_, kPulseTimeout, [&] {
        auto s = pulse().pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (pulse().pa_stream_get_state(stream_) != PA_STREAM_READY) {
        closeStreamLocked();
        return false;
    }
    // Only a successful play keeps the handler alive. On the earlier returns it dies with the
    // local pointer, so an end already queued finds nothing to call once play() has returned
    // false.
    current_ = std::move(ending);
    return true;
}

void PulseAudioPlayback::writeLocked(std::size_t requested) {
    if (!stream_ || ended_) return;
    const std::uint32_t frame = layout_.frameBytes();
    while (requested > 0 && written_ < endAt_) {
        void* buffer = nullptr;
        // Offers what is left at most; the server may lower room further, and the loop then goes
        // round again.
        std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(requested, endAt_ - written_));
        if (pulse().pa_stream_begin_write(stream_, &buffer, &room) < 0 || !buffer) return endLocked();
        room -= room % frame;
        ssize_t got = 0;
        if (room > 0) {
            do got = ::pread(fd_, buffer, room, static_cast<off_t>(layout_.dataStart + written_));
            while (got < 0 && errno == EINTR);
        }
        // A read error counts as nothing read. A split frame is cut off, 4098 bytes becoming 4096
        // with 4-byte frames, and the next pass reads the rest again, since written_ grows by got
        // alone.
        got = got < 0 ? 0 : got - got % static_cast<ssize_t>(frame);
        if (got == 0) {
            // The file was cut short since it was opened: what was read is all there is.
            pulse().pa_stream_cancel_write(stream_);
            // Makes the test below the loop true, so a shortened file still drains and ends
            // normally.
            endAt_ = written_;
            break;
        }
        if (pulse().pa_stream_write(stream_, buffer, static_cast<std::size_t>(got), nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return endLocked();
        written_ += static_cast<std::uint64_t>(got);
        requested -= std::min(requested, static_cast<std::size_t>(got));
    }
    // drain_ also marks that the drain was requested, so later write callbacks do not ask twice. A
    // file with no data gets here at once.
    if (written_ >= endAt_ && !drain_) {
        // All handed over: the end is when the server has played it.
        drain_ = pulse().pa_stream_drain(
            stream_,
            [](pa_stream* s, int, void* data) {
                auto* self = static_cast<PulseAudioPlayback*>(data);
                if (s == self->stream_) self->endLocked();
            },
            this);
        if (!drain_) endLocked();
    }
}

void PulseAudioPlayback::endLocked() {
    // A drain reply and a dropped stream may both report the end; only the first gets through.
    if (ended_ || !scheduler_) return;
    ended_ = true;
    // Posted, not called: the loop's lock is held here, and the handler may well want to call
    // stop() or play().
    scheduler_->post([ending = ending_] {
        // Gone when the play was stopped, replaced or its player destroyed before this ran.
        auto handler = ending.lock();
        if (!handler || !*handler) return;
        // Emptied before it runs, so it cannot run twice, and held in a local, so it survives a
        // new play() started from inside it.
        auto run = std::exchange(*handler, nullptr);
        run();
    });
}

void PulseAudioPlayback::closeStreamLocked() {
    if (drain_) {
        // Keeps the drain's callback from arriving for a stream that is being closed.
        pulse().pa_operation_cancel(drain_);
        pulse().pa_operation_unref(drain_);
        drain_ = nullptr;
    }
    if (stream_) {
        // Callbacks come off before the disconnect, whose own state change would otherwise look
        // like the stream's end.
        pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pulse().pa_stream_disconnect(stream_);
        pulse().pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    ending_.reset();
    scheduler_ = nullptr;
}

void PulseAudioPlayback::stop() {
    // Calls off an end that is posted but has not run yet; without a loop there is no stream to
    // close.
    current_.reset();
    if (!loop_) return;
    PulseLock lock(loop_);
    closeStreamLocked();
}

}  // namespace platform::linux_desktop
