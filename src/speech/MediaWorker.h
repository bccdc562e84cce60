#pragma once
// Transcribes one media file into timed cues, optionally labelled by speaker: the body of
// the "--media" and "--media-json" processes.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "speech/Cue.h"

namespace speech {

enum class MediaFailure { noAudio, read, recognition, speakerModel, speakerLength };
std::string_view failureName(MediaFailure failure);

inline constexpr std::size_t kMediaChunkMax = 192'000;        // 12 s
inline constexpr std::size_t kMediaPendingLimit = 208'000;    // 13 s
inline constexpr std::size_t kSpeakerSampleLimit = 57'600'000;  // one hour

struct SpeakerSegment {
    std::size_t start = 0, end = 0;
    int speaker = 0;
    bool operator==(const SpeakerSegment&) const = default;
};

class MediaWorker {
public:
    using Transcriber = std::function<std::optional<std::string>(std::span<const float>)>;
    using Diarizer = std::function<std::variant<std::vector<SpeakerSegment>, MediaFailure>(
        std::span<const float>, const std::vector<std::string>&)>;
    // The run's cues, or the description of its failure (a failure's name, or the
    // decoder's own words when the file cannot be opened).
    using Result = std::variant<std::vector<Cue>, std::string>;

    // `transcribe` defaults to the offline engine at 16 kHz.
    static Result run(const std::string& path, const std::vector<std::string>& speakers,
                      const Transcriber& transcribe = {});
    // The same over any source of buffers and any recognizer (tests feed samples directly).
    static Result runOver(const std::function<std::variant<std::monostate, MediaFailure, std::string>(
                              const std::function<bool(std::span<const float>)>&)>& source,
                          const std::vector<std::string>& speakers, const Transcriber& transcribe,
                          const Diarizer& diarize);

    // Where a piece longer than 12 s is cut: the middle of its quietest 50 ms window
    // between 8 s and 11.95 s, the later window winning ties.
    static std::size_t quietCut(std::span<const float> piece);
    static std::variant<std::vector<SpeakerSegment>, MediaFailure> segments(std::span<const float> samples,
                                                                          const std::vector<std::string>& models);
};

}  // namespace speech
