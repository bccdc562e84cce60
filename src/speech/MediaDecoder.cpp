/*
 * Opens a media file through an already checked descriptor, demuxes its first audio stream,
 * decodes the packets and resamples the frames to 16 kHz mono float. The FFmpeg objects sit in
 * unique_ptrs with matching deleters, so an early return, or an exception thrown by the consumer,
 * still releases them. Data flows from the read loop into the decoder, through drainFrames to
 * emit, and from there to onBuffer. At the end of the file the decoder is flushed first and the
 * resampler after it, so the tail of the audio is not lost.
 */
#include "speech/MediaDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <memory>
#include <vector>

#include "base/AtomicFile.h"

namespace speech {

namespace {
std::string averror(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerCloser {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
}  // namespace

DecodeResult decodeAudio(const std::string& path, const std::function<bool(std::span<const float>)>& onBuffer) {
    av_log_set_level(AV_LOG_QUIET);
    // Regular files only: a pipe nobody writes to would be waited on for ever, a device
    // read without end. The decoder opens the descriptor checked here, not the path again.
    base::FileError refused;
    auto file = base::OpenFile::open(path, &refused);
    if (!file) {
        // "Cannot read PATH: why" said as the decoder's own failures are.
        std::string why = refused.message;
        // When the cause already opens with this prefix it is cut off: for /a.wav, "Cannot read
        // /a.wav: No such file" becomes "cannot open /a.wav: No such file". A cause without the
        // prefix is kept whole.
        const std::string said = "Cannot read " + path + ": ";
        if (why.rfind(said, 0) == 0) why.erase(0, said.size());
        return {DecodeStatus::openFailed, "cannot open " + path + ": " + why};
    }
    // The explicit "file:" protocol keeps FFmpeg from reading a protocol name out of the path
    // itself.
    const std::string opened = "file:" + file->procPath();
    AVFormatContext* rawFormat = nullptr;
    if (int r = avformat_open_input(&rawFormat, opened.c_str(), nullptr, nullptr); r < 0)
        return {DecodeStatus::openFailed, "cannot open " + path + ": " + averror(r)};
    // Owned from here on; a failed avformat_open_input has already freed the context.
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (int r = avformat_find_stream_info(format.get(), nullptr); r < 0)
        return {DecodeStatus::openFailed, "cannot read the tracks of " + path + ": " + averror(r)};
    int index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) return {DecodeStatus::noAudio, {}};
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return {DecodeStatus::readFailed, {}};
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {DecodeStatus::readFailed, {}};
    // A stream that gives no channel count is taken as mono, because the resampler needs a valid
    // input layout.
    if (decoder->ch_layout.nb_channels <= 0) av_channel_layout_default(&decoder->ch_layout, 1);

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawResampler = nullptr;
    if (swr_alloc_set_opts2(&rawResampler, &mono, AV_SAMPLE_FMT_FLT, 16000, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr) < 0)
        return {DecodeStatus::readFailed, {}};
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(rawResampler);
    if (swr_init(resampler.get()) < 0) return {DecodeStatus::readFailed, {}};

    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::vector<float> out;
    bool stopped = false;

    // Returns false for a conversion error alone. A consumer that wants no more sets stopped and
    // the result is still true, so callers test both. A null frame asks the resampler for the
    // samples it holds back.
    auto emit = [&](const AVFrame* f) {
        int inCount = f ? f->nb_samples : 0;
        // An upper bound that includes samples already buffered: 1024 samples at 48 kHz make about
        // 341 at 16 kHz, plus what was held. swr_convert then tells how many were really written.
        int capacity = swr_get_out_samples(resampler.get(), inCount);
        if (capacity <= 0) return true;
        out.resize(static_cast<std::size_t>(capacity));
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
        int made = swr_convert(resampler.get(), &dst, capacity,
                               f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr, inCount);
        if (made < 0) return false;
        if (made == 0) return true;
        // The span points into out, which the next call overwrites, so a consumer must copy what
        // it wants to keep.
        if (!onBuffer(std::span<const float>(out.data(), static_cast<std::size_t>(made)))) stopped = true;
        return true;
    };
    // One packet can yield no frame or several, so frames are taken until the decoder wants more
    // input (EAGAIN) or has been flushed (EOF).
    auto drainFrames = [&]() -> bool {
        for (;;) {
            int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            bool ok = emit(frame.get());
            av_frame_unref(frame.get());
            if (!ok) return false;
            if (stopped) return true;
        }
    };

    for (;;) {
        int r = av_read_frame(format.get(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) return {DecodeStatus::readFailed, {}};
        if (packet->stream_index == index) {
            // The decoder has room for this packet because drainFrames emptied it after the
            // previous one.
            int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped, as players do; anything else ends the read.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) return {DecodeStatus::readFailed, {}};
            if (!drainFrames()) return {DecodeStatus::readFailed, {}};
            if (stopped) return {DecodeStatus::stopped, {}};
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet starts the flush: frames the decoder had delayed come out, and drainFrames
    // then ends on EOF.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drainFrames()) return {DecodeStatus::readFailed, {}};
    if (stopped) return {DecodeStatus::stopped, {}};
    if (!emit(nullptr)) return {DecodeStatus::readFailed, {}};  // what the resampler still holds
    if (stopped) return {DecodeStatus::stopped, {}};
    return {DecodeStatus::finished, {}};
}

}  // namespace speech
