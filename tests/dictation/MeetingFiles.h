#pragma once
// What the meeting tests share: host times and reading back the WAV files a meeting wrote.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace meeting_test {

constexpr std::uint64_t kT = 1'000'000'000'000ull;  // an arbitrary host time, in ns

inline std::uint64_t at(double seconds) { return kT + static_cast<std::uint64_t>(seconds * 1e9); }

inline std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The 16-bit samples after a 44-byte WAV header.
inline std::vector<std::int16_t> samplesOf(const std::filesystem::path& p) {
    auto bytes = bytesOf(p);
    std::vector<std::int16_t> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
    return out;
}

}  // namespace meeting_test
