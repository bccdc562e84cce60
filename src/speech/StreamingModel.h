#pragma once
// Streaming recognition: a worker per dictation session ("--stream-worker FOLDER") whose
// every reply is the whole text recognized so far; a request of no samples finishes it.
#include <optional>
#include <string>

namespace speech {

inline constexpr std::uint32_t kMaxStreamSamples = 9'616'000;
inline constexpr std::int64_t kMaxStreamReplyBytes = 4'194'303;

struct StreamingModel {
    std::string folder;
    // The folder holds an encoder, a decoder, a joiner and a non-empty tokens.txt.
    bool ready() const;
    // The folder's first name (in text order) that begins with `prefix`, ends with ".onnx"
    // and is a non-empty regular file.
    std::optional<std::string> part(const std::string& prefix) const;
    // The worker's body over standard input and output; answers its exit status.
    int run() const;
    int run(int in, int out) const;
};

}  // namespace speech
