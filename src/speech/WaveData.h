#pragma once
// The in-memory image of a 16 kHz mono 16-bit PCM WAV file.
#include <cstdint>
#include <span>
#include <vector>

namespace speech::WaveData {

// The whole file: a 44-byte header, then each sample clamped to [-1, 1] (NaN as -1),
// scaled by 32767 and truncated toward zero.
std::vector<std::uint8_t> pcm(std::span<const float> samples);

}  // namespace speech::WaveData
