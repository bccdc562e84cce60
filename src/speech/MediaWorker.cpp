/*
 * Turns a stream of 16 kHz samples into timed cues. run adapts decodeAudio to the source that
 * runOver expects, and runOver collects the buffers, cuts them at quiet places and hands the
 * chunks to the recognizer. Without speaker models the audio is transcribed while it arrives and
 * then dropped; with them it is all kept until the end, because segments works on the whole
 * recording. Failures inside the source callback travel out either through a variable it sets or
 * as a Failed exception, and runOver turns both into the failure's name.
 */
#include "speech/MediaWorker.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <cmath>
#include <filesystem>

#include "base/ChildProcess.h"
#include "base/Log.h"
#include "speech/MediaDecoder.h"
#include "speech/Speech.h"

namespace speech {

std::string_view failureName(MediaFailure failure) {
    switch (failure) {
        case MediaFailure::noAudio: return "noAudio";
        case MediaFailure::read: return "read";
        case MediaFailure::recognition: return "recognition";
        case MediaFailure::speakerModel: return "speakerModel";
        case MediaFailure::speakerLength: return "speakerLength";
    }
    return "read";
}

// Compares the summed absolute amplitude of 79 adjoining windows of 800 samples. The indexes are
// fixed, so the piece must hold at least 191,200 samples; callers pass more than 192,000. The
// result lies between 128,400 and 190,800, and so stays under kMediaChunkMax.
std::size_t MediaWorker::quietCut(std::span<const float> piece) {
    std::size_t best = 128'000;
    float bestEnergy = 0;
    bool first = true;
    for (std::size_t at = 128'000; at <= 190'400; at += 800) {
        float energy = 0;
        for (std::size_t i = at; i < at + 800; ++i) energy += std::fabs(piece[i]);
        // With <= a later equal window replaces an earlier one: a wholly silent piece is cut at
        // 190,400 + 400 = 190,800.
        if (first || energy <= bestEnergy) {
            best = at;
            bestEnergy = energy;
            first = false;
        }
    }
    return best + 400;
}

namespace {
// Thrown by decodeStretch to leave the source callback and the decoder loop around it in one step;
// runOver catches it.
struct Failed {
    MediaFailure failure;
};

// Cuts a stretch into chunks of at most 12 s and adds a cue for each chunk with text.
void decodeStretch(std::span<const float> stretch, std::optional<int> speaker, std::size_t offset,
                   const MediaWorker::Transcriber& transcribe, std::vector<Cue>& cues) {
    // Each pass takes at least one sample, so the loop ends. A stretch of 400,000 samples always
    // makes three chunks: two cuts take 128,400 to 190,800 each, and the 18,400 to 143,200 left
    // over go as one.
    while (!stretch.empty()) {
        std::size_t length = stretch.size() > kMediaChunkMax ? MediaWorker::quietCut(stretch) : stretch.size();
        auto chunk = stretch.first(length);
        auto text = transcribe(chunk);
        // No value means the recognizer failed and ends the run; an empty text is just a chunk
        // without speech, which gets no cue but still moves the offset on.
        if (!text) throw Failed{MediaFailure::recognition};
        if (!text->empty())
            cues.push_back(Cue{static_cast<double>(offset) / 16000.0, static_cast<double>(offset + length) / 16000.0,
                               *text, speaker});
        offset += length;
        stretch = stretch.subspan(length);
    }
}
}  // namespace

MediaWorker::Result MediaWorker::runOver(
    const std::function<std::variant<std::monostate, MediaFailure, std::string>(
        const std::function<bool(std::span<const float>)>&)>& source,
    const std::vector<std::string>& speakers, const Transcriber& transcribe, const Diarizer& diarize) {
    const bool labelSpeakers = !speakers.empty();
    std::vector<float> pending;
    // Samples already removed from the front of pending, so also the position in the file of
    // pending[0]. It stays 0 when speakers are labelled.
    std::size_t consumed = 0;
    std::vector<Cue> cues;
    // The callback can answer the source with no more than a bool, so the reason for stopping is
    // kept here.
    std::optional<MediaFailure> failure;
    try {
        auto outcome = source([&](std::span<const float> buffer) {
            pending.insert(pending.end(), buffer.begin(), buffer.end());
            if (labelSpeakers) {
                if (pending.size() > kSpeakerSampleLimit) {
                    failure = MediaFailure::speakerLength;
                    return false;
                }
            } else if (pending.size() > kMediaPendingLimit) {
                // One cut per buffer. At least 208,001 samples are pending, so 17,201 or more
                // remain afterwards; anything a large buffer leaves beyond that is cut by later
                // calls or at the end.
                std::size_t cut = quietCut(pending);
                // The span points into pending, so the piece is transcribed before the erase, and
                // with consumed still at its old value.
                decodeStretch(std::span<const float>(pending.data(), cut), std::nullopt, consumed, transcribe, cues);
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(cut));
                consumed += cut;
            }
            return true;
        });
        // Tested before the outcome, because a source stopped by the callback reports no failure
        // of its own.
        if (failure) return std::string(failureName(*failure));
        if (auto* f = std::get_if<MediaFailure>(&outcome)) return std::string(failureName(*f));
        if (auto* e = std::get_if<std::string>(&outcome)) return *e;
        // A source that ends normally without a single sample counts as a read failure, not as an
        // empty transcript.
        if (pending.empty() && consumed == 0) return std::string(failureName(MediaFailure::read));
        if (labelSpeakers) {
            auto found = diarize(pending, speakers);
            if (auto* f = std::get_if<MediaFailure>(&found)) return std::string(failureName(*f));
            // Segment bounds index pending, which here starts at the beginning of the file, so
            // s.start serves as the time offset too.
            for (auto& s : std::get<std::vector<SpeakerSegment>>(found))
                decodeStretch(std::span<const float>(pending).subspan(s.start, s.end - s.start), s.speaker, s.start,
                              transcribe, cues);
        } else {
            decodeStretch(pending, std::nullopt, consumed, transcribe, cues);
        }
    } catch (const Failed& f) {
        return std::string(failureName(f.failure));
    }
    return cues;
}

