#pragma once
// Decodes the first audio track of a media file to 16 kHz mono float samples, handing
// them on buffer by buffer as they come, so a long file is never held whole.
#include <functional>
#include <span>
#include <string>

namespace speech {

enum class DecodeStatus { finished, noAudio, readFailed, openFailed, stopped };

struct DecodeResult {
    DecodeStatus status = DecodeStatus::finished;
    std::string error;  // the decoder's own words when the file cannot be opened
};

// `onBuffer` answers false to stop reading early (the result is then `stopped`).
DecodeResult decodeAudio(const std::string& path, const std::function<bool(std::span<const float>)>& onBuffer);

}  // namespace speech
