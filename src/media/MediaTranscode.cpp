// MPEG-4 and M4A exports on FFmpeg's libraries, in the media worker: the first video track
// decoded, scaled to fit the preset's frame (never enlarged) and encoded with x264; the first
// sound track resampled and encoded with FFmpeg's own AAC encoder; both written as MPEG-4 with
// the index in front. The file is opened as a local file only (no protocol, no option in a name).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "media/MediaEngine.h"
#include "media/MediaTranscode.h"
#include "media/MediaWorker.h"

namespace media {

namespace fs = std::filesystem;

namespace {

// FFmpeg's free functions mostly take the address of the pointer so that they can null it. The
// deleters here pass the address of their own parameter, which is enough because unique_ptr
// forgets its copy anyway.
struct InputCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// The context does not own its I/O handle, so the handle is closed first, while `f` can still be
// read. A null `pb`, left when the set-up failed before the file was opened, is accepted by
// avio_closep.
struct OutputCloser {
    void operator()(AVFormatContext* f) const {
        if (!(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct CoderCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using Coder = std::unique_ptr<AVCodecContext, CoderCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// What a preset means to the Transcoder. With `video` false the frame size and `crf` are not read.
// A lower `crf` gives better quality and larger files; `audioBitRate` is in bits per second for
// the whole track.
struct ExportPlan {
    bool video = true;
    int width = 0, height = 0;  // the frame to fit within
    int crf = 23;
    std::int64_t audioBitRate = 128'000;
    const char* muxer = "mp4";
};

// Presets not named here fall to the sound-only plan, whose "ipod" muxer is FFmpeg's name for its
// M4A writer. A new video preset therefore needs a case of its own, or it would be exported
// without its picture.
ExportPlan planOf(ConvertPreset preset) {
    switch (preset) {
        case ConvertPreset::mp41080p: return {true, 1920, 1080, 21, 160'000, "mp4"};
        case ConvertPreset::mp4720p: return {true, 1280, 720, 23, 128'000, "mp4"};
        case ConvertPreset::mp4Medium: return {true, 960, 540, 27, 96'000, "mp4"};
        default: return {false, 0, 0, 0, 192'000, "ipod"};
    }
}

// Why an export stopped: the source (unreadable, no track the preset needs) or the writing.
enum class Stop { none, source, writing };

// One export, for a single call of `run`. Packets go from `in_` to a decoder, the frames through
// `takeVideo` or `takeAudio` to an encoder, and the encoded packets through `encode` to `out_`.
// Picture frames are encoded one for one, while sound passes through a queue because the decoder's
// frame sizes need not be the encoder's. The first Stop other than none ends the work, and the
// destructor releases whatever had been opened.
class Transcoder {
public:
    Transcoder(const fs::path& source, const fs::path& output, const ExportPlan& plan)
        : source_(source), output_(output), plan_(plan) {}

    // The input comes first because the encoders take their size, rates and time base from it. The
    // trailer is written only after a good pump: it completes the index, without which the file
    // cannot be played, and its own failure counts as a failed write.
    Stop run() {
        if (Stop s = openInput(); s != Stop::none) return s;
        if (Stop s = openOutput(); s != Stop::none) return s;
        Stop s = pump();
        if (s == Stop::none && av_write_trailer(out_.get()) < 0) s = Stop::writing;
        return s;
    }

private:
    Stop openInput() {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        AVFormatContext* raw = nullptr;
        // With the prefix and an absolute path, a colon in the file's name cannot be taken for a
        // protocol. The whitelist goes further and also covers whatever the container itself asks
        // to open.
        std::string url = "file:" + fs::absolute(source_).string();
        int r = avformat_open_input(&raw, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        // On failure avformat_open_input has already freed the context, so `raw` is handed to
        // `in_` only after this test.
        if (r < 0) return Stop::source;
        in_.reset(raw);
        // Some containers tell little in their header; this reads some packets ahead to fill in
        // the codec parameters that the decoders are opened with.
        if (avformat_find_stream_info(in_.get(), nullptr) < 0) return Stop::source;
        if (plan_.video) {
            videoIn_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            // A cover picture is no video.
            if (videoIn_ >= 0 && (in_->streams[videoIn_]->disposition & AV_DISPOSITION_ATTACHED_PIC)) videoIn_ = -1;
            if (videoIn_ < 0) return Stop::source;
            videoDecoder_ = openDecoder(videoIn_);
            if (!videoDecoder_) return Stop::source;
        }
        // Sound is optional for a video preset: with no sound track, or one that has no usable
        // decoder, `audioIn_` ends at -1 and the film is exported silent.
        audioIn_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioIn_ >= 0) {
            audioDecoder_ = openDecoder(audioIn_);
            if (!audioDecoder_) audioIn_ = -1;
        }
        // Sound alone needs its sound.
        if (!plan_.video && audioIn_ < 0) return Stop::source;
        return Stop::none;
    }

    // Gives an empty Coder on any failure, and the caller decides whether that ends the export
    // (picture) or drops the track (sound).
    Coder openDecoder(int index) {
        auto* stream = in_->streams[index];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return {};
        Coder decoder(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return {};
        // Zero lets FFmpeg choose the number of threads. This and the packet time base, by which
        // the decoder reads the timestamps, have to be set before avcodec_open2.
        decoder->thread_count = 0;
        decoder->pkt_timebase = stream->time_base;
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return {};
        return decoder;
    }

    // Both encoders are opened and their streams added before the header is written, since the
    // header describes every stream and none can be added after it. An encoder that cannot be set
    // up for this source is reported as a source failure, the file's own troubles as writing.
    Stop openOutput() {
        // The name goes in too: the index is moved to the front by reading the file back.
        std::string url = "file:" + fs::absolute(output_).string();
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, nullptr, plan_.muxer, url.c_str()) < 0 || !raw) return Stop::writing;
        out_.reset(raw);
        // The context frees this string itself, so it must be a copy from FFmpeg's allocator and
        // not a literal. It governs the files the muxer opens on its own, apart from the
        // avio_open2 below.
        out_->protocol_whitelist = av_strdup("file");
        // MPEG-4 keeps the codec headers once in the file's index instead of in the stream. The
        // encoders must know this before they are opened, so the flag is read from the muxer here.
        bool globalHeader = out_->oformat->flags & AVFMT_GLOBALHEADER;
        if (plan_.video && openVideoEncoder(globalHeader) != Stop::none) return Stop::source;
        if (audioIn_ >= 0 && openAudioEncoder(globalHeader) != Stop::none) return Stop::source;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int r = avio_open2(&out_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
        av_dict_free(&options);
        if (r < 0) return Stop::writing;
        AVDictionary* muxing = nullptr;
        // Puts the index in front of the data, so that playback can begin before the whole file
        // has arrived. The muxer does the move while writing the trailer.
        av_dict_set(&muxing, "movflags", "+faststart", 0);
        r = avformat_write_header(out_.get(), &muxing);
        av_dict_free(&muxing);
        return r < 0 ? Stop::writing : Stop::none;
    }

    Stop openVideoEncoder(bool globalHeader) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) return Stop::source;
        auto* in = in_->streams[videoIn_];
        int w = videoDecoder_->width, h = videoDecoder_->height;
        if (w < 1 || h < 1) return Stop::source;
        // Within the frame, the aspect kept, never enlarged; even sides for 4:2:0.
        double scale = std::min({1.0, double(plan_.width) / w, double(plan_.height) / h});
        // Clearing the lowest bit rounds down to even, and 2 is the least side. For a 1080x1920
        // source and the 1280x720 frame the scale is min(1, 1.185, 0.375) = 0.375, which gives
        // 405x720 and then 404x720.
        width_ = std::max(2, int(std::lround(w * scale)) & ~1);
        height_ = std::max(2, int(std::lround(h * scale)) & ~1);
        videoEncoder_.reset(avcodec_alloc_context3(codec));
        if (!videoEncoder_) return Stop::source;
        auto& e = *videoEncoder_;
        e.width = width_;
        e.height = height_;
        e.pix_fmt = AV_PIX_FMT_YUV420P;
        e.sample_aspect_ratio = videoDecoder_->sample_aspect_ratio;
        // The source track's time base is kept, so `takeVideo` can pass timestamps on unconverted
        // and a variable frame rate survives. The frame rate below is only a guess for the
        // encoder's guidance.
        e.time_base = in->time_base;
        e.framerate = av_guess_frame_rate(in_.get(), in, nullptr);
        e.thread_count = 0;
        if (globalHeader) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(e.priv_data, "preset", "medium", 0);
        av_opt_set(e.priv_data, "crf", std::to_string(plan_.crf).c_str(), 0);
        if (avcodec_open2(&e, codec, nullptr) < 0) return Stop::source;
        videoOut_ = avformat_new_stream(out_.get(), nullptr);
        if (!videoOut_ || avcodec_parameters_from_context(videoOut_->codecpar, &e) < 0) return Stop::source;
        // A wish only: avformat_write_header may choose another time base for the stream, which is
        // why `encode` rescales each packet.
        videoOut_->time_base = e.time_base;
        videoOut_->sample_aspect_ratio = e.sample_aspect_ratio;
        return Stop::none;
    }

    Stop openAudioEncoder(bool globalHeader) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return Stop::source;
        audioEncoder_.reset(avcodec_alloc_context3(codec));
        if (!audioEncoder_) return Stop::source;
        auto& e = *audioEncoder_;
        auto& d = *audioDecoder_;
        e.sample_fmt = AV_SAMPLE_FMT_FLTP;
        e.sample_rate = d.sample_rate > 0 ? d.sample_rate : 48000;
        // AAC's rates only; others are resampled to 48 kHz.
        static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
        // A rate of 44100 is in the list and stays; 37800 is not and becomes 48000. `takeAudio`
        // sets up the resampler towards the rate chosen here.
        if (std::find(std::begin(rates), std::end(rates), e.sample_rate) == std::end(rates)) e.sample_rate = 48000;
        int channels = d.ch_layout.nb_channels > 0 ? d.ch_layout.nb_channels : 2;
        // The default layout for the count replaces the source's own: mono stays mono, an unknown
        // count becomes stereo, and more than eight channels are mixed down to eight.
        av_channel_layout_default(&e.ch_layout, std::min(channels, 8));
        e.bit_rate = plan_.audioBitRate;
        e.time_base = AVRational{1, e.sample_rate};
        if (globalHeader) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(&e, codec, nullptr) < 0) return Stop::source;
        audioOut_ = avformat_new_stream(out_.get(), nullptr);
        if (!audioOut_ || avcodec_parameters_from_context(audioOut_->codecpar, &e) < 0) return Stop::source;
        audioOut_->time_base = e.time_base;
        // `frame_size` is known only once the encoder is open. The queue starts with room for two
        // frames, 2048 samples per channel when a frame has 1024, and grows by itself when more is
        // written.
        fifo_.reset(av_audio_fifo_alloc(e.sample_fmt, e.ch_layout.nb_channels, std::max(e.frame_size, 1024) * 2));
        return fifo_ ? Stop::none : Stop::source;
    }

    // Reads every packet of the two tracks through decoder and encoder, then drains both.
    Stop pump() {
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        Frame frame(av_frame_alloc());
        if (!packet || !frame) return Stop::writing;
        while (true) {
            int r = av_read_frame(in_.get(), packet.get());
            if (r == AVERROR_EOF) break;
            if (r < 0) return sawFrames_ ? Stop::none : Stop::source;  // a damaged tail ends the export
            Stop s = Stop::none;
            // A track that is not exported has index -1, which no packet carries, so packets of
            // subtitles, data and further tracks fall through both tests and are dropped.
            if (packet->stream_index == videoIn_ && videoEncoder_) s = decode(videoDecoder_.get(), packet.get(), frame.get(), true);
            else if (packet->stream_index == audioIn_ && audioEncoder_) s = decode(audioDecoder_.get(), packet.get(), frame.get(), false);
            // The packet is reused for each read, so its data is released here before the result
            // is looked at.
            av_packet_unref(packet.get());
            if (s != Stop::none) return s;
        }
        // Decoders hold frames back for reordering, and a null packet makes them give these up.
        // The order matters: decoders first, then the rest of the sound queue, and the encoders
        // last, because a flushed encoder takes no more frames.
        if (videoEncoder_)
            if (Stop s = decode(videoDecoder_.get(), nullptr, frame.get(), true); s != Stop::none) return s;
        if (audioEncoder_) {
            if (Stop s = decode(audioDecoder_.get(), nullptr, frame.get(), false); s != Stop::none) return s;
            if (Stop s = drainAudio(true); s != Stop::none) return s;
        }
        // Tracks that opened but gave no frame at all make this a source failure instead of an
        // empty film.
        if (!sawFrames_) return Stop::source;
        if (videoEncoder_)
            if (Stop s = encode(videoEncoder_.get(), nullptr, videoOut_); s != Stop::none) return s;
        if (audioEncoder_)
            if (Stop s = encode(audioEncoder_.get(), nullptr, audioOut_); s != Stop::none) return s;
        return Stop::none;
    }

    // Feeds one packet, or null to drain, and hands on every frame that is ready. Since each call
    // empties the decoder, it has room for the next packet. EAGAIN means it wants more input, and
    // EOF that the draining is done.
    Stop decode(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, bool video) {
        // A packet the decoder refuses is skipped, as ffmpeg does.
        avcodec_send_packet(decoder, packet);
        while (true) {
            int r = avcodec_receive_frame(decoder, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Stop::none;
            if (r < 0) return Stop::none;
            Stop s = video ? takeVideo(frame) : takeAudio(frame);
            av_frame_unref(frame);
            if (s != Stop::none) return s;
        }
    }

    Stop takeVideo(AVFrame* frame) {
        // sws_getCachedContext either returns the context it was given or frees it and makes
        // another, so ownership is released to it first; keeping it in `scaler_` would free it
        // twice. Asking again for each frame also lets the source change its size or pixel format
        // midway.
        scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                           width_, height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler_) return Stop::source;
        Frame scaled(av_frame_alloc());
        if (!scaled) return Stop::writing;
        scaled->format = AV_PIX_FMT_YUV420P;
        scaled->width = width_;
        scaled->height = height_;
        if (av_frame_get_buffer(scaled.get(), 0) < 0) return Stop::writing;
        sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled->data, scaled->linesize);
        // Timestamps of 100, 90 and 101 go out as 100, 101 and 102: a time that does not rise is
        // moved to one tick after the last one.
        std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = lastVideoPts_ + 1;
        // x264 takes strictly rising times only.
        if (lastVideoPts_ != AV_NOPTS_VALUE && pts <= lastVideoPts_) pts = lastVideoPts_ + 1;
        lastVideoPts_ = pts;
        scaled->pts = pts;
        sawFrames_ = true;
        // The encoder takes its own reference to the picture's buffers, so `scaled` may be freed
        // on return even if the encoder still needs them.
        return encode(videoEncoder_.get(), scaled.get(), videoOut_);
    }

    Stop takeAudio(AVFrame* frame) {
        auto& e = *audioEncoder_;
        // Made at the first decoded frame, because the frame tells the true sample format, layout
        // and rate, which the container may state wrongly or not at all.
        if (!resampler_) {
            SwrContext* raw = nullptr;
            if (swr_alloc_set_opts2(&raw, &e.ch_layout, e.sample_fmt, e.sample_rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(raw) < 0) {
                swr_free(&raw);
                return Stop::source;
            }
            resampler_.reset(raw);
        }
        return resample(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Converts `count` samples per channel and queues them. Null with 0 makes the resampler give
    // up the samples it still holds, as `drainAudio` does at the end.
    Stop resample(const std::uint8_t** in, int count) {
        auto& e = *audioEncoder_;
        // An upper bound that includes samples held from earlier calls; swr_convert may make
        // fewer, and only `made` of them are queued.
        int room = swr_get_out_samples(resampler_.get(), count);
        if (room < 0) return Stop::source;
        if (room == 0) return Stop::none;
        std::uint8_t** buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, e.ch_layout.nb_channels, room, e.sample_fmt, 0) < 0)
            return Stop::writing;
        int made = swr_convert(resampler_.get(), buffer, room, in, count);
        int r = made > 0 ? av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer), made) : made;
        // Two allocations: `buffer[0]` is the one block behind all channels, and `buffer` the
        // array of pointers to them. The block has to go first, while the array can still be read.
        av_freep(&buffer[0]);
        av_freep(&buffer);
        if (r < 0) return Stop::source;
        if (made > 0) sawFrames_ = true;
        return drainAudio(false);
    }

    // Encodes whole frames from the queue; at the end also what the resampler holds and the rest.
    Stop drainAudio(bool end) {
        auto& e = *audioEncoder_;
        // `resample` calls back into this method with `end` false, so the nesting stops there.
        // Without a resampler no sound was decoded and the queue is empty.
        if (end && resampler_)
            if (Stop s = resample(nullptr, 0); s != Stop::none) return s;
        int frameSize = e.frame_size > 0 ? e.frame_size : 1024;
        // With 2500 samples queued and frames of 1024, two frames are encoded and 452 samples wait
        // for more sound. At the end those 452 go out as a short last frame, which the AAC encoder
        // accepts only as its last.
        while (av_audio_fifo_size(fifo_.get()) >= frameSize || (end && av_audio_fifo_size(fifo_.get()) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
            Frame frame(av_frame_alloc());
            if (!frame) return Stop::writing;
            frame->nb_samples = n;
            frame->format = e.sample_fmt;
            frame->sample_rate = e.sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &e.ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
                return Stop::writing;
            if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), n) < n) return Stop::writing;
            // The encoder's time base is one sample, so the running count of samples is the
            // timestamp: 0, 1024, 2048 and so on.
            frame->pts = audioSamples_;
            audioSamples_ += n;
            if (Stop s = encode(audioEncoder_.get(), frame.get(), audioOut_); s != Stop::none) return s;
        }
        return Stop::none;
    }