MediaWorker::Result MediaWorker::run(const std::string& path, const std::vector<std::string>& speakers,
                                     const Transcriber& transcribe) {
    auto source = [&](const std::function<bool(std::span<const float>)>& onBuffer)
        -> std::variant<std::monostate, MediaFailure, std::string> {
        auto r = decodeAudio(path, onBuffer);
        switch (r.status) {
            case DecodeStatus::finished:
            // A stop comes from runOver's own callback, which has already recorded why.
            case DecodeStatus::stopped: return std::monostate{};
            case DecodeStatus::noAudio: return MediaFailure::noAudio;
            case DecodeStatus::readFailed: return MediaFailure::read;
            case DecodeStatus::openFailed: return r.error;
        }
        return MediaFailure::read;
    };
    Transcriber engine = transcribe ? transcribe : [](std::span<const float> s) { return Speech::transcribe(s, 16000); };
    return runOver(source, speakers, engine,
                   [](std::span<const float> s, const std::vector<std::string>& m) { return segments(s, m); });
}

std::variant<std::vector<SpeakerSegment>, MediaFailure> MediaWorker::segments(std::span<const float> samples,
                                                                            const std::vector<std::string>& models) {
    // Order matters: the first path is the segmentation model, the second the speaker embedding
    // model.
    if (models.size() != 2) return MediaFailure::speakerModel;
    // A missing file is refused here, before the runtime sees (and prints about) it.
    for (auto& m : models) {
        std::error_code ec;
        // On an error file_size returns its largest value, not 0, so ec has to be tested last.
        if (!std::filesystem::is_regular_file(m, ec) || std::filesystem::file_size(m, ec) == 0 || ec)
            return MediaFailure::speakerModel;
    }
    SherpaOnnxOfflineSpeakerDiarizationConfig c{};
    // Reads c when called, so the settings filled in below count. c borrows the path strings from
    // models, which must outlive the last call.
    auto create = [&c] { return SherpaOnnxCreateOfflineSpeakerDiarization(&c); };
    c.segmentation.pyannote.model = models[0].c_str();
    c.segmentation.num_threads = 2;
    c.segmentation.debug = 0;
    c.embedding.model = models[1].c_str();
    c.embedding.num_threads = 2;
    c.embedding.debug = 0;
    // -1 leaves the number of speakers open, and the clustering threshold decides it.
    c.clustering.num_clusters = -1;
    c.clustering.threshold = 0.5f;
    c.min_duration_on = 0.3f;
    c.min_duration_off = 0.5f;
    // The runtime ends the process on a corrupt model: a forked copy tries the models first.
    auto probe = base::runForked([&] {
        const SherpaOnnxOfflineSpeakerDiarization* trial = create();
        return trial && SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(trial) == 16000 ? 0 : 1;
    });
    if (probe.code != 0) return MediaFailure::speakerModel;
    // The runtime writes notes of its own to standard error; they belong in the log.
    base::StandardErrorToLog quiet("speech runtime: ");
    const SherpaOnnxOfflineSpeakerDiarization* sd = create();
    if (!sd) return MediaFailure::speakerModel;
    if (SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(sd) != 16000) {
        SherpaOnnxDestroyOfflineSpeakerDiarization(sd);
        return MediaFailure::speakerModel;
    }
    // The count fits int32_t for audio from runOver, which stops above 57,600,000 samples.
    const SherpaOnnxOfflineSpeakerDiarizationResult* result =
        SherpaOnnxOfflineSpeakerDiarizationProcess(sd, samples.data(), static_cast<int32_t>(samples.size()));
    if (!result) {
        SherpaOnnxDestroyOfflineSpeakerDiarization(sd);
        return MediaFailure::speakerModel;
    }
    std::vector<SpeakerSegment> out;
    const SherpaOnnxOfflineSpeakerDiarizationSegment* sorted = SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result);
    if (sorted) {
        int n = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
        for (int i = 0; i < n; ++i) {
            // Seconds become sample positions: 1.25 s to 2.5 s gives 20,000 to 40,000.
            float startF = sorted[i].start * 16000.0f, endF = sorted[i].end * 16000.0f;
            long long start = std::max<long long>(0, static_cast<long long>(startF));
            long long end = std::min<long long>(static_cast<long long>(samples.size()), static_cast<long long>(endF));
            // Together with the clamping this guarantees start < end <= samples.size(), which
            // runOver needs for its subspan and its unsigned subtraction.
            if (start < end)
                out.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end), sorted[i].speaker});
        }
        SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
    }
    SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
    SherpaOnnxDestroyOfflineSpeakerDiarization(sd);
    return out;
}

}  // namespace speech