    // Sends one frame, or null to flush, then writes every packet that is ready. One frame may
    // give no packet or several, as x264 looks ahead before it decides.
    Stop encode(AVCodecContext* encoder, const AVFrame* frame, AVStream* stream) {
        if (avcodec_send_frame(encoder, frame) < 0) return Stop::source;
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        if (!packet) return Stop::writing;
        while (true) {
            int r = avcodec_receive_packet(encoder, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Stop::none;
            if (r < 0) return Stop::source;
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Interleaves the two tracks by time, holding packets back as needed. It takes over
            // the packet's data and leaves the packet blank, ready for the next receive.
            if (av_interleaved_write_frame(out_.get(), packet.get()) < 0) return Stop::writing;
        }
    }

    fs::path source_, output_;
    ExportPlan plan_;
    // Members are destroyed from the last to the first, so the coders go before the two
    // containers. The streams in `videoOut_` and `audioOut_` belong to `out_` and are not freed on
    // their own.
    std::unique_ptr<AVFormatContext, InputCloser> in_;
    std::unique_ptr<AVFormatContext, OutputCloser> out_;
    int videoIn_ = -1, audioIn_ = -1;
    Coder videoDecoder_, audioDecoder_, videoEncoder_, audioEncoder_;
    AVStream *videoOut_ = nullptr, *audioOut_ = nullptr;
    int width_ = 0, height_ = 0;
    std::unique_ptr<SwsContext, ScalerFree> scaler_;
    std::unique_ptr<SwrContext, ResamplerFree> resampler_;
    std::unique_ptr<AVAudioFifo, FifoFree> fifo_;
    std::int64_t lastVideoPts_ = AV_NOPTS_VALUE, audioSamples_ = 0;
    bool sawFrames_ = false;
};

}  // namespace

JobOutcome exportMpeg4(const fs::path& source, ConvertPreset preset, const std::optional<fs::path>& outputDirectory) {
    // Holds for the whole process, not just this export.
    av_log_set_level(AV_LOG_QUIET);
    auto originalBytes = fileSize(source);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return EngineError{EngineError::Kind::unsupportedMediaFormat, {}};
    auto output = reserveOutput(source, outputDirectory, "-converted", extension(preset));
    if (!output) return EngineError{EngineError::Kind::destinationCreationFailed, {}};
    auto temporary = output->temporaryPath();
    // Both names are announced before any encoding, so that the program can remove the files if
    // the worker dies midway. The flag tells the reserved name from the temporary file.
    announceFile(output->path(), true);
    announceFile(temporary, false);
    Stop stop;
    {
        // The block's end destroys the Transcoder and so closes the file; its size is read and its
        // content moved onto the reserved name only after that.
        Transcoder transcoder(source, temporary, planOf(preset));
        stop = transcoder.run();
    }  // the output is closed here
    // An empty file counts as failure even when the run reported none, and is then reported as an
    // unsupported format, since only Stop::writing gives writeFailed.
    if (stop != Stop::none || fileSize(temporary) <= 0) {
        fs::remove(temporary, ec);
        return EngineError{stop == Stop::writing ? EngineError::Kind::writeFailed
                                                 : EngineError::Kind::unsupportedMediaFormat,
                           {}};
    }
    // A true result from `fillFrom` means failure; the temporary file is then removed here.
    if (output->fillFrom()) {
        fs::remove(temporary, ec);
        return EngineError{EngineError::Kind::writeFailed, {}};
    }
    auto path = output->path();
    return JobResult{source, path, originalBytes, fileSize(path)};
}

}  // namespace media
